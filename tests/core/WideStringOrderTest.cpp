// The order of key names: code units as unsigned 16-bit numbers, case-sensitive.
#include <gtest/gtest.h>

#include "core/PluginCollections.h"

using namespace plugreg;

namespace {

struct OrderCase {
    const char* what;
    WideString lower;
    WideString higher;
};

class WideStringOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(WideStringOrder, SortsLowerFirstAndTellsThemApart) {
    const OrderCase& c = GetParam();
    EXPECT_LT(c.lower, c.higher);
    EXPECT_FALSE(c.higher < c.lower);
    EXPECT_NE(c.lower, c.higher);
    // The higher name is listed first, so finding the lower one at the front shows that the set
    // sorted them.
    PluginKeySet set{c.higher, c.lower};
    // Two elements must remain; a comparison that took the names for equivalent would drop one.
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(*set.begin(), c.lower);
}

// Each row defeats a tempting other order. 'G' is 0x47 and 'b' is 0x62, so ignoring case would
// swap them. The surrogate 0xD83D is below 0xE000, although its code point U+1F600 is above. As a
// signed number 0x8000 would be negative and sort first.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideStringOrder,
    ::testing::Values(
        OrderCase{"capital before small", u"plugin.Gamma.dll", u"plugin.beta.dll"},
        OrderCase{"prefix before longer", u"plugin.a", u"plugin.a.dll"},
        OrderCase{"surrogate before E000-FFFF", u"plugin.\xD83D\xDE00", u"plugin.\xE000"},
        OrderCase{"unsigned, not signed units", u"plugin.\x7FFF", u"plugin.\x8000"},
        OrderCase{"empty before anything", u"", u"\x0001"},
        OrderCase{"prefix-less name before plugin.", u"Other", u"plugin.Gamma.dll"}),
    [](const ::testing::TestParamInfo<OrderCase>& info) {
        std::string name = info.param.what;
        // Test names may not hold spaces or punctuation: "capital before small" becomes
        // "capital_before_small".
        for (char& ch : name) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(WideStringEquality, NeedsSameLengthAndUnits) {
    EXPECT_EQ(WideString(u"plugin.A"), WideString(u"plugin.A"));
    EXPECT_NE(WideString(u"plugin.A"), WideString(u"plugin.a"));
    // The length 9 keeps the trailing NUL, which makes the two strings differ even though they
    // look alike as C strings.
    EXPECT_NE(WideString(u"plugin.A"), WideString(u"plugin.A\0", 9));
}

TEST(PluginKeySetOrder, MatchesTheDocumentedExample) {
    // The name given twice is kept once, so four entries become three.
    PluginKeySet set{u"plugin.beta.dll", u"plugin.Gamma.dll", u"Other", u"plugin.Gamma.dll"};
    const std::vector<WideString> ordered(set.begin(), set.end());
    EXPECT_EQ(ordered, (std::vector<WideString>{u"Other", u"plugin.Gamma.dll", u"plugin.beta.dll"}));
}

}  // namespace
