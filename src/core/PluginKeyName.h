#pragma once
// The rule that names a plugin's key: "plugin." and the file-name part of its
// path, unchanged.

#include <cstddef>
#include <optional>

#include "WideString.h"

namespace plugreg {

inline constexpr WideStringView kPluginKeyPrefix = u"plugin.";

// The registry's longest key name, in code units.
inline constexpr std::size_t kMaxKeyNameUnits = 255;

// The longest file-name part that still gives a key name the registry holds.
inline constexpr std::size_t kMaxFileNameUnits = kMaxKeyNameUnits - kPluginKeyPrefix.size();

// The plugin key name for `path`, given the file-name part that the platform
// found in it. Nothing when the file-name part is empty, when the path ends in
// a separator (it names a folder), or when the name would be too long.
std::optional<WideString> pluginKeyNameFromParts(WideStringView path, WideStringView fileNamePart);

}  // namespace plugreg
