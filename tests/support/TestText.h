#pragma once
// std::wstring (the tests' text) and the library's WideString hold the same
// UTF-16 code units on Windows.

#include <string>

#include "core/WideString.h"

namespace testreg {

inline plugreg::WideString u16(const std::wstring& text) {
    return plugreg::WideString(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

inline std::wstring wide(const plugreg::WideString& text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

}  // namespace testreg
