#pragma once
// TEMPORARY STUB of the contract (not committed)
#include <optional>
#include "PluginCollections.h"
#include "WideString.h"
namespace plugreg {
inline CodeUnit upperCaseUnit(CodeUnit u) noexcept {
    if ((u >= u'a' && u <= u'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) return static_cast<CodeUnit>(u - 32);
    if (u >= 0x430 && u <= 0x44F) return static_cast<CodeUnit>(u - 32);
    return u;
}
inline bool sameKeyName(WideStringView a, WideStringView b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) if (upperCaseUnit(a[i]) != upperCaseUnit(b[i])) return false;
    return true;
}
inline WideString upperCaseKeyName(WideStringView name) {
    WideString out(name);
    for (auto& u : out) u = upperCaseUnit(u);
    return out;
}
}
