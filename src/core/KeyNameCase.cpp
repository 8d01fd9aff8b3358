#include "KeyNameCase.h"

#include <cstdint>

namespace plugreg {

bool sameKeyName(WideStringView a, WideStringView b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && upperCaseUnit(a[i]) != upperCaseUnit(b[i])) return false;
    }
    return true;
}

WideString upperCaseKeyName(WideStringView name) {
    WideString upper(name);
    for (CodeUnit& unit : upper) unit = upperCaseUnit(unit);
    return upper;
}

std::size_t KeyNameHash::operator()(WideStringView name) const noexcept {
    // FNV-1a over the upper-case units, a unit at a time, so that names the
    // registry joins hash alike.
    std::uint32_t hash = 2166136261u;
    for (const CodeUnit unit : name) hash = (hash ^ upperCaseUnit(unit)) * 16777619u;
    return hash;
}

}  // namespace plugreg
