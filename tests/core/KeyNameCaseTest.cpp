// The letter-case rule on the host, from the generated table. The Windows
// suite checks the same table against the platform and its registry.
#include <gtest/gtest.h>

#include "core/KeyNameCase.h"

using namespace plugreg;

namespace {

struct CasePair {
    const char* what;
    WideString a;
    WideString b;
    bool same;
};

class SameKeyName : public ::testing::TestWithParam<CasePair> {};

TEST_P(SameKeyName, JoinsOnlyWhatTheRegistryJoins) {
    const CasePair& c = GetParam();
    EXPECT_EQ(sameKeyName(c.a, c.b), c.same);
    EXPECT_EQ(sameKeyName(c.b, c.a), c.same);
    EXPECT_EQ(upperCaseKeyName(c.a) == upperCaseKeyName(c.b), c.same);
    if (c.same) {
        EXPECT_EQ(KeyNameHash{}(c.a), KeyNameHash{}(c.b));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameKeyName,
    ::testing::Values(CasePair{"identical", u"plugin.a", u"plugin.a", true},
                      CasePair{"ascii", u"plugin.Alpha.dll", u"PLUGIN.ALPHA.DLL", true},
                      CasePair{"e_acute", u"\u00C9", u"\u00E9", true},
                      CasePair{"y_diaeresis", u"\u00FF", u"\u0178", true},
                      CasePair{"cyrillic_zhe", u"\u0416", u"\u0436", true},
                      CasePair{"fullwidth_a", u"\uFF21", u"\uFF41", true},
                      CasePair{"final_sigma", u"\u03C3", u"\u03C2", false},
                      CasePair{"sharp_s", u"\u00DF", u"SS", false},
                      CasePair{"dotless_i", u"\u0131", u"I", false},
                      CasePair{"dotted_capital_i", u"\u0130", u"i", false},
                      CasePair{"kelvin_sign_is_not_k", u"\u212A", u"k", false},
                      CasePair{"division_sign", u"\u00F7", u"\u00D7", false},
                      CasePair{"surrogates_ordinal", u"\U00010428", u"\U00010400", false},
                      CasePair{"prefix", u"plugin.a", u"plugin.ab", false},
                      CasePair{"empty", u"", u"", true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(UpperCaseUnit, MapsEachUnitToOneThatMapsToItself) {
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        const CodeUnit upper = upperCaseUnit(static_cast<CodeUnit>(unit));
        ASSERT_EQ(upperCaseUnit(upper), upper) << std::hex << unit;
    }
    EXPECT_EQ(upperCaseUnit(u'a'), u'A');
    EXPECT_EQ(upperCaseUnit(u'A'), u'A');
    EXPECT_EQ(upperCaseUnit(u'\0'), u'\0');
    EXPECT_EQ(upperCaseUnit(0xD801), 0xD801);
}

}  // namespace
