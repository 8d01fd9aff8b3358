#pragma once
// The library holds text as char16_t; the Win32 API takes wchar_t. On Windows
// both are 16-bit UTF-16 code units, so a pointer to one is a pointer to the
// other.

#include <cwchar>

#include "core/WideString.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must hold UTF-16 code units");

namespace plugreg {

inline const wchar_t* asWide(const CodeUnit* text) noexcept {
    return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* asWide(CodeUnit* text) noexcept { return reinterpret_cast<wchar_t*>(text); }

inline const CodeUnit* asCodeUnits(const wchar_t* text) noexcept {
    return reinterpret_cast<const CodeUnit*>(text);
}
inline CodeUnit* asCodeUnits(wchar_t* text) noexcept { return reinterpret_cast<CodeUnit*>(text); }

// A NUL-terminated wide text as a view, without its NUL.
inline WideStringView viewOf(const wchar_t* text) noexcept {
    return WideStringView(asCodeUnits(text), std::wcslen(text));
}

}  // namespace plugreg
