#include "Registration.h"

#include <algorithm>

#include "PathNames.h"
#include "core/KeyNameBlock.h"
#include "core/OrderRules.h"
#include "core/StoredOrderList.h"
#include "registry/OrderListSize.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/RegistryLink.h"
#include "registry/StoredValue.h"
#include "registry/WideCast.h"

namespace plugreg {

namespace {

// The entries of a stored order list, as views into it; none when it is
// absent or unreadable, which the rebuild then makes anew from the keys.
KeyNameViews storedEntries(const ValueBefore& stored) {
    KeyNameViews entries;
    if (stored.value) (void)storedOrderListEntries(*stored.value, entries);
    return entries;
}

// A registration below an open root, undone step by step when a later step fails.
class PluginRegistration {
public:
    PluginRegistration(RegistryKey& root, const WideString& name, const wchar_t* path)
        : root_(root), name_(name), path_(path) {}

    Status run(std::int32_t index) {
        Status status = ERROR_SUCCESS;
        try {
            status = collectKeys();
            // A key that the enumeration did not meet is not there to inspect.
            keyEnumerated_ = status == ERROR_SUCCESS && storedKeySpelling(keys_, name_).has_value();
            if (keyEnumerated_) status = inspectPluginKey();
            if (status == ERROR_SUCCESS) status = writeOrderList(index);
            if (status == ERROR_SUCCESS) status = writePluginKey();
        } catch (...) {
            putBack();
            throw;
        }
        if (status != ERROR_SUCCESS) putBack();
        return status;
    }

private:
    // The key as it stands: a link is refused; an existing key must take
    // writing, and its path is kept to be written back.
    Status inspectPluginKey() {
        RegistryKey existing;
        const Status opened = existing.openItself(root_.handle(), name_.c_str(), kWriteAccess);
        if (opened == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (opened != ERROR_SUCCESS) return opened;
        bool isLink = false;
        const Status judged = existing.queryIsLink(isLink);
        if (judged != ERROR_SUCCESS) return judged;
        if (isLink) return kStatusStoppedOnLink;
        keyExisted_ = true;
        return saveValueBefore(existing.handle(), kPluginPathValueName, pathBefore_);
    }

    // The names of the keys below the root, as the rebuild needs them.
    Status collectKeys() {
        const Status status = root_.forEachSubKeyName([this](WideStringView name) { keyNames_.add(name); });
        keys_ = keyNames_.ascending();
        return status;
    }

    // The order list naming the plugin at `index`, before its key exists.
    Status writeOrderList(std::int32_t index) {
        const Status saved = orderBefore_.read(root_.handle());
        if (saved != ERROR_SUCCESS) return saved;
        // A key still to be created takes the name as given.
        if (!keyEnumerated_) {
            const WideStringView name(name_);
            keys_.insert(std::upper_bound(keys_.begin(), keys_.end(), name), name);
        }
        const std::optional<WideString> block = rebuildOrderListBlock(storedEntries(orderBefore_.before()), keys_, name_, index);
        if (!block) return ERROR_FILE_NOT_FOUND;
        const Status written = root_.setPluginsSeq(block->data(), block->size());
        if (written == ERROR_SUCCESS) orderWritten_ = true;
        return written;
    }

    Status writePluginKey() {
        RegistryKey plugin;
        bool created = false;
        const Status opened = plugin.createItself(root_.handle(), name_.c_str(), kWriteAccess, created);
        if (opened != ERROR_SUCCESS) return opened;
        keyCreated_ = created;
        if (!created && !keyExisted_) {
            // Made by someone who does not take the lock, between the two looks.
            bool isLink = false;
            const Status judged = plugin.queryIsLink(isLink);
            if (judged != ERROR_SUCCESS) return judged;
            if (isLink) return kStatusStoppedOnLink;
        }
        const Status written = plugin.setPluginPath(asCodeUnits(path_));
        if (written == ERROR_SUCCESS) pathWritten_ = true;
        return written;
    }

    // What this call changed, as it was before. Each undo is best effort: a
    // registry that refused a step may refuse its undo too.
    void putBack() noexcept {
        if (keyCreated_) {
            (void)root_.deleteSubKey(name_.c_str());
        } else if (pathWritten_) {
            RegistryKey plugin;
            if (plugin.openItself(root_.handle(), name_.c_str(), kWriteAccess) == ERROR_SUCCESS) {
                (void)restoreValue(plugin.handle(), kPluginPathValueName, pathBefore_);
            }
        }
        if (orderWritten_) (void)restoreValue(root_.handle(), kPluginsSeqValueName, orderBefore_.before());
    }

    RegistryKey& root_;
    const WideString& name_;
    const wchar_t* path_;
    bool keyEnumerated_ = false;  // the enumeration met a key of this name
    bool keyExisted_ = false;
    bool keyCreated_ = false;
    bool pathWritten_ = false;
    bool orderWritten_ = false;
    ValueBefore pathBefore_;
    OrderListBefore orderBefore_;
    KeyNameBlock keyNames_;
    KeyNameViews keys_;  // views into keyNames_ and name_, ascending
};

// Deletes the root that a failed registration created; its parents stay.
void deleteCreatedRoot() noexcept {
    RegistryKey parent;
    if (parent.open(HKEY_CURRENT_USER, kPluginsRootParentPath, kWriteAccess) != ERROR_SUCCESS) return;
    (void)parent.deleteSubKey(kPluginsRootName);
}

}  // namespace

Status registerPlugin(std::int32_t index, const wchar_t* path) {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    switch (registrationPathProblem(viewOf(path))) {
        case PathProblem::None: break;
        case PathProblem::TooLong: return ERROR_FILENAME_EXCED_RANGE;
        case PathProblem::ControlCharacter: return ERROR_INVALID_NAME;
    }
    const std::optional<WideString> name = pluginKeyNameFromPath(path);
    if (!name) return ERROR_INVALID_NAME;

    Status status = ERROR_SUCCESS;
    bool rootCreated = false;
    {
        RegistryKey root;
        status = root.create(kPluginsRootPath, kRegistrationRootAccess, rootCreated);
        if (status != ERROR_SUCCESS) return status;
        status = PluginRegistration(root, *name, path).run(index);
    }
    if (status != ERROR_SUCCESS && rootCreated) deleteCreatedRoot();
    return status;
}

}  // namespace plugreg
