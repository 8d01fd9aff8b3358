#pragma once
// The in-memory forms of the order list, the key-name set and the listing map.

#include <map>
#include <set>
#include <vector>

#include "WideString.h"

namespace plugreg {

// The order list: names in their stored order, repeats allowed.
using PluginSeq = std::vector<WideString>;

// The names of the subkeys of the root key, distinct, in code-unit order.
using PluginKeySet = std::set<WideString>;

// Plugin key name to expanded plugin path.
using PluginPathMap = std::map<WideString, WideString>;

}  // namespace plugreg
