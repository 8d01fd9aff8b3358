#pragma once
// Filling the caller's PluginList with nodes from the process's default heap.

#include "PluginRegistry.h"
#include "core/WideString.h"

namespace plugreg {

// Appends one node for `path` at the end. Throws std::bad_alloc when the heap
// has no room; the list is then as it was.
void appendToCallerList(PluginList& list, WideStringView path);

}  // namespace plugreg
