#pragma once
// Positions as people give them: line N of `plugreg list`. The order list
// may hold entries that list nothing (a key without a usable path), so line
// N is not entry N; these turn one into the other.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/PluginCollections.h"
#include "core/WideString.h"

namespace plugreg::tool {

// The index that rebuildOrderList and registPlugin take (counted in the
// repaired order list without the plugin itself) that puts `name` at line
// `line` of the listing, with `keys` the plugin keys once it is registered and
// `listed` telling whether an entry shows a line (asked in order, and only up
// to the line sought): before the entry that shows line 0, or right after the
// one that shows line `line` - 1. -1, the end, for a negative line or one past
// the last.
using ShowsLine = std::function<bool(const WideString& entry)>;
std::int32_t orderIndexForListLine(const PluginSeq& stored, const PluginKeySet& keys, const ShowsLine& listed,
                                   const WideString& name, std::int32_t line);

// The same with `paths`, the listable paths already read.
std::int32_t orderIndexForListLine(const PluginSeq& stored, const PluginKeySet& keys, const PluginPathMap& paths,
                                   const WideString& name, std::int32_t line);

// The same, read from the tree: for a registration of `name` now. The stored
// order list is walked up to the line, reading only those entries' paths; the
// keys are listed only when the line lies past what the order list names.
// `withinOrderList` tells that the line was found in the walk: the plugin then
// goes after exactly the entries walked, and shows at line `line` itself when
// its path can be listed.
struct ListLinePlacement {
    std::int32_t index = -1;
    bool withinOrderList = false;
};
ListLinePlacement placementForListLine(const WideString& name, std::int32_t line);

}  // namespace plugreg::tool
