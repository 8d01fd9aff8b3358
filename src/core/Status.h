#pragma once
// Registry statuses and value types, with the platform's numbers, for code that
// includes no Windows header. The registry layer checks that they match.

#include <cstdint>

namespace plugreg {

using Status = std::int32_t;

inline constexpr Status kStatusSuccess = 0;
inline constexpr Status kStatusFileNotFound = 2;
inline constexpr Status kStatusAccessDenied = 5;
inline constexpr Status kStatusInvalidData = 13;
inline constexpr Status kStatusInsufficientBuffer = 122;
inline constexpr Status kStatusMoreData = 234;
inline constexpr Status kStatusNoMoreItems = 259;

using ValueType = std::uint32_t;

inline constexpr ValueType kTypeNone = 0;
inline constexpr ValueType kTypeString = 1;        // REG_SZ
inline constexpr ValueType kTypeExpandString = 2;  // REG_EXPAND_SZ
inline constexpr ValueType kTypeBinary = 3;        // REG_BINARY
inline constexpr ValueType kTypeDword = 4;         // REG_DWORD
inline constexpr ValueType kTypeMultiString = 7;   // REG_MULTI_SZ

}  // namespace plugreg
