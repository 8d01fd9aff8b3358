#pragma once
// How the order list changes: after a registration, after an unregistration,
// in a repair, and how it turns into the listing. An entry names a key when
// the registry would open that key by the entry's name (sameKeyName).

#include <cstdint>
#include <optional>
#include <vector>

#include "PluginCollections.h"
#include "WideString.h"

namespace plugreg {

// Key names as views into text that the caller keeps: a long list is
// rebuilt without a copy of each name.
using KeyNameViews = std::vector<WideStringView>;

// The spelling in which `keys` holds the key that `name` names, if any.
std::optional<WideString> storedKeySpelling(const PluginKeySet& keys, WideStringView name);

// The order list that names every key of `keys` exactly once, in its stored
// spelling: first those the stored list names, in their stored order, then the
// others in ascending order. Stale entries and repeats are dropped.
PluginSeq repairOrderList(const PluginSeq& stored, const PluginKeySet& keys);

// The order list after `name` was registered at `index`: the repaired list
// with the key `name` names at `index`, counted without itself (at the end
// when index is negative or past the end). Nothing when no key of `keys` is
// named by `name`.
std::optional<PluginSeq> rebuildOrderList(const PluginSeq& stored, const PluginKeySet& keys, const WideString& name,
                                          std::int32_t index);

// storedKeySpelling for the distinct key names in code-unit order.
std::optional<WideStringView> storedKeySpelling(const KeyNameViews& ascendingKeys, WideStringView name);

// rebuildOrderList for views, as the stored block: `stored` the entries of the
// stored list, `ascendingKeys` the distinct key names in code-unit order.
std::optional<WideString> rebuildOrderListBlock(const KeyNameViews& stored, const KeyNameViews& ascendingKeys,
                                                WideStringView name, std::int32_t index);

// Removes every entry that names the key `name`, keeping the others in their order.
void dropFromOrderList(PluginSeq& seq, const WideString& name);

// The paths of the order list's entries, in its order and as often as it names
// them; an entry without a path in `paths`, or with an empty one, yields nothing.
std::vector<WideString> assembleListing(const PluginSeq& order, const PluginPathMap& paths);

}  // namespace plugreg
