#pragma once
// Values as stored, read whole whatever their type and size, and a plugin
// key's PluginPath judged by the library's own validation.

#include <windows.h>

#include <optional>
#include <vector>

#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg::tool {

// A value as stored: its type and its bytes, in a buffer of whole code units.
struct StoredValue {
    DWORD type = REG_NONE;
    DWORD byteLength = 0;
    std::vector<CodeUnit> units;
};

// Reads a value whole; nothing when it cannot be read (`status` says why).
std::optional<StoredValue> readStoredValue(HKEY key, const CodeUnit* name, Status& status);

// What a plugin key's PluginPath holds, as the listing would judge it.
struct StoredPluginPath {
    enum class Outcome {
        Usable,      // a text the listing takes
        Missing,     // no PluginPath value
        Unreadable,  // reading it failed: see status
        WrongType,   // neither REG_SZ nor REG_EXPAND_SZ
        Malformed,   // an odd number of bytes, or not ended by a NUL
        Empty,       // an empty text
    };
    Outcome outcome = Outcome::Missing;
    Status status = kStatusSuccess;
    DWORD type = REG_NONE;
    DWORD byteLength = 0;
    WideString text;  // the code units before the first NUL, when Usable
    bool cut = false; // a NUL inside the data ended the text early
};

StoredPluginPath readStoredPluginPath(HKEY plugin);

}  // namespace plugreg::tool
