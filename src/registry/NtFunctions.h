#pragma once
// The ntdll entries the registry code needs and advapi32 does not offer:
// deleting a key by its handle (so that a link is deleted itself, never its
// target) and reading a key's stored name. ntdll is loaded in every process;
// the entries are looked up once per process.

#include <windows.h>

namespace plugreg {

using NtDeleteKeyFunction = LONG(NTAPI*)(HANDLE);
using NtQueryKeyFunction = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(LONG);

struct NtFunctions {
    NtDeleteKeyFunction deleteKey = nullptr;
    NtQueryKeyFunction queryKey = nullptr;
    RtlNtStatusToDosErrorFunction toDosError = nullptr;
};

// Each entry is null when ntdll lacks it.
const NtFunctions& ntFunctions() noexcept;

}  // namespace plugreg
