#pragma once
// The ordered list of plugin paths.

#include <vector>

#include "core/PluginCollections.h"
#include "core/Status.h"
#include "core/WideString.h"
#include "registry/RegistryKey.h"

namespace plugreg {

// The expanded path of each of the plugin keys `names` below `root` that a
// listing shows: keys that cannot be opened or read, empty paths and paths that
// cannot be expanded whole are left out. Each key is opened itself, so a
// registry link (no plugin) is left out too.
PluginPathMap listablePluginPaths(const RegistryKey& root, const std::vector<WideString>& names);

// The expanded paths that the order list names, in its order. The status of
// opening the root key for reading; paths is empty unless it succeeded.
Status listPluginPaths(std::vector<WideString>& paths);

}  // namespace plugreg
