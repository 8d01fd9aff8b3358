#pragma once
// The ordered list of plugin paths.

#include <vector>

#include "core/WideString.h"

namespace plugreg {

// The expanded paths that the order list names, in its order. False when the
// root key cannot be opened for reading; paths is then empty.
bool listPluginPaths(std::vector<WideString>& paths);

}  // namespace plugreg
