#pragma once
// From the caller's path to the plugin key name.

#include <optional>

#include "core/PluginKeyName.h"
#include "core/WideString.h"

namespace plugreg {

// "plugin." and the file-name part of path (PathFindFileNameW's last
// component). Nothing for a null path, an empty file-name part, a path that
// ends in a separator, or a name longer than the registry holds; nothing
// either, for a registration, when no file can have that file-name part.
std::optional<WideString> pluginKeyNameFromPath(const wchar_t* path, KeyNameUse use = KeyNameUse::Registration);

// Why pluginKeyNameFromPath gives no name for path (None when it gives one).
KeyNameProblem pluginKeyNameProblem(const wchar_t* path);

// A narrow text in the calling thread's ANSI code page as UTF-16; empty for a
// null or empty text, or one that cannot be converted.
WideString widenPath(const char* text);

}  // namespace plugreg
