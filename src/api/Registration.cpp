#include "Registration.h"

#include "PathNames.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/WideCast.h"

namespace plugreg {

bool placePluginInSeq(std::int32_t index, const WideString& name) {
    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);

    PluginSeq stored;
    (void)readPluginsSeq(stored);
    const std::optional<PluginSeq> rebuilt = rebuildOrderList(stored, keys, name, index);
    if (!rebuilt) return false;
    (void)writePluginsSeq(*rebuilt);
    return true;
}

int registerPlugin(std::int32_t index, const wchar_t* path) {
    const std::optional<WideString> name = pluginKeyNameFromPath(path);
    if (!name) return 0;

    {
        const WideString keyPath = WideString(kPluginsRootPath) + *name;
        RegistryKey plugin;
        if (plugin.create(keyPath.c_str()) != ERROR_SUCCESS) return 0;
        // A failed write leaves the key as it was; the order list is rebuilt all the same.
        (void)plugin.setPluginPath(asCodeUnits(path));
    }

    (void)placePluginInSeq(index, *name);
    return 1;
}

}  // namespace plugreg
