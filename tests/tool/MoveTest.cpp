// plugreg move: a registered plugin to another place by the registration's
// index rules, named in any of three ways and in any case, its path untouched.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/RawRegistry.h"

using namespace testreg;

namespace {

// The expected messages carry these exact spellings, so a case that names a plugin in other
// letters also shows that the answer uses the key's own spelling and not the one typed.
const std::wstring kA = L"plugin.Alpha.dll", kB = L"plugin.Beta.dll", kC = L"plugin.Gamma.dll";

// Plants the three keys whatever the order says. An order that leaves one out, such as {kA, kB},
// therefore makes Gamma a plugin that has a key but no position.
void plantThree(const std::vector<std::wstring>& order) {
    addPluginKey(kA, L"C:\\Plugins\\Alpha.dll");
    // A path with a variable in it: if a move expanded it and wrote it back, the comparison of
    // keysAndPaths() would show the change.
    addPluginKey(kB, L"%PLUGINS%\\Beta.dll");
    addPluginKey(kC, L"D:\\Gamma.dll");
    writeOrder(order);
}

// The keys with their values: what move must leave as it is.
RootSnapshot keysAndPaths() {
    // The snapshot is a copy, so taking PluginsSeq out of it leaves the registry alone. That value
    // is the one a move may change; the rest under kRoot stays in the comparison.
    RootSnapshot snapshot = snapshotRoot();
    snapshot[kRoot].erase(L"PluginsSeq");
    return snapshot;
}

// One planted list, one command and its whole effect. Both suites of this file that move a plugin
// with success share it.
struct MoveCase {
    const char* what;
    std::vector<std::wstring> order;  // planted
    // Passed to the tool as it stands: a key name, a file name or a whole path.
    std::wstring plugin;
    std::wstring to;
    // The complete order list after the run, with its mended entries, not just the place of the
    // moved plugin.
    std::vector<std::wstring> moved;
    // Compared with the whole of standard output, so an extra or missing line fails the case.
    const char* out;
};

class PlugregMove : public Plugreg, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PlugregMove, PlacesThePluginAndKeepsItsPath) {
    const MoveCase& c = GetParam();
    plantThree(c.order);
    // Taken after planting and before the run, so that a difference found below can come from the
    // move alone.
    const RootSnapshot keys = keysAndPaths();
    const ToolRun run = runTool({L"move", c.plugin, L"--to", c.to});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(storedOrder(), c.moved);
    EXPECT_EQ(keysAndPaths(), keys);
}

// The target index counts in the list without the moved plugin. Gamma to 1 in {A, B, C}: {A, B}
// remains, and inserting at 1 gives {A, C, B}. Alpha to 2 leaves {B, C} and goes to its end. In
// the mending case {B, stale, ALPHA, B} first becomes {B, A}, then Gamma at 0 gives {C, B, A}; the
// positions in the mending lines are those of the planted list.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregMove,
    ::testing::Values(
        MoveCase{"by_key_name", {kA, kB, kC}, L"plugin.Gamma.dll", L"0", {kC, kA, kB},
                 "moved plugin.Gamma.dll from position 2 to position 0\n"},
        MoveCase{"by_file_name_in_another_case", {kA, kB, kC}, L"GAMMA.DLL", L"0", {kC, kA, kB},
                 "moved plugin.Gamma.dll from position 2 to position 0\n"},
        MoveCase{"by_path_in_another_case", {kA, kB, kC}, L"X:\\any\\where\\gamma.DLL", L"1", {kA, kC, kB},
                 "moved plugin.Gamma.dll from position 2 to position 1\n"},
        MoveCase{"by_key_name_in_another_case", {kA, kB, kC}, L"PLUGIN.alpha.DLL", L"2", {kB, kC, kA},
                 "moved plugin.Alpha.dll from position 0 to position 2\n"},
        MoveCase{"negative_is_last", {kA, kB, kC}, L"Alpha.dll", L"-1", {kB, kC, kA},
                 "moved plugin.Alpha.dll from position 0 to position 2\n"},
        MoveCase{"minus_zero_is_first_not_last", {kA, kB, kC}, L"Gamma.dll", L"-0", {kC, kA, kB},
                 "moved plugin.Gamma.dll from position 2 to position 0\n"},
        MoveCase{"past_the_end_is_last", {kA, kB, kC}, L"Alpha.dll", L"99", {kB, kC, kA},
                 "moved plugin.Alpha.dll from position 0 to position 2\n"},
        MoveCase{"decimal_with_a_leading_zero", {kA, kB, kC}, L"Alpha.dll", L"01", {kB, kA, kC},
                 "moved plugin.Alpha.dll from position 0 to position 1\n"},
        MoveCase{"where_it_stands", {kA, kB, kC}, L"Beta.dll", L"1", {kA, kB, kC},
                 "plugin.Beta.dll stays at position 1: nothing to change\n"},
        MoveCase{"unlisted_plugin", {kA, kB}, L"Gamma.dll", L"0", {kC, kA, kB},
                 "moved plugin.Gamma.dll from no position (it is not listed) to position 0\n"},
        MoveCase{"mends_the_rest_as_registration_does", {kB, L"plugin.stale.dll", L"PLUGIN.ALPHA.DLL", kB},
                 L"Gamma.dll", L"0", {kC, kB, kA},
                 "dropped stale entry \"plugin.stale.dll\" (position 1): no plugin key has that name\n"
                 "respelled entry \"PLUGIN.ALPHA.DLL\" (position 2) as \"plugin.Alpha.dll\", the key's spelling\n"
                 "dropped repeated entry \"plugin.Beta.dll\" (position 3)\n"
                 "moved plugin.Gamma.dll from no position (it is not listed) to position 0\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// Entries that list nothing (keys without a usable path) do not count:
// --to N is line N of `plugreg list`, and the positions said are its lines.
const std::wstring kHidden = L"plugin.Hidden.dll", kEmpty = L"plugin.Empty.dll";

// A suite of its own because its body plants two more keys, which would change the results of the
// table above.
class PlugregMoveOverHiddenEntries : public Plugreg, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PlugregMoveOverHiddenEntries, TakesAndSaysLinesOfTheListing) {
    const MoveCase& c = GetParam();
    plantThree(c.order);
    // A key without a PluginPath value, and below one whose path is empty. Both are real keys, so
    // their entries are not stale and must survive the move, though the listing shows no line for
    // them.
    createKey(underRoot(kHidden));
    writeString(underRoot(kEmpty), L"PluginPath", L"");
    const ToolRun run = runTool({L"move", c.plugin, L"--to", c.to});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(storedOrder(), c.moved);
    // The line said is the one that shows the plugin.
    const std::string shown = run.out.substr(run.out.rfind("position ") + 9);
    // The listing is asked for after the move, so it shows the new order. The number comes from
    // the last "position " in the output, which is the target in "from position 2 to position 0".
    std::istringstream listed(runTool({L"list"}).out);
    std::string line;
    // Positions count from zero, so position N takes N + 1 reads. std::stoul stops at the first
    // character that is no digit, which lets "1: nothing to change" give 1.
    for (std::size_t i = 0; i <= std::stoul(shown); ++i) std::getline(listed, line);
    // The listing prints stored paths, with %PLUGINS% unexpanded. The plugin is compared letter by
    // letter here, and a name that is neither Beta.dll nor Gamma.dll counts as Alpha, so new cases
    // must keep to these spellings.
    EXPECT_EQ(line, c.plugin == L"Beta.dll" ? "%PLUGINS%\\Beta.dll" : c.plugin == L"Gamma.dll" ? "D:\\Gamma.dll" : "C:\\Plugins\\Alpha.dll");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlugregMoveOverHiddenEntries,
    ::testing::Values(
        MoveCase{"where_it_stands_after_a_hidden_first_entry", {kHidden, kA, kB, kEmpty, kC}, L"Beta.dll", L"1",
                 {kHidden, kA, kB, kEmpty, kC}, "plugin.Beta.dll stays at position 1: nothing to change\n"},
        MoveCase{"to_the_first_line_past_a_hidden_entry", {kHidden, kA, kB, kC, kEmpty}, L"Gamma.dll", L"0",
                 {kHidden, kC, kA, kB, kEmpty}, "moved plugin.Gamma.dll from position 2 to position 0\n"},
        MoveCase{"to_a_middle_line_over_hidden_entries", {kA, kHidden, kEmpty, kB, kC}, L"Alpha.dll", L"1",
                 {kHidden, kEmpty, kB, kA, kC}, "moved plugin.Alpha.dll from position 0 to position 1\n"},
        MoveCase{"to_the_last_line", {kA, kB, kHidden, kC, kEmpty}, L"Alpha.dll", L"2",
                 {kB, kHidden, kC, kA, kEmpty}, "moved plugin.Alpha.dll from position 0 to position 2\n"},
        MoveCase{"past_the_last_line", {kA, kB, kHidden, kC, kEmpty}, L"Alpha.dll", L"5",
                 {kB, kHidden, kC, kEmpty, kA}, "moved plugin.Alpha.dll from position 0 to position 2\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// The keys alone give {A, B, C}, and moving Gamma to 0 then gives {C, A, B}. Nothing of the
// unreadable value is used.
TEST_F(Plugreg, MoveWithAnUnreadableOrderListRebuildsItFromTheKeys) {
    plantThree({});
    // The length 16 is 15 letters and the NUL; without it the constructor would stop before the
    // NUL.
    const std::wstring wrongType(L"plugin.Beta.dll\0", 16);
    writeRaw(kRoot, L"PluginsSeq", REG_SZ, wrongType.data(), static_cast<DWORD>(wrongType.size() * 2));
    const ToolRun run = runTool({L"move", L"Gamma.dll", L"--to", L"0"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(storedOrder(), (std::vector<std::wstring>{kC, kA, kB}));
    EXPECT_NE(run.out.find("rebuilt the order list PluginsSeq from the plugin keys"), std::string::npos) << run.out;
}

// A plugin name that matches no key, with or without a plugin list in the registry.
struct MissingCase {
    const char* what;
    bool plant;
    std::wstring plugin;
};

class PlugregMoveMissing : public Plugreg, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(PlugregMoveMissing, IsExitOneAndWritesNothing) {
    if (GetParam().plant) plantThree({kA, kB, kC});
    const RootSnapshot before = snapshotRoot();
    const ToolRun run = runTool({L"move", GetParam().plugin, L"--to", L"0"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no plugin key has that name"), std::string::npos) << run.err;
    // Not even a mended or rewritten order list may be left by a move that finds no plugin.
    EXPECT_EQ(snapshotRoot(), before);
    if (!GetParam().plant) {
        // With nothing planted, a failed move must not leave an empty key behind either.
        EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PlugregMoveMissing,
                         ::testing::Values(MissingCase{"unknown_file_name", true, L"Delta.dll"},
                                           MissingCase{"unknown_key_name", true, L"plugin.Delta.dll"},
                                           MissingCase{"unknown_path", true, L"C:\\Plugins\\Delta.dll"},
                                           MissingCase{"stale_entry_is_no_key", true, L"plugin.stale.dll"},
                                           MissingCase{"without_any_plugin_list", false, L"Alpha.dll"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Plugreg, MoveThatCannotWriteIsExitOne) {
    plantThree({kA, kB, kC});
    const RootSnapshot before = snapshotRoot();
    {
        // KEY_READ still lets the tool find the plugin and work out the move, so what fails is the
        // write. The inner block ends the restriction before the tree is compared.
        AccessRestriction readOnly(kRoot, KEY_READ);
        const ToolRun run = runTool({L"move", L"Gamma.dll", L"--to", L"0"});
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_NE(run.err.find("could not be written"), std::string::npos) << run.err;
    }
    EXPECT_EQ(snapshotRoot(), before);
}

}  // namespace
