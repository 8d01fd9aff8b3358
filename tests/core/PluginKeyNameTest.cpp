// The key name rule on the file-name part that the platform found.
#include <gtest/gtest.h>

#include "core/PluginKeyName.h"

using namespace plugreg;

namespace {

TEST(PluginKeyNameFromParts, PrefixesTheFileNameUnchanged) {
    EXPECT_EQ(pluginKeyNameFromParts(u"D:\\Tools\\Alpha.dll", u"Alpha.dll"), WideString(u"plugin.Alpha.dll"));
    EXPECT_EQ(pluginKeyNameFromParts(u"ALPHA.DLL", u"ALPHA.DLL"), WideString(u"plugin.ALPHA.DLL"));
}

TEST(PluginKeyNameFromParts, RefusesWhatNamesNoKey) {
    EXPECT_FALSE(pluginKeyNameFromParts(u"", u""));
    EXPECT_FALSE(pluginKeyNameFromParts(u"D:\\Tools\\", u"Tools\\"));
    EXPECT_FALSE(pluginKeyNameFromParts(u"D:/Tools/", u"Tools/"));
    EXPECT_FALSE(pluginKeyNameFromParts(u"D:\\x", u""));
}

TEST(KeyNameProblem, TellsWhyThereIsNoName) {
    EXPECT_EQ(keyNameProblem(u"", u""), KeyNameProblem::Empty);
    EXPECT_EQ(keyNameProblem(u"D:\\Tools\\", u"Tools\\"), KeyNameProblem::NamesFolder);
    EXPECT_EQ(keyNameProblem(u"D:/Tools/", u"Tools/"), KeyNameProblem::NamesFolder);
    const WideString tooLong(kMaxFileNameUnits + 1, u'x');
    EXPECT_EQ(keyNameProblem(tooLong, tooLong), KeyNameProblem::TooLong);
    EXPECT_EQ(keyNameProblem(u"D:\\a.dll", u"a.dll"), KeyNameProblem::None);
}

TEST(PluginKeyNameFromParts, HoldsToTheRegistrysLongestName) {
    const WideString longest(kMaxFileNameUnits, u'x');
    const WideString tooLong(kMaxFileNameUnits + 1, u'x');
    ASSERT_EQ(kMaxFileNameUnits, 248u);
    const auto name = pluginKeyNameFromParts(longest, longest);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->size(), 255u);
    EXPECT_FALSE(pluginKeyNameFromParts(tooLong, tooLong));
}

}  // namespace
