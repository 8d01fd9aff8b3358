// Key names gathered from an enumeration, seen in code-unit order, each once.
#include <gtest/gtest.h>

#include "core/KeyNameBlock.h"

using namespace plugreg;

namespace {

TEST(KeyNameBlock, GivesTheNamesAscendingByCodeUnitEachOnce) {
    KeyNameBlock block;
    // As an enumeration may give them: the registry's order (case-blind), a
    // name met twice while keys were added, and an empty name, which no key has.
    for (const WideStringView name : {u"plugin.b.dll", u"Plugin.a.dll", u"plugin.B2.dll", u"plugin.b.dll", u"",
                                      u"plugin.\u00E9.dll", u"plugin.a.dll"}) {
        block.add(name);
    }
    const KeyNameViews expected{u"Plugin.a.dll", u"plugin.B2.dll", u"plugin.a.dll", u"plugin.b.dll",
                                u"plugin.\u00E9.dll"};
    EXPECT_EQ(block.ascending(), expected);
}

TEST(KeyNameBlock, EmptyBlockHasNoNames) { EXPECT_TRUE(KeyNameBlock().ascending().empty()); }

TEST(KeyNameBlock, AscendingKeysFindTheirSpellingAsTheSetDoes) {
    KeyNameBlock block;
    for (const WideStringView name : {u"plugin.Beta.dll", u"plugin.alpha.dll"}) block.add(name);
    const KeyNameViews keys = block.ascending();
    const PluginKeySet set{u"plugin.Beta.dll", u"plugin.alpha.dll"};
    for (const WideStringView name : {u"plugin.beta.dll", u"plugin.ALPHA.dll", u"plugin.Beta.dll", u"plugin.gamma.dll"}) {
        const std::optional<WideStringView> fromViews = storedKeySpelling(keys, name);
        const std::optional<WideString> fromSet = storedKeySpelling(set, name);
        ASSERT_EQ(fromViews.has_value(), fromSet.has_value()) << std::string(name.begin(), name.end());
        if (fromSet) {
            EXPECT_EQ(WideString(*fromViews), *fromSet);
        }
    }
}

}  // namespace
