#pragma once
// Filling the caller's PluginList with nodes from the process's default heap.

#include <vector>

#include "PluginRegistry.h"
#include "core/WideString.h"

namespace plugreg {

// Appends a node for each path, in order. Throws std::bad_alloc when the heap
// has no room; the nodes appended before stay in the list.
void appendToCallerList(PluginList& list, const std::vector<WideString>& paths);

}  // namespace plugreg
