#pragma once
// The ordered list of plugin paths.

#include <vector>

#include "core/PluginCollections.h"
#include "core/WideString.h"
#include "registry/RegistryKey.h"

namespace plugreg {

// The expanded path of each of the plugin keys `names` below `root` that a
// listing shows: keys that cannot be opened or read, empty paths and paths that
// cannot be expanded whole are left out.
PluginPathMap listablePluginPaths(const RegistryKey& root, const std::vector<WideString>& names);

// The expanded paths that the order list names, in its order. False when the
// root key cannot be opened for reading; paths is then empty.
bool listPluginPaths(std::vector<WideString>& paths);

}  // namespace plugreg
