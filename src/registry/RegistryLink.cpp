#include "RegistryLink.h"

#include "ComputedOnce.h"
#include "WideCast.h"

namespace plugreg {

namespace {

// Deleting by handle is what deletes a link itself: RegDeleteKeyExW opens the
// name again and so follows it. ntdll is loaded in every process; its two
// entries are looked up once, thread-safely.
using NtDeleteKeyFunction = LONG(NTAPI*)(HANDLE);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(LONG);

struct NtEntries {
    NtDeleteKeyFunction deleteKey = nullptr;
    RtlNtStatusToDosErrorFunction toDosError = nullptr;
};

template <typename Function>
Function lookUp(HMODULE module, const char* name) noexcept {
    // The detour through void(*)() tells the compiler the cast is intended.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

NtEntries lookUpNtEntries() noexcept {
    NtEntries entries;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return entries;
    entries.deleteKey = lookUp<NtDeleteKeyFunction>(ntdll, "NtDeleteKey");
    entries.toDosError = lookUp<RtlNtStatusToDosErrorFunction>(ntdll, "RtlNtStatusToDosError");
    return entries;
}

const NtEntries& ntEntries() noexcept { return ComputedOnce<NtEntries, lookUpNtEntries>::get(); }

// Closes a key the functions here opened, keeping GetLastError as it was.
struct OpenedKey {
    HKEY handle = nullptr;
    ~OpenedKey() {
        if (handle == nullptr) return;
        const DWORD lastError = GetLastError();
        RegCloseKey(handle);
        SetLastError(lastError);
    }
};

}  // namespace

Status queryIsRegistryLink(HKEY key, bool& isLink) noexcept {
    isLink = false;
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    const Status status = RegQueryValueExW(key, asWide(kSymbolicLinkValueName), nullptr, &type, nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return status;
    isLink = type == REG_LINK;
    return ERROR_SUCCESS;
}

Status querySubKeyKind(HKEY parent, const CodeUnit* name, REGSAM view, SubKeyKind& kind) noexcept {
    kind = SubKeyKind::Absent;
    OpenedKey key;
    const Status opened = RegOpenKeyExW(parent, asWide(name), kOpenLinkItself, KEY_QUERY_VALUE | view, &key.handle);
    if (opened == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (opened != ERROR_SUCCESS) return opened;
    bool isLink = false;
    const Status judged = queryIsRegistryLink(key.handle, isLink);
    if (judged != ERROR_SUCCESS) return judged;
    kind = isLink ? SubKeyKind::Link : SubKeyKind::Key;
    return ERROR_SUCCESS;
}

Status deleteSubKeyItself(HKEY parent, const CodeUnit* name, REGSAM view) noexcept {
    const NtEntries& nt = ntEntries();
    if (nt.deleteKey == nullptr || nt.toDosError == nullptr) return ERROR_PROC_NOT_FOUND;
    OpenedKey key;
    const Status opened = RegOpenKeyExW(parent, asWide(name), kOpenLinkItself, DELETE | view, &key.handle);
    if (opened != ERROR_SUCCESS) return opened;
    return static_cast<Status>(nt.toDosError(nt.deleteKey(key.handle)));
}

}  // namespace plugreg
