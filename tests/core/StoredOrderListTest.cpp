// Encoding, measuring and decoding the stored order list.
#include <gtest/gtest.h>

#include "core/StoredOrderList.h"

using namespace plugreg;

namespace {

// Builds text from single units, so a NUL can be part of it; a plain literal would be cut at its
// first NUL.
WideString units(std::initializer_list<char16_t> list) { return WideString(list.begin(), list.end()); }

TEST(EncodeOrderList, EmptyListIsOneNulOfTwoBytes) {
    const WideString block = encodeOrderList({});
    EXPECT_EQ(block, units({0}));
    // The measure is in bytes and includes the terminators: one unit makes 2.
    EXPECT_EQ(measureStringBlock(block.c_str()), 2u);
}

TEST(EncodeOrderList, TwoNamesOfTwelveUnitsTake54Bytes) {
    const WideString block = encodeOrderList({u"plugin.x.dll", u"plugin.y.dll"});
    // Each name takes 12 units and its NUL, and one more NUL ends the list: 13 + 13 + 1 = 27
    // units, or 54 bytes.
    EXPECT_EQ(block.size(), 27u);
    EXPECT_EQ(block, WideString(u"plugin.x.dll\0plugin.y.dll\0\0", 27));
    EXPECT_EQ(measureStringBlock(block.c_str()), 54u);
}

TEST(EncodeOrderList, EmptyEntryEndsTheMeasuredList) {
    const WideString block = encodeOrderList({u"a", u"", u"b"});
    // The empty entry adds a lone NUL right after the one ending "a", which reads as the end of
    // the list. "b" lies behind it, out of reach of measuring and decoding.
    EXPECT_EQ(measureStringBlock(block.c_str()), 6u);  // a NUL NUL
    EXPECT_EQ(decodeOrderList(WideStringView(block.c_str(), 3)), PluginSeq{u"a"});
}

TEST(MeasureStringBlock, StopsAtTheFirstEmptyString) {
    // The length is passed because the text holds NULs; "zz" is there to be left uncounted.
    const WideString block(u"ab\0c\0\0zz\0\0", 10);
    EXPECT_EQ(measureStringBlock(block.c_str()), 12u);  // "ab\0c\0\0"
}

struct DecodeCase {
    const char* what;
    WideString stored;
    PluginSeq expected;
};

class DecodeOrderList : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeOrderList, ReadsNamesUpToTheFirstEmptyString) {
    EXPECT_EQ(decodeOrderList(GetParam().stored), GetParam().expected);
}

// Missing terminators are tolerated when decoding: "ab" without a NUL still yields one name, and
// no data yields an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeOrderList,
    ::testing::Values(DecodeCase{"two_names", WideString(u"a\0b\0\0", 5), {u"a", u"b"}},
                      DecodeCase{"duplicates_kept", WideString(u"a\0a\0\0", 5), {u"a", u"a"}},
                      DecodeCase{"data_after_end_ignored", WideString(u"a\0\0b\0\0", 6), {u"a"}},
                      DecodeCase{"single_nul", WideString(u"\0", 1), {}},
                      DecodeCase{"two_nuls", WideString(u"\0\0", 2), {}},
                      DecodeCase{"no_data", WideString(), {}},
                      DecodeCase{"unterminated_stays_inside", WideString(u"ab", 2), {u"ab"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(StoredOrderList, EncodeThenDecodeGivesTheListBack) {
    // Covers what a round trip could lose: order, a repeated name, a name without the prefix and a
    // surrogate pair.
    const PluginSeq seq{u"plugin.b", u"plugin.a", u"plugin.b", u"Other", u"plugin.\xD83D\xDE00"};
    EXPECT_EQ(decodeOrderList(encodeOrderList(seq)), seq);
}

}  // namespace
