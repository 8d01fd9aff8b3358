#pragma once
// Positions as people give them: line N of `plugreg list`. The order list
// may hold entries that list nothing (a key without a usable path), so line
// N is not entry N; these turn one into the other.

#include <cstdint>
#include <functional>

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

// The same, read from the tree: for a registration of `name` now. Only the
// paths of the entries up to the line are read.
std::int32_t orderIndexForListLine(const WideString& name, std::int32_t line);

}  // namespace plugreg::tool
