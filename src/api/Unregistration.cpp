#include "Unregistration.h"

#include "PathNames.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"

namespace plugreg {

bool dropPluginFromSeq(const WideString& name) {
    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);
    if (storedKeySpelling(keys, name)) return false;

    PluginSeq seq;
    const OrderListState state = loadPluginsSeq(seq);
    // Writing after a failed read would replace an order list we could not see.
    if (state != OrderListState::Read && state != OrderListState::Absent) return false;
    dropFromOrderList(seq, name);
    // The exports report only their first step; a refused write is not theirs to report.
    (void)writePluginsSeq(seq);
    return true;
}

int unregisterPlugin(const wchar_t* path) {
    // A key whose name no file can have may exist all the same: removal takes it.
    const std::optional<WideString> name = pluginKeyNameFromPath(path, KeyNameUse::Removal);
    if (!name) return 0;

    {
        RegistryKey root;
        if (root.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess) != ERROR_SUCCESS) return 0;
        // Whether the key went is judged below by the keys that are left.
        (void)root.deleteSubKey(name->c_str());
    }

    (void)dropPluginFromSeq(*name);
    return 1;
}

}  // namespace plugreg
