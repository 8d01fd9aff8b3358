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

// Why a path gives no plugin key name.
enum class KeyNameProblem {
    None,        // it gives one
    Empty,       // the path, or its file-name part, is empty
    NamesFolder, // the path ends in a separator
    TooLong,     // the key name would be longer than the registry holds
    // The file-name part is one that no file can have; a key of such a name
    // may still exist (an older writer made it), so removal accepts these.
    DotName,            // "." or ".."
    OnlySpaces,         // nothing but spaces
    TrailingSpaceOrDot, // ends in a space or a dot, which Windows strips from file names
    ForbiddenCharacter, // holds one of < > : " / \ | ? *
    ControlCharacter,   // holds a unit below U+0020
    DeviceName,         // CON, PRN, AUX, NUL, COM1-9 or LPT1-9, alone or with an extension
};

// The longest path that any Windows API takes, in code units, without its NUL.
inline constexpr std::size_t kMaxPathUnits = 32767;

// Why registration refuses a path as a whole, whatever its file-name part.
enum class PathProblem {
    None,
    TooLong,           // longer than kMaxPathUnits: no Windows API could open it
    ControlCharacter,  // a unit below U+0020 anywhere: no file or folder has one
};

// The problem with `path` as a whole, for registration; unregistration
// ignores these, so that a key an older writer made can still go.
PathProblem registrationPathProblem(WideStringView path) noexcept;

// True when `keyName` starts with "plugin." as the registry compares names
// (any letter case): the key of a plugin, rather than a subkey of another kind.
bool hasPluginKeyPrefix(WideStringView keyName) noexcept;

// What the name is for: registration refuses names no file can have, removal
// takes them, so that such a key can still be unregistered.
enum class KeyNameUse { Registration, Removal };

// True for CON, PRN, AUX, NUL, COM1-9 and LPT1-9, in any letter case, alone
// or followed by an extension: names that Windows opens as a device.
bool isDeviceName(WideStringView fileName) noexcept;

// True for the problems that only registration refuses.
bool isUnfitFileName(KeyNameProblem problem) noexcept;

// The problem with `path`, given the file-name part that the platform found in it.
KeyNameProblem keyNameProblem(WideStringView path, WideStringView fileNamePart) noexcept;

// The plugin key name for `path`; nothing when keyNameProblem finds a problem
// that `use` does not accept.
std::optional<WideString> pluginKeyNameFromParts(WideStringView path, WideStringView fileNamePart,
                                                 KeyNameUse use = KeyNameUse::Registration);

}  // namespace plugreg
