#include "Unregistration.h"

#include "PathNames.h"
#include "core/OrderRules.h"
#include "core/StoredOrderList.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/StoredValue.h"

namespace plugreg {

namespace {

// Takes every entry naming `name` out of the order list. An absent list is
// written empty; one that exists but cannot be read is left as it is, since
// writing it would replace entries nobody could see.
Status dropPluginFromSeq(RegistryKey& root, const WideString& name) {
    ValueBefore stored;
    const Status read = saveValueBefore(root.handle(), kPluginsSeqValueName, stored);
    if (read != ERROR_SUCCESS) return read;
    PluginSeq seq;
    if (stored.value) {
        if (!decodeStoredOrderList(*stored.value, seq)) return ERROR_SUCCESS;
        const std::size_t before = seq.size();
        dropFromOrderList(seq, name);
        if (seq.size() == before) return ERROR_SUCCESS;
    }
    const WideString block = encodeOrderList(seq);
    return root.setPluginsSeq(block.c_str());
}

}  // namespace

Status unregisterPlugin(const wchar_t* path) {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    // A key whose name no file can have may exist all the same: removal takes it.
    const std::optional<WideString> name = pluginKeyNameFromPath(path, KeyNameUse::Removal);
    if (!name) return ERROR_INVALID_NAME;

    RegistryKey root;
    const Status opened = root.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess);
    if (opened != ERROR_SUCCESS) return opened;
    // The key first, then its entries: a call cut in between leaves an entry
    // without a key, which lists nothing. A key that stays keeps its entries.
    const Status deleted = root.deleteSubKey(name->c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return deleted;
    return dropPluginFromSeq(root, *name);
}

}  // namespace plugreg
