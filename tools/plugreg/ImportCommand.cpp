// plugreg import: the plugins of an exported file registered, in the file's
// order, after the whole file was checked.

#include <windows.h>

#include <algorithm>

#include "Commands.h"
#include "Console.h"
#include "FileText.h"
#include "OrderChanges.h"
#include "PluginFile.h"
#include "PluginTree.h"
#include "ToolText.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "core/PluginKeyName.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"

namespace plugreg::tool {

namespace {

class Importer {
public:
    Importer(const std::vector<PluginFileEntry>& entries, bool replace) : entries_(entries), replace_(replace) {}

    // The exit status.
    int run();

private:
    void writePaths();
    void removeOthers();
    void placeInOrder();
    void changed(const std::wstring& line) { changes_ += line + L"\n"; }
    void failed(const std::wstring& sentence) {
        warn(sentence);
        failed_ = true;
    }

    const std::vector<PluginFileEntry>& entries_;
    const bool replace_;
    PluginKeySet keys_;
    PluginKeySet fileKeys_;  // the keys of the file's plugins, as stored
    PluginKeySet removed_;   // the keys that --replace unregistered
    std::wstring changes_;
    bool failed_ = false;
};

void Importer::writePaths() {
    for (const PluginFileEntry& entry : entries_) {
        const std::optional<WideString> existing = storedKeySpelling(keys_, entry.name);
        if (existing) {
            const StoredPluginPath current = readPluginPathOf(*existing);
            if (current.outcome == StoredPluginPath::Outcome::Usable && current.text == entry.path &&
                typeName(current.type) == entry.type) {
                continue;
            }
        }
        // The steps of a registration, without placing it: the order list is written once, at the end.
        const WideString keyPath = WideString(kPluginsRootPath) + entry.name;
        RegistryKey plugin;
        Status status = plugin.create(keyPath.c_str());
        const DWORD type = entry.type == L"REG_EXPAND_SZ" ? REG_EXPAND_SZ : REG_SZ;
        if (status == ERROR_SUCCESS) status = plugin.setPluginPath(entry.path.c_str(), type);
        if (status != ERROR_SUCCESS) {
            failed(L"cannot write the path of " + inQuotes(existing.value_or(entry.name)) + L" (" + statusText(status) + L")");
            continue;
        }
        const std::wstring stored = inQuotes(entry.path) + L" (" + entry.type + L")";
        changed(existing ? L"set the path of " + inQuotes(*existing) + L" to " + stored
                         : L"added " + inQuotes(entry.name) + L" with the path " + stored);
    }
}

void Importer::removeOthers() {
    RegistryKey root;
    const Status opened = root.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess);
    for (const WideString& key : keys_) {
        if (fileKeys_.count(key) != 0) continue;
        // A subkey without the prefix is no plugin that a path registered.
        if (!hasPluginKeyPrefix(key)) continue;
        const Status deleted = opened != ERROR_SUCCESS ? opened : root.deleteSubKey(key.c_str());
        if (deleted != ERROR_SUCCESS) {
            failed(L"cannot remove " + inQuotes(key) + L" (" + statusText(deleted) + L")");
            continue;
        }
        changed(L"removed " + inQuotes(key) + L": the file lacks it");
        removed_.insert(key);
    }
}

void Importer::placeInOrder() {
    PluginSeq stored;
    const OrderListState state = loadPluginsSeq(stored);
    // The file's plugins first, in its order; the others after them, as the stored list has them.
    PluginSeq wanted;
    wanted.reserve(entries_.size() + stored.size());
    for (const PluginFileEntry& entry : entries_) wanted.push_back(entry.name);
    wanted.insert(wanted.end(), stored.begin(), stored.end());
    const PluginSeq order = repairOrderList(wanted, keys_);
    if (state == OrderListState::Read && order == stored) return;
    // No list and nothing to list: writing one would create the tree for nothing.
    if ((state == OrderListState::Absent || state == OrderListState::RootUnavailable) && order.empty()) return;

    const Status written = writePluginsSeq(order);
    if (written != ERROR_SUCCESS) {
        failed(L"cannot write the order list PluginsSeq (" + statusText(written) + L")");
        return;
    }
    if (state == OrderListState::Unreadable) changed(L"rebuilt the order list PluginsSeq, which could not be read");
    for (std::size_t position = 0; position < order.size(); ++position) {
        if (fileKeys_.count(order[position]) == 0) continue;
        const auto before = std::find(stored.begin(), stored.end(), order[position]);
        if (before != stored.end() && static_cast<std::size_t>(before - stored.begin()) == position) continue;
        changed(L"placed " + inQuotes(order[position]) + L" at position " + std::to_wstring(position));
    }
    PluginKeySet saidAlready = fileKeys_;
    saidAlready.insert(removed_.begin(), removed_.end());
    for (const std::wstring& line : describeOrderRepair(stored, order, keys_, Tense::Done, saidAlready)) {
        changed(line);
    }
}

int Importer::run() {
    const ChangeLock lock;
    if (!lock.held()) return lock.refuse(L"import");
    if (rootState() == RootState::Refused) {
        return fail(L"cannot import: the plugin list at " + kRootForPeople + L" cannot be opened for reading (access refused)");
    }
    (void)collectPluginKeyNames(keys_);
    writePaths();

    (void)collectPluginKeyNames(keys_);
    for (const PluginFileEntry& entry : entries_) {
        if (auto key = storedKeySpelling(keys_, entry.name)) fileKeys_.insert(*key);
    }
    if (replace_) {
        removeOthers();
        (void)collectPluginKeyNames(keys_);
    }
    placeInOrder();

    writeOut(changes_.empty() ? L"nothing to change: the plugins are registered as the file says\n" : changes_);
    return failed_ ? kExitFailure : kExitSuccess;
}

}  // namespace

int importCommand(const std::wstring& file, bool replace) {
    std::string text;
    const Status read = readWholeFile(file, text);
    if (read != ERROR_SUCCESS) return fail(L"cannot read " + inQuotes(file) + L" (" + statusText(read) + L")");
    const PluginFile parsed = parsePluginFile(text);
    if (!parsed.problems.empty()) {
        std::wstring message;
        for (const PluginFileProblem& problem : parsed.problems) {
            message += L"plugreg: " + file + L": " + problem.where + L": " + problem.reason + L"\n";
        }
        writeError(message + L"plugreg: nothing was imported\n");
        return kExitFailure;
    }
    return Importer(parsed.entries, replace).run();
}

}  // namespace plugreg::tool
