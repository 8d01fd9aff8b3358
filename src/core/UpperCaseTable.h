#pragma once
// The platform's upper-case mapping of every UTF-16 code unit, as generated
// data: the delta for unit u is kUpperCaseDeltas[kUpperCasePageOf[u >> 8]][u & 0xFF].

#include <cstddef>
#include <cstdint>

namespace plugreg {

extern const std::uint8_t kUpperCasePageOf[256];
extern const std::uint16_t kUpperCaseDeltas[][256];
extern const std::size_t kUpperCasePageCount;

}  // namespace plugreg
