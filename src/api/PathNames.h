#pragma once
// From the caller's path to the plugin key name.

#include <optional>

#include "core/PluginKeyName.h"
#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg {

// "plugin." and the file-name part of path (PathFindFileNameW's last
// component). Nothing for a null path, an empty file-name part, a path that
// ends in a separator, or a name longer than the registry holds; nothing
// either, for a registration, when no file can have that file-name part.
std::optional<WideString> pluginKeyNameFromPath(const wchar_t* path, KeyNameUse use = KeyNameUse::Registration);

// Why pluginKeyNameFromPath gives no name for path (None when it gives one).
KeyNameProblem pluginKeyNameProblem(const wchar_t* path);

// A narrow text in the calling thread's ANSI code page as UTF-16, converted
// exactly or not at all: ERROR_NO_UNICODE_TRANSLATION (wide empty) for a byte
// sequence the code page has no character for, ERROR_INVALID_PARAMETER for null.
Status widenPath(const char* text, WideString& wide);

}  // namespace plugreg
