#pragma once
// The in-memory forms of the order list, the key-name set and the listing map.

#include <set>
#include <unordered_map>
#include <vector>

#include "WideString.h"

namespace plugreg {

// The order list: names in their stored order, repeats allowed.
using PluginSeq = std::vector<WideString>;

// The names of the subkeys of the root key, distinct, in code-unit order.
using PluginKeySet = std::set<WideString>;

// Plugin key name to expanded plugin path, matched exactly. Hashed: a listing
// looks up every order-list entry, and the map's order is never used.
using PluginPathMap = std::unordered_map<WideString, WideString>;

}  // namespace plugreg
