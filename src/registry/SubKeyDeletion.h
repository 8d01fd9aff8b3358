#pragma once
// Deleting a subkey in a given registry view. RegDeleteKeyExW is looked up at
// run time, once per process, so the library still loads where advapi32 lacks
// it; there RegDeleteKeyW is used.

#include <windows.h>

#include "core/Status.h"

namespace plugreg {

using RegDeleteKeyExFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// RegDeleteKeyExW of the loaded advapi32, or null. Looked up on the first call
// only; the initialisation is thread-safe.
RegDeleteKeyExFunction regDeleteKeyExEntry() noexcept;

// Deletes parent\name through `entry` in `view`, or through RegDeleteKeyW when
// entry is null.
Status deleteSubKeyUsing(RegDeleteKeyExFunction entry, HKEY parent, const wchar_t* name, REGSAM view) noexcept;

}  // namespace plugreg
