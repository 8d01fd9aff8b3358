// The letter-case rule on the host, from the generated table. The Windows
// suite checks the same table against the platform and its registry.
#include <gtest/gtest.h>

#include "KeyNameCasePairs.h"
#include "core/KeyNameCase.h"

using namespace plugreg;
using namespace testreg;

namespace {

class SameKeyName : public ::testing::TestWithParam<KeyNameCasePair> {};

TEST_P(SameKeyName, JoinsOnlyWhatTheRegistryJoins) {
    const KeyNameCasePair& c = GetParam();
    EXPECT_EQ(sameKeyName(c.a, c.b), c.same);
    EXPECT_EQ(sameKeyName(c.b, c.a), c.same);
    EXPECT_EQ(upperCaseKeyName(c.a) == upperCaseKeyName(c.b), c.same);
    if (c.same) {
        EXPECT_EQ(KeyNameHash{}(c.a), KeyNameHash{}(c.b));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SameKeyName, ::testing::ValuesIn(kKeyNameCasePairs),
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
