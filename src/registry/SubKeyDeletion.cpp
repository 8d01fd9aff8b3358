#include "SubKeyDeletion.h"

namespace plugreg {

namespace {

RegDeleteKeyExFunction lookUpRegDeleteKeyEx() noexcept {
    // advapi32 is linked, so it is loaded already; nothing is loaded here.
    HMODULE advapi = GetModuleHandleW(L"Advapi32.dll");
    if (advapi == nullptr) return nullptr;
    FARPROC entry = GetProcAddress(advapi, "RegDeleteKeyExW");
    // The detour through void(*)() tells the compiler the cast is intended.
    return reinterpret_cast<RegDeleteKeyExFunction>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace

RegDeleteKeyExFunction regDeleteKeyExEntry() noexcept {
    static const RegDeleteKeyExFunction entry = lookUpRegDeleteKeyEx();
    return entry;
}

Status deleteSubKeyUsing(RegDeleteKeyExFunction entry, HKEY parent, const wchar_t* name, REGSAM view) noexcept {
    constexpr DWORD zeroReserved = 0;
    if (entry != nullptr) return entry(parent, name, view, zeroReserved);
    return RegDeleteKeyW(parent, name);
}

}  // namespace plugreg
