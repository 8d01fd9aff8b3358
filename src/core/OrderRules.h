#pragma once
// How the order list changes: after a registration, after an unregistration,
// and how it turns into the listing.

#include <cstdint>
#include <optional>
#include <vector>

#include "PluginCollections.h"
#include "WideString.h"

namespace plugreg {

// The order list after `name` was registered at `index`: every name of `keys`
// exactly once; first those the stored list names, in their stored order, then
// the others in ascending order, with `name` at `index` counted without itself
// (at the end when index is negative or past the end). Stale names and
// repeats of the stored list are dropped. Nothing when `keys` lacks `name`.
std::optional<PluginSeq> rebuildOrderList(PluginSeq stored, const PluginKeySet& keys, const WideString& name,
                                          std::int32_t index);

// Removes every entry equal to `name`, keeping the others in their order.
void dropFromOrderList(PluginSeq& seq, const WideString& name);

// The paths of the order list's entries, in its order and as often as it names
// them; an entry without a path in `paths`, or with an empty one, yields nothing.
std::vector<WideString> assembleListing(const PluginSeq& order, const PluginPathMap& paths);

}  // namespace plugreg
// TEMPORARY STUB
namespace plugreg {
std::optional<WideString> storedKeySpelling(const PluginKeySet& keys, WideStringView name);
PluginSeq repairOrderList(PluginSeq stored, const PluginKeySet& keys);
}
