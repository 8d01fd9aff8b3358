#pragma once
// Text of the library: UTF-16 code units, 16 bits on every build.
//
// char16_t is an unsigned 16-bit type, so std::u16string compares code unit by
// code unit as unsigned numbers, the first difference deciding and a prefix
// sorting before any longer string. That is exactly the order and equality the
// library uses for key names; it is case-sensitive and orders by code units,
// not by code points.

#include <string>
#include <string_view>

namespace plugreg {

using CodeUnit = char16_t;
using WideString = std::u16string;
using WideStringView = std::u16string_view;

}  // namespace plugreg
