#include "ListPositions.h"

#include "PluginTree.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"

namespace plugreg::tool {

std::int32_t orderIndexForListLine(const PluginSeq& stored, const PluginKeySet& keys, const PluginPathMap& paths,
                                   const WideString& name, std::int32_t line) {
    if (line < 0) return -1;
    // Line 0: just before the first entry that lists something. Line N: just
    // after the one that shows line N - 1, so that the entries listing
    // nothing between two lines stay where they are.
    std::int32_t index = 0;
    std::int32_t shown = 0;
    for (const WideString& entry : repairOrderList(stored, keys)) {
        if (sameKeyName(entry, name)) continue;
        const auto path = paths.find(entry);
        if (path != paths.end() && !path->second.empty()) {
            if (line == 0) return index;
            if (++shown == line) return index + 1;
        }
        ++index;
    }
    return -1;
}

std::int32_t orderIndexForListLine(const WideString& name, std::int32_t line) {
    if (line < 0) return -1;
    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);
    PluginSeq stored;
    (void)readPluginsSeq(stored);
    const PluginPathMap paths = listablePaths(keys);
    if (!storedKeySpelling(keys, name)) keys.insert(name);
    return orderIndexForListLine(stored, keys, paths, name, line);
}

}  // namespace plugreg::tool
