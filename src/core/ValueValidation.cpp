/*
 * Checks type, then length, then final NULs, leaving units at 0 on every refusal.
 */
#include "ValueValidation.h"

namespace plugreg {

Status validateOrderListValue(ValueType type, const CodeUnit* data, std::uint32_t byteLength,
                              std::uint32_t& units) noexcept {
    units = 0;
    if (type != kTypeMultiString) return kStatusInvalidData;
    // A zero length must stop here, since data[n - 1] would otherwise index before the block.
    if (byteLength % 2 != 0 || byteLength == 0) return kStatusInvalidData;
    const std::uint32_t n = byteLength / 2;
    if (data[n - 1] != u'\0') return kStatusInvalidData;
    // A lone NUL has no unit before it, hence n > 1; "a" with one NUL fails here.
    if (n > 1 && data[n - 2] != u'\0') return kStatusInvalidData;
    units = n;
    return kStatusSuccess;
}

Status validatePluginPathValue(ValueType type, const CodeUnit* data, std::uint32_t byteLength,
                               std::uint32_t& units) noexcept {
    units = 0;
    if (type != kTypeString && type != kTypeExpandString) return kStatusInvalidData;
    // Returns before data is touched, with units still 0.
    if (byteLength == 0) return kStatusSuccess;
    if (byteLength % 2 != 0) return kStatusInvalidData;
    const std::uint32_t n = byteLength / 2;
    if (data[n - 1] != u'\0') return kStatusInvalidData;
    units = n;
    return kStatusSuccess;
}

}  // namespace plugreg
