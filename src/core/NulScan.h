#pragma once
// Finding the NUL that ends a name in a long block of names, eight code units
// at a time where the processor compares that many at once: an order list of
// thousands of entries is walked on every change.

#include "WideString.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define PLUGREG_NUL_SCAN_SSE2 1
#endif

namespace plugreg {

// The first NUL unit in [from, end), or end when there is none.
#if PLUGREG_NUL_SCAN_SSE2
// SSE2, as compilers for x86 Windows assume by default; x64 always has it.
__attribute__((target("sse2"))) inline const CodeUnit* findNulUnit(const CodeUnit* from,
                                                                   const CodeUnit* end) noexcept {
    const __m128i zero = _mm_setzero_si128();
    while (end - from >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        // Two mask bits per unit that is zero: the lowest set bit names the first.
        const int zeroBytes = _mm_movemask_epi8(_mm_cmpeq_epi16(units, zero));
        if (zeroBytes != 0) return from + (__builtin_ctz(static_cast<unsigned>(zeroBytes)) >> 1);
        from += 8;
    }
    while (from != end && *from != u'\0') ++from;
    return from;
}
#else
inline const CodeUnit* findNulUnit(const CodeUnit* from, const CodeUnit* end) noexcept {
    while (from != end && *from != u'\0') ++from;
    return from;
}
#endif

}  // namespace plugreg
