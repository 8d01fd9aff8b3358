#include "StoredKeyName.h"

#include <vector>

#include "ComputedOnce.h"

namespace plugreg {

namespace {

// NtQueryKey's KeyNameInformation: the key's full name, as stored. It needs no
// access right on the key. ntdll is in every process; the entry is looked up
// once, thread-safely.
using NtQueryKeyFunction = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(LONG);
constexpr int kKeyNameInformation = 3;
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);

struct NtEntries {
    NtQueryKeyFunction queryKey = nullptr;
    RtlNtStatusToDosErrorFunction toDosError = nullptr;
};

template <typename Function>
Function lookUp(HMODULE module, const char* name) noexcept {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

NtEntries lookUpNtEntries() noexcept {
    NtEntries found;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        found.queryKey = lookUp<NtQueryKeyFunction>(ntdll, "NtQueryKey");
        found.toDosError = lookUp<RtlNtStatusToDosErrorFunction>(ntdll, "RtlNtStatusToDosError");
    }
    return found;
}

const NtEntries& ntEntries() noexcept { return ComputedOnce<NtEntries, lookUpNtEntries>::get(); }

}  // namespace

Status queryStoredKeyName(HKEY key, WideString& name) {
    name.clear();
    const NtEntries& nt = ntEntries();
    if (nt.queryKey == nullptr || nt.toDosError == nullptr) return ERROR_PROC_NOT_FOUND;
    // ULONG NameLength, then the name; a full name is at most a few thousand units.
    std::vector<ULONG> buffer(1024);
    for (;;) {
        ULONG needed = 0;
        const ULONG bytes = static_cast<ULONG>(buffer.size() * sizeof(ULONG));
        const LONG status = nt.queryKey(key, kKeyNameInformation, buffer.data(), bytes, &needed);
        if ((status == kStatusBufferOverflow || status == kStatusBufferTooSmall) && needed > bytes) {
            buffer.resize(needed / sizeof(ULONG) + 1);
            continue;
        }
        if (status < 0) return static_cast<Status>(nt.toDosError(status));
        const ULONG nameBytes = buffer[0];
        if (nameBytes > bytes - sizeof(ULONG)) return ERROR_INVALID_DATA;
        const WideStringView full(reinterpret_cast<const CodeUnit*>(buffer.data() + 1), nameBytes / sizeof(CodeUnit));
        const std::size_t separator = full.rfind(u'\\');
        name.assign(separator == WideStringView::npos ? full : full.substr(separator + 1));
        return ERROR_SUCCESS;
    }
}

}  // namespace plugreg
