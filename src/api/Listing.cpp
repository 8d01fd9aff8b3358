#include "Listing.h"

#include "EnvironmentExpansion.h"
#include "core/OrderRules.h"
#include "core/PluginCollections.h"
#include "registry/OrderListStore.h"
#include "registry/PluginPathReader.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"

namespace plugreg {

PluginPathMap listablePluginPaths(const RegistryKey& root, const std::vector<WideString>& names) {
    PluginPathMap pathsByName;
    pathsByName.reserve(names.size());
    WideString text;
    std::vector<CodeUnit> buffer;
    for (const WideString& name : names) {
        // Opened itself: a registry link is read as the link, which holds no
        // PluginPath, and so is left out like any subkey without a path.
        RegistryKey plugin;
        if (plugin.openItself(root.handle(), name.c_str(), kPluginReadAccess) != ERROR_SUCCESS) continue;
        if (readPluginPath(plugin, text, buffer) != ERROR_SUCCESS || text.empty()) continue;
        // A path that cannot be expanded whole is left out, like an unreadable one.
        ExpandedPath expanded = expandEnvironment(text);
        if (expanded.status == ExpansionStatus::Expanded) pathsByName[name] = std::move(expanded.path);
    }
    return pathsByName;
}

Status listPluginPaths(std::vector<WideString>& paths) {
    paths.clear();
    RegistryKey root;
    const Status opened = root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess);
    if (opened != ERROR_SUCCESS) return opened;

    std::vector<WideString> names;
    (void)root.enumerateSubKeyNames(names);
    const PluginPathMap pathsByName = listablePluginPaths(root, names);

    PluginSeq order;
    (void)readPluginsSeq(order);
    paths = assembleListing(order, pathsByName);
    return ERROR_SUCCESS;
}

}  // namespace plugreg
