#pragma once
// Values as stored: read whole whatever their type and size, and written back
// byte for byte, so that a call that fails midway can put back what it changed.

#include <windows.h>

#include <optional>
#include <vector>

#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg {

// A value as stored: its type and its bytes, in a buffer of whole code units.
struct StoredValue {
    DWORD type = REG_NONE;
    DWORD byteLength = 0;
    std::vector<CodeUnit> units;
};

// The first buffer of a read, in code units: a value that does not fit is
// read once more, in the size the registry reported for it.
inline constexpr DWORD kStoredValueFirstReadUnits = 256;

// Reads a value whole, into `memory` when it is given; nothing when it cannot
// be read (`status` says why: ERROR_FILE_NOT_FOUND when there is no such value).
std::optional<StoredValue> readStoredValue(HKEY key, const CodeUnit* name, Status& status,
                                           DWORD firstUnits = kStoredValueFirstReadUnits,
                                           std::vector<CodeUnit> memory = {});

// What a value was before a change: the value, or nothing when it was absent.
struct ValueBefore {
    std::optional<StoredValue> value;
};

// Reads what `name` holds now, absent included; the read's status otherwise.
Status saveValueBefore(HKEY key, const CodeUnit* name, ValueBefore& before,
                       DWORD firstUnits = kStoredValueFirstReadUnits, std::vector<CodeUnit> memory = {});

// Writes back what `name` held (deletes it when it was absent).
Status restoreValue(HKEY key, const CodeUnit* name, const ValueBefore& before) noexcept;

}  // namespace plugreg
