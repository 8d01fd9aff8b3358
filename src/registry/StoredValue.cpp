/*
 * Reads a registry value of any type into a buffer of code units and writes it back unchanged. A
 * caller saves a value before changing it and restores it if a later step fails; type and byte
 * length travel with the units.
 */
#include "StoredValue.h"

#include "GrowingRead.h"
#include "WideCast.h"

namespace plugreg {

std::optional<StoredValue> readStoredValue(HKEY key, const CodeUnit* name, Status& status, DWORD firstUnits,
                                           std::vector<CodeUnit> memory) {
    StoredValue value;
    value.units = std::move(memory);
    DWORD unitsRead = 0;
    status = readGrowing(value.units, firstUnits, unitsRead, [&](CodeUnit* buffer, DWORD& count, DWORD* required) {
        // In: the buffer's capacity in bytes; out: the value's length. It is set anew for each
        // attempt, since the call overwrites it.
        value.byteLength = count * sizeof(CodeUnit);
        const Status read = RegQueryValueExW(key, asWide(name), nullptr, &value.type, reinterpret_cast<BYTE*>(buffer),
                                             &value.byteLength);
        // One unit more than the bytes need, so that an odd length still fits whole units.
        if (read == ERROR_MORE_DATA) *required = value.byteLength / sizeof(CodeUnit) + 1;
        return read;
    });
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value;
}

Status saveValueBefore(HKEY key, const CodeUnit* name, ValueBefore& before, DWORD firstUnits,
                       std::vector<CodeUnit> memory) {
    Status status = ERROR_SUCCESS;
    before.value = readStoredValue(key, name, status, firstUnits, std::move(memory));
    // A failed save also leaves `before` empty, so restore only after success: otherwise
    // restoreValue would delete the value.
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

Status restoreValue(HKEY key, const CodeUnit* name, const ValueBefore& before) noexcept {
    if (!before.value) {
        const Status deleted = RegDeleteValueW(key, asWide(name));
        return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : deleted;
    }
    // Writes byteLength bytes, not the whole buffer, so an odd length or a missing NUL survives.
    return RegSetValueExW(key, asWide(name), 0, before.value->type,
                          reinterpret_cast<const BYTE*>(before.value->units.data()), before.value->byteLength);
}

}  // namespace plugreg
