// The rebuild after a registration, the pruning after an unregistration, and
// the assembly of the listing.
#include <gtest/gtest.h>

#include "core/OrderRules.h"

using namespace plugreg;

namespace {

struct RebuildCase {
    const char* what;
    PluginSeq stored;
    PluginKeySet keys;
    WideString name;
    std::int32_t index;
    PluginSeq expected;
};

class RebuildOrderList : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(RebuildOrderList, NamesEveryKeyOnceWithThePluginAtItsIndex) {
    const RebuildCase& c = GetParam();
    const std::optional<PluginSeq> rebuilt = rebuildOrderList(c.stored, c.keys, c.name, c.index);
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(*rebuilt, c.expected);
}

const PluginKeySet kABED{u"a", u"b", u"e", u"d"};
const PluginKeySet kABE{u"a", u"b", u"e"};

INSTANTIATE_TEST_SUITE_P(
    Table, RebuildOrderList,
    ::testing::Values(
        RebuildCase{"new_at_0", {u"a", u"b", u"e"}, kABED, u"d", 0, {u"d", u"a", u"b", u"e"}},
        RebuildCase{"new_at_1", {u"a", u"b", u"e"}, kABED, u"d", 1, {u"a", u"d", u"b", u"e"}},
        RebuildCase{"new_at_end_index", {u"a", u"b", u"e"}, kABED, u"d", 3, {u"a", u"b", u"e", u"d"}},
        RebuildCase{"new_at_99", {u"a", u"b", u"e"}, kABED, u"d", 99, {u"a", u"b", u"e", u"d"}},
        RebuildCase{"new_at_minus_1", {u"a", u"b", u"e"}, kABED, u"d", -1, {u"a", u"b", u"e", u"d"}},
        RebuildCase{"new_at_int_min", {u"a", u"b", u"e"}, kABED, u"d", INT32_MIN, {u"a", u"b", u"e", u"d"}},
        RebuildCase{"new_at_int_max", {u"a", u"b", u"e"}, kABED, u"d", INT32_MAX, {u"a", u"b", u"e", u"d"}},
        RebuildCase{"again_at_0", {u"a", u"b", u"e"}, kABE, u"b", 0, {u"b", u"a", u"e"}},
        RebuildCase{"again_at_1", {u"a", u"b", u"e"}, kABE, u"b", 1, {u"a", u"b", u"e"}},
        RebuildCase{"again_at_2_counted_without_itself", {u"a", u"b", u"e"}, kABE, u"b", 2, {u"a", u"e", u"b"}},
        RebuildCase{"stale_and_repeat_dropped_missing_added", {u"x", u"a", u"a", u"b"}, kABED, u"d", 1,
                    {u"a", u"d", u"b", u"e"}},
        RebuildCase{"missing_keys_in_code_unit_order", {}, {u"plugin.beta.dll", u"plugin.Gamma.dll", u"plugin.n"},
                    u"plugin.n", 0, {u"plugin.n", u"plugin.Gamma.dll", u"plugin.beta.dll"}},
        RebuildCase{"nothing_stored_new_alone", {}, {u"plugin.a"}, u"plugin.a", 5, {u"plugin.a"}},
        RebuildCase{"case_different_entry_is_stale", {u"plugin.A", u"plugin.b"}, {u"plugin.a", u"plugin.b"},
                    u"plugin.b", 0, {u"plugin.b", u"plugin.a"}},
        RebuildCase{"own_repeats_removed", {u"d", u"a", u"d", u"d"}, {u"a", u"d"}, u"d", -1, {u"a", u"d"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RebuildOrderListRefusal, GivesNothingWhenNoKeyHasTheName) {
    EXPECT_FALSE(rebuildOrderList({u"a"}, {u"a", u"b"}, u"c", 0).has_value());
    // Letter case counts: the registry may match plugin.A to plugin.a, this rule does not.
    EXPECT_FALSE(rebuildOrderList({u"plugin.a"}, {u"plugin.a"}, u"plugin.A", 0).has_value());
}

TEST(DropFromOrderList, RemovesEveryEqualEntryAndKeepsTheOrder) {
    PluginSeq seq{u"a", u"b", u"a", u"c", u"A", u"a"};
    dropFromOrderList(seq, u"a");
    EXPECT_EQ(seq, (PluginSeq{u"b", u"c", u"A"}));
    dropFromOrderList(seq, u"zz");
    EXPECT_EQ(seq, (PluginSeq{u"b", u"c", u"A"}));
}

TEST(AssembleListing, FollowsTheOrderListAndItsRepeats) {
    const PluginPathMap paths{{u"a", u"C:\\a.dll"}, {u"b", u"C:\\b.dll"}, {u"c", u"C:\\c.dll"}, {u"empty", u""}};
    const PluginSeq order{u"b", u"a", u"b", u"missing", u"empty", u"A"};
    EXPECT_EQ(assembleListing(order, paths),
              (std::vector<WideString>{u"C:\\b.dll", u"C:\\a.dll", u"C:\\b.dll"}));
    EXPECT_TRUE(assembleListing({}, paths).empty());
}

}  // namespace
