#include "ListPositions.h"

#include "PluginTree.h"
#include "api/Listing.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"

namespace plugreg::tool {

std::int32_t orderIndexForListLine(const PluginSeq& stored, const PluginKeySet& keys, const ShowsLine& listed,
                                   const WideString& name, std::int32_t line) {
    if (line < 0) return -1;
    // Line 0: just before the first entry that lists something. Line N: just
    // after the one that shows line N - 1, so that the entries listing
    // nothing between two lines stay where they are.
    std::int32_t index = 0;
    std::int32_t shown = 0;
    for (const WideString& entry : repairOrderList(stored, keys)) {
        if (sameKeyName(entry, name)) continue;
        if (listed(entry)) {
            if (line == 0) return index;
            if (++shown == line) return index + 1;
        }
        ++index;
    }
    return -1;
}

std::int32_t orderIndexForListLine(const PluginSeq& stored, const PluginKeySet& keys, const PluginPathMap& paths,
                                   const WideString& name, std::int32_t line) {
    const ShowsLine listed = [&](const WideString& entry) {
        const auto path = paths.find(entry);
        return path != paths.end() && !path->second.empty();
    };
    return orderIndexForListLine(stored, keys, listed, name, line);
}

std::int32_t orderIndexForListLine(const WideString& name, std::int32_t line) {
    if (line < 0) return -1;
    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);
    PluginSeq stored;
    (void)readPluginsSeq(stored);
    if (!storedKeySpelling(keys, name)) keys.insert(name);
    RegistryKey root;
    if (root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) != ERROR_SUCCESS) return -1;
    // Each entry's path is read only when the walk comes to it, with the
    // listing's own rule.
    const ShowsLine listed = [&](const WideString& entry) { return orderListEntryListed(root, entry, true); };
    return orderIndexForListLine(stored, keys, listed, name, line);
}

}  // namespace plugreg::tool
