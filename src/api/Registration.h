#pragma once
// Registering a plugin and placing it in the order list.

#include <cstdint>

#include "core/WideString.h"

namespace plugreg {

// Rebuilds the order list with the key `name` names at `index` (in the key's
// stored spelling) from the plugin keys present and the stored list. False,
// writing nothing, when no key is named by `name`.
bool placePluginInSeq(std::int32_t index, const WideString& name);

// The body of registPlugin.
int registerPlugin(std::int32_t index, const wchar_t* path);

}  // namespace plugreg
