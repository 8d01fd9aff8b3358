// The rebuild after a registration, the pruning after an unregistration, and
// the assembly of the listing.
#include <gtest/gtest.h>

#include "core/OrderRules.h"

using namespace plugreg;

namespace {

// The keys are those present after the registration, so they must hold the plugin's name in some
// letter case; without it the rebuild gives no list and the row fails.
struct RebuildCase {
    const char* what;
    PluginSeq stored;
    PluginKeySet keys;
    WideString name;
    // Counted in the list with the plugin's own entries taken out: moving b to 2 in a, b, e first
    // leaves a, e and then gives a, e, b. A negative index, or one past the end, puts the plugin
    // last.
    std::int32_t index;
    PluginSeq expected;
};

class RebuildOrderList : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(RebuildOrderList, NamesEveryKeyOnceWithThePluginAtItsIndex) {
    const RebuildCase& c = GetParam();
    const std::optional<PluginSeq> rebuilt = rebuildOrderList(c.stored, c.keys, c.name, c.index);
    // Has to stop the test here, because reading an empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(*rebuilt, c.expected);
}

// The first set serves rows that register d as a new key; the second serves rows that register b
// again, where the key is already in the stored list.
const PluginKeySet kABED{u"a", u"b", u"e", u"d"};
const PluginKeySet kABE{u"a", u"b", u"e"};

// Stale names and repeats go first, missing keys are appended in ascending order, and the plugin
// is put in last. With x, a, a, b stored and d wanted at 1, the others become a, b, e and the
// result a, d, b, e. In the code-unit row the surrogate 0xD83D sorts before 0xE000, although the
// code point it begins is the larger one.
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
        // Unsigned code units, not code points or signed numbers; a name before
        // any longer name that starts with it; capitals before small letters.
        RebuildCase{"missing_keys_by_unsigned_code_unit",
                    {},
                    {u"plugin.\xE000", u"plugin.\xD83D\xDE00", u"plugin.\x8000", u"plugin.\x7FFF", u"plugin.a.dll",
                     u"plugin.a", u"plugin.B", u"Other", u"plugin.n"},
                    u"plugin.n",
                    -1,
                    {u"Other", u"plugin.B", u"plugin.a", u"plugin.a.dll", u"plugin.\x7FFF", u"plugin.\x8000",
                     u"plugin.\xD83D\xDE00", u"plugin.\xE000", u"plugin.n"}},
        RebuildCase{"nothing_stored_new_alone", {}, {u"plugin.a"}, u"plugin.a", 5, {u"plugin.a"}},
        RebuildCase{"entry_in_other_case_keeps_its_place_in_the_keys_spelling", {u"plugin.B", u"plugin.a"},
                    {u"plugin.a", u"plugin.b", u"plugin.n"}, u"plugin.n", -1, {u"plugin.b", u"plugin.a", u"plugin.n"}},
        RebuildCase{"second_spelling_is_a_repeat", {u"plugin.a", u"plugin.A", u"plugin.b"},
                    {u"plugin.a", u"plugin.b", u"plugin.n"}, u"plugin.n", 1, {u"plugin.a", u"plugin.n", u"plugin.b"}},
        RebuildCase{"plugin_named_in_other_case_goes_at_index_in_keys_spelling", {u"plugin.Alpha.dll", u"plugin.b"},
                    {u"plugin.Alpha.dll", u"plugin.b"}, u"plugin.ALPHA.DLL", 5, {u"plugin.b", u"plugin.Alpha.dll"}},
        RebuildCase{"plugins_own_entries_in_any_case_give_way", {u"plugin.CASE.DLL", u"plugin.x", u"plugin.case.dll"},
                    {u"plugin.Case.dll", u"plugin.x"}, u"plugin.case.dll", 0, {u"plugin.Case.dll", u"plugin.x"}},
        RebuildCase{"beyond_ascii", {u"plugin.\u00E9\u0436\uFF41"}, {u"plugin.\u00C9\u0416\uFF21", u"plugin.n"}, u"plugin.n", 0,
                    {u"plugin.n", u"plugin.\u00C9\u0416\uFF21"}},
        RebuildCase{"names_the_registry_keeps_apart_stay_apart", {u"plugin.\u03C2", u"plugin.SS"},
                    {u"plugin.\u03C3", u"plugin.\u00DF", u"plugin.n"}, u"plugin.n", 0,
                    {u"plugin.n", u"plugin.\u00DF", u"plugin.\u03C3"}},
        RebuildCase{"own_repeats_removed", {u"d", u"a", u"d", u"d"}, {u"a", u"d"}, u"d", -1, {u"a", u"d"}}),
    [](const auto& info) { return std::string(info.param.what); });

// An absent result differs from an empty list: a caller can tell that the plugin has no key, and
// no list naming it is made.
TEST(RebuildOrderListRefusal, GivesNothingWhenNoKeyHasTheName) {
    EXPECT_FALSE(rebuildOrderList({u"a"}, {u"a", u"b"}, u"c", 0).has_value());
    // Names the registry keeps apart, though a plain case-folding would join them.
    EXPECT_FALSE(rebuildOrderList({}, {u"plugin.\u00DF"}, u"plugin.SS", 0).has_value());
    EXPECT_FALSE(rebuildOrderList({}, {u"plugin.\u0131"}, u"plugin.I", 0).has_value());
    EXPECT_FALSE(rebuildOrderList({}, {u"plugin.\u0130"}, u"plugin.i", 0).has_value());
}

// The answer is the key's own spelling, not the one asked for. Capital sigma finds the small
// sigma, while final sigma finds nothing, and a name one letter short shows that whole names are
// compared.
TEST(StoredKeySpelling, IsTheKeyTheRegistryWouldOpen) {
    const PluginKeySet keys{u"plugin.Alpha.dll", u"plugin.\u03C3"};
    EXPECT_EQ(storedKeySpelling(keys, u"plugin.Alpha.dll"), WideString(u"plugin.Alpha.dll"));
    EXPECT_EQ(storedKeySpelling(keys, u"PLUGIN.alpha.DLL"), WideString(u"plugin.Alpha.dll"));
    EXPECT_EQ(storedKeySpelling(keys, u"plugin.\u03A3"), WideString(u"plugin.\u03C3"));
    EXPECT_FALSE(storedKeySpelling(keys, u"plugin.\u03C2"));
    EXPECT_FALSE(storedKeySpelling(keys, u"plugin.Alpha.dl"));
}

// Needs neither a name nor an index, since a repair places no plugin; it only brings the stored
// list in line with the keys, and so has a result even when there are none.
struct RepairCase {
    const char* what;
    PluginSeq stored;
    PluginKeySet keys;
    PluginSeq expected;
};

class RepairOrderList : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairOrderList, NamesEveryKeyOnceAndASecondRepairChangesNothing) {
    const RepairCase& c = GetParam();
    const PluginSeq repaired = repairOrderList(c.stored, c.keys);
    EXPECT_EQ(repaired, c.expected);
    // Feeding the result back in shows that it is already settled: appended keys stay where the
    // first pass put them, and the order does not shift from one repair to the next.
    EXPECT_EQ(repairOrderList(repaired, c.keys), repaired);
}

// In the second row x has no key, and the later b and B name a key already listed, so b, a remain.
// In the third, c keeps its place and the missing keys follow by code unit, B (0x42) before a
// (0x61).
INSTANTIATE_TEST_SUITE_P(
    Table, RepairOrderList,
    ::testing::Values(RepairCase{"right_already", {u"b", u"a"}, {u"a", u"b"}, {u"b", u"a"}},
                      RepairCase{"stale_and_repeats_go", {u"x", u"b", u"b", u"a", u"B"}, {u"a", u"b"}, {u"b", u"a"}},
                      RepairCase{"missing_appended_ascending", {u"c"}, {u"a", u"B", u"c"}, {u"c", u"B", u"a"}},
                      RepairCase{"spelling_mended", {u"PLUGIN.A", u"plugin.b"}, {u"plugin.a", u"plugin.b"},
                                 {u"plugin.a", u"plugin.b"}},
                      RepairCase{"no_keys_no_entries", {u"a", u"b"}, {}, {}},
                      RepairCase{"nothing_stored", {}, {u"b", u"a"}, {u"a", u"b"}}),
    [](const auto& info) { return std::string(info.param.what); });

// Here the stored list already matches the keys, so the refusal comes from the name alone.
TEST(RebuildOrderListRefusalAscii, GivesNothingForAnotherName) {
    EXPECT_FALSE(rebuildOrderList({u"plugin.a"}, {u"plugin.a"}, u"plugin.b", 0).has_value());
}

// The list is edited in place, and the three calls build on one another. The first takes out four
// entries, the second finds no match and changes nothing, and the third removes the small sigma by
// its capital but leaves the final sigma.
TEST(DropFromOrderList, RemovesEveryEntryNamingTheKeyInAnyCaseAndKeepsTheOrder) {
    PluginSeq seq{u"a", u"b", u"a", u"c", u"A", u"a", u"\u03C3", u"\u03C2"};
    dropFromOrderList(seq, u"a");
    EXPECT_EQ(seq, (PluginSeq{u"b", u"c", u"\u03C3", u"\u03C2"}));
    dropFromOrderList(seq, u"zz");
    EXPECT_EQ(seq, (PluginSeq{u"b", u"c", u"\u03C3", u"\u03C2"}));
    dropFromOrderList(seq, u"\u03A3");
    EXPECT_EQ(seq, (PluginSeq{u"b", u"c", u"\u03C2"}));
}

TEST(AssembleListing, FollowsTheOrderListAndItsRepeats) {
    const PluginPathMap paths{{u"a", u"C:\\a.dll"}, {u"b", u"C:\\b.dll"}, {u"c", u"C:\\c.dll"}, {u"empty", u""}};
    // Seven entries give four paths: b, a, b and A are found, the last through a's key, while the
    // name without a path and the two spellings of the one with an empty path add nothing. Unlike
    // a rebuild, the listing keeps repeats.
    const PluginSeq order{u"b", u"a", u"b", u"missing", u"empty", u"A", u"EMPTY"};
    EXPECT_EQ(assembleListing(order, paths),
              (std::vector<WideString>{u"C:\\b.dll", u"C:\\a.dll", u"C:\\b.dll", u"C:\\a.dll"}));
    // Paths alone list nothing; a plugin appears only through an entry in the order list.
    EXPECT_TRUE(assembleListing({}, paths).empty());
}

}  // namespace
