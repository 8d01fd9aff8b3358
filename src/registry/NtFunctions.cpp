/*
 * Finds three ntdll entries by name and keeps them in one table for the process, filled on the
 * first call of ntFunctions.
 */
#include "NtFunctions.h"

#include "ComputedOnce.h"

namespace plugreg {

namespace {

template <typename Function>
Function lookUp(HMODULE module, const char* name) noexcept {
    // The detour through void(*)() tells the compiler the cast is intended.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

NtFunctions lookUpNtFunctions() noexcept {
    NtFunctions found;
    // GetModuleHandleW adds no reference to the module, so there is nothing to free. Without a
    // handle, all three entries stay null.
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        found.deleteKey = lookUp<NtDeleteKeyFunction>(ntdll, "NtDeleteKey");
        found.queryKey = lookUp<NtQueryKeyFunction>(ntdll, "NtQueryKey");
        found.toDosError = lookUp<RtlNtStatusToDosErrorFunction>(ntdll, "RtlNtStatusToDosError");
    }
    return found;
}

}  // namespace

const NtFunctions& ntFunctions() noexcept { return ComputedOnce<NtFunctions, lookUpNtFunctions>::get(); }

}  // namespace plugreg
