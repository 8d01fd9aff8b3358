#pragma once
// The in-memory forms of the order list, the key-name set and the listing map.

#include <set>
#include <unordered_map>
#include <vector>

#include "KeyNameCase.h"
#include "WideString.h"

namespace plugreg {

// The order list: names in their stored order, repeats allowed.
using PluginSeq = std::vector<WideString>;

// The names of the subkeys of the root key, in their stored spelling and in
// code-unit order; the registry keeps no two that differ only in case.
using PluginKeySet = std::set<WideString>;

// Plugin key name to expanded plugin path, matched as the registry matches
// names (without regard to case). Hashed: a listing looks up every order-list
// entry, and the map's order is never used.
using PluginPathMap = std::unordered_map<WideString, WideString, KeyNameHash, KeyNameEqual>;

}  // namespace plugreg
