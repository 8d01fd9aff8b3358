#pragma once
// Key names as the registry compares them: code unit by code unit, each unit
// mapped to upper case by the platform's own table, so "É" and "é" are one
// name while "ß" and "SS", or "ı" and "I", are two. No locale takes part.

#include <cstddef>

#include "UpperCaseTable.h"
#include "WideString.h"

namespace plugreg {

// The upper-case form of one UTF-16 code unit (surrogates map to themselves).
inline CodeUnit upperCaseUnit(CodeUnit unit) noexcept {
    const std::uint16_t delta = kUpperCaseDeltas[kUpperCasePageOf[unit >> 8]][unit & 0xFF];
    return static_cast<CodeUnit>(static_cast<std::uint16_t>(unit + delta));
}

// True when the registry would open a key named `a` by the name `b`.
bool sameKeyName(WideStringView a, WideStringView b) noexcept;

// `name` with every unit in upper case: equal for names that sameKeyName joins.
WideString upperCaseKeyName(WideStringView name);

// Hash and equality for containers keyed by key names as the registry sees them.
struct KeyNameHash {
    std::size_t operator()(WideStringView name) const noexcept;
};
struct KeyNameEqual {
    bool operator()(WideStringView a, WideStringView b) const noexcept { return sameKeyName(a, b); }
};

}  // namespace plugreg
