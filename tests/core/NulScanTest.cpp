// The NUL scan that walks order lists eight units at a time, against a plain
// scan: every length and NUL place, every start within a block of eight, and
// unit values whose bytes are zero or near it, which a block-wise test must
// not take for a NUL unit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/NulScan.h"

using namespace plugreg;

namespace {

const CodeUnit* plainScan(const CodeUnit* from, const CodeUnit* end) {
    while (from != end && *from != u'\0') ++from;
    return from;
}

TEST(FindNulUnit, FindsEveryPlaceAtEveryStart) {
    // Units with one zero byte (0x0100, 0x00FF), or next to zero (0x0001, 0xFFFF, 0x8000).
    const CodeUnit fillers[] = {u'a', 0x0001, 0x8000, 0xFFFF, 0x0100, 0x00FF};
    for (const CodeUnit filler : fillers) {
        for (std::size_t start = 0; start < 8; ++start) {
            for (std::size_t length = 0; length <= 27; ++length) {
                for (std::size_t nulAt = 0; nulAt <= length; ++nulAt) {  // nulAt == length: no NUL
                    std::vector<CodeUnit> buffer(start + length + 8, u'\0');
                    for (std::size_t i = 0; i < length; ++i) buffer[start + i] = i == nulAt ? u'\0' : filler;
                    const CodeUnit* from = buffer.data() + start;
                    const CodeUnit* end = from + length;
                    ASSERT_EQ(findNulUnit(from, end) - from, plainScan(from, end) - from)
                        << "filler " << filler << " start " << start << " length " << length << " NUL at " << nulAt;
                }
            }
        }
    }
}

TEST(FindNulUnit, NeverLooksPastTheEnd) {
    // The units past `end` are not NULs: a scan that read them would stop there.
    std::vector<CodeUnit> buffer(24, u'x');
    buffer.insert(buffer.end(), 8, u'\0');
    for (std::size_t length = 0; length <= 24; ++length) {
        EXPECT_EQ(findNulUnit(buffer.data(), buffer.data() + length), buffer.data() + length);
    }
}

TEST(FindNulUnit, AgreesWithAPlainScanOnRandomBlocks) {
    std::mt19937 random(20261223);
    std::uniform_int_distribution<int> unit(0, 0xFFFF), kind(0, 15), size(0, 64);
    for (int round = 0; round < 20000; ++round) {
        std::vector<CodeUnit> buffer(static_cast<std::size_t>(size(random)));
        // Mostly small units and zeros, where lanes borrow, and some of any value.
        for (CodeUnit& u : buffer) {
            const int k = kind(random);
            u = static_cast<CodeUnit>(k == 0 ? 0 : k < 4 ? k : k < 8 ? 0x8000 + k : unit(random));
        }
        for (std::size_t start = 0; start <= buffer.size(); start += 1 + start / 8) {
            const CodeUnit* from = buffer.data() + start;
            const CodeUnit* end = buffer.data() + buffer.size();
            ASSERT_EQ(findNulUnit(from, end), plainScan(from, end)) << "round " << round << " start " << start;
        }
    }
}

}  // namespace
