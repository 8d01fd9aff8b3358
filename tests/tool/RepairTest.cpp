// plugreg repair: planted order lists, what repair says and writes, and that
// it never touches a key or a path.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/RawRegistry.h"

using namespace testreg;

namespace {

// An order list as stored: a REG_MULTI_SZ of names, or raw units of a type.
struct PlantedOrder {
    // Empty names and no names differ: {} plants a list without entries, nothing plants no value
    // at all.
    std::optional<std::vector<std::wstring>> names;  // nothing: no PluginsSeq, unless raw is set
    // REG_NONE stands for "no raw value", so a value of that very type cannot be planted this way.
    DWORD rawType = REG_NONE;
    std::wstring rawUnits;
};

// These three makers give the only combinations plant() tells apart, and keep the table readable.
PlantedOrder names(std::vector<std::wstring> list) { return PlantedOrder{std::move(list), REG_NONE, {}}; }
PlantedOrder absent() { return PlantedOrder{}; }
// The units are stored as given, with no NUL added, so a case can plant a list whose ending is
// wrong.
PlantedOrder raw(DWORD type, std::wstring units) { return PlantedOrder{std::nullopt, type, std::move(units)}; }

// Keys whose paths name an existing file of their own, the one registration
// would give each its key name, so that check finds nothing in them.
void plant(const std::vector<std::wstring>& keys, const PlantedOrder& order,
           const std::function<std::wstring(const std::wstring&)>& fileNamed) {
    for (const std::wstring& key : keys) {
        // The prefix is 7 letters long: "plugin.a.dll" gets a file named a.dll, while "Foreign"
        // has no prefix and keeps its whole name.
        addPluginKey(key, fileNamed(key.rfind(L"plugin.", 0) == 0 ? key.substr(7) : key));
    }
    // Creates the root even when there are no keys, so that a case with a stale list alone has a
    // place to keep it.
    createKey(kRoot);
    if (order.names) {
        writeOrder(*order.names);
    } else if (order.rawType != REG_NONE) {
        // The registry takes the size in bytes, while the string counts units.
        writeRaw(kRoot, L"PluginsSeq", order.rawType, order.rawUnits.data(),
                 static_cast<DWORD>(order.rawUnits.size() * sizeof(wchar_t)));
    }
}

// The tree without the order list: what repair must leave as it is.
RootSnapshot keysAndPaths() {
    // Only the copy loses PluginsSeq. It is the value repair rewrites, so it must not count as a
    // difference.
    RootSnapshot snapshot = snapshotRoot();
    snapshot[kRoot].erase(L"PluginsSeq");
    return snapshot;
}

// One planted state, what repair makes of it and what it says. The test runs each case three
// times: dry, for real, and once more.
struct RepairCase {
    const char* what;
    // In the order of planting, which need not be the order repair appends them in.
    std::vector<std::wstring> keys;
    PlantedOrder order;
    // The whole order list after the repair.
    std::vector<std::wstring> repaired;
    std::vector<std::string> lines;  // what repair prints, one line a change
    std::string leftOver = "";       // what it names at the end as not mended
};

class PlugregRepair : public Plugreg, public ::testing::WithParamInterface<RepairCase> {};

// Ends each line with a newline, the last one too; no lines give an empty text.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Turns the line of a repair into that of a dry run, so the table holds each line once. "dropped
// stale entry ..." becomes "would drop stale entry ...". Only the first word is looked at, and a
// line that starts with none of the five comes back unchanged, so a new kind of message needs a
// pair here.
std::string planned(std::string line) {
    for (const auto& [done, plan] : {std::pair<std::string, std::string>{"dropped", "would drop"},
                                     {"respelled", "would respell"}, {"appended", "would append"},
                                     {"rebuilt", "would rebuild"}, {"wrote", "would write"}}) {
        if (line.rfind(done, 0) == 0) return plan + line.substr(done.size());
    }
    return line;
}

TEST_P(PlugregRepair, RewritesTheOrderListOnlyAndOnce) {
    const RepairCase& c = GetParam();
    plant(c.keys, c.order, existingFiles());
    // Two snapshots for two promises: the dry run must leave the whole tree as it was, the repair
    // everything but the order list.
    const RootSnapshot before = snapshotRoot();
    const RootSnapshot keys = keysAndPaths();

    // A dry run says what a repair would do, and writes nothing.
    const ToolRun dryRun = runTool({L"repair", L"--dry-run"});
    EXPECT_EQ(dryRun.exitCode, 0u) << dryRun.err;
    std::vector<std::string> plannedLines;
    for (const std::string& line : c.lines) plannedLines.push_back(planned(line));
    // What cannot be mended comes after the note of the dry run, and is worded as in a real
    // repair.
    EXPECT_EQ(dryRun.out, joinedLines(plannedLines) + "dry run: nothing was written\n" + c.leftOver);
    EXPECT_EQ(snapshotRoot(), before);

    const ToolRun repair = runTool({L"repair"});
    EXPECT_EQ(repair.exitCode, 0u) << repair.err;
    EXPECT_EQ(repair.out, joinedLines(c.lines) + c.leftOver);
    EXPECT_EQ(repair.err, "");
    EXPECT_EQ(storedOrder(), c.repaired);
    // Checks the stored form as well as the names. The value must exist here even when the case
    // planted none.
    EXPECT_TRUE(readRaw(kRoot, L"PluginsSeq")->isValidOrderList());
    EXPECT_EQ(keysAndPaths(), keys);

    // Twice changes nothing the second time.
    const RootSnapshot repaired = snapshotRoot();
    const ToolRun again = runTool({L"repair"});
    EXPECT_EQ(again.exitCode, 0u);
    // The count is that of the keys, not of the planted entries, and a foreign subkey is counted
    // with them.
    EXPECT_EQ(again.out, "the order list is right: it names each of the " + std::to_string(c.keys.size()) +
                             " plugin keys once\n" + c.leftOver);
    EXPECT_EQ(snapshotRoot(), repaired);
}

// Expected lists are spelled with the keys' own names; an entry in other letters is written out in
// its case.
const std::wstring kA = L"plugin.a.dll", kB = L"plugin.b.dll", kC = L"plugin.c.dll";

// Positions of dropped and respelled entries count in the planted list, those of appended keys in
// the new one. In the last case {C, x, PLUGIN.A.DLL, C} loses entries 1 and 3 and becomes {C, a},
// so b is appended at 2. Keys are appended by code unit, hence "Z" before "a". A malformed list is
// not salvaged: the one that lacks its final NUL names b, yet the result starts with a.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregRepair,
    ::testing::Values(
        RepairCase{"stale_entry", {kA, kB}, names({kA, L"plugin.stale.dll", kB}), {kA, kB},
                   {"dropped stale entry \"plugin.stale.dll\" (position 1): no plugin key has that name"}},
        RepairCase{"repeated_entry", {kA, kB}, names({kB, kA, kB}), {kB, kA},
                   {"dropped repeated entry \"plugin.b.dll\" (position 2)"}},
        RepairCase{"repeated_in_another_case", {kA}, names({kA, L"PLUGIN.A.DLL"}), {kA},
                   {"dropped repeated entry \"PLUGIN.A.DLL\" (position 1)"}},
        RepairCase{"entry_in_another_case", {L"plugin.Alpha.dll", kB}, names({kB, L"PLUGIN.ALPHA.DLL"}),
                   {kB, L"plugin.Alpha.dll"},
                   {"respelled entry \"PLUGIN.ALPHA.DLL\" (position 1) as \"plugin.Alpha.dll\", the key's spelling"}},
        RepairCase{"keys_appended_in_code_unit_order", {kA, kB, kC, L"plugin.Z.dll"}, names({kC}),
                   {kC, L"plugin.Z.dll", kA, kB},
                   {"appended plugin key \"plugin.Z.dll\" at position 1: the order list did not name it",
                    "appended plugin key \"plugin.a.dll\" at position 2: the order list did not name it",
                    "appended plugin key \"plugin.b.dll\" at position 3: the order list did not name it"}},
        RepairCase{"absent_list", {kB, kA}, absent(), {kA, kB},
                   {"wrote the order list PluginsSeq, which was missing",
                    "appended plugin key \"plugin.a.dll\" at position 0: the order list did not name it",
                    "appended plugin key \"plugin.b.dll\" at position 1: the order list did not name it"}},
        RepairCase{"list_of_the_wrong_type", {kA}, raw(REG_SZ, std::wstring(L"plugin.a.dll\0", 13)), {kA},
                   {"rebuilt the order list PluginsSeq from the plugin keys: it is of type REG_SZ, not REG_MULTI_SZ",
                    "appended plugin key \"plugin.a.dll\" at position 0: the order list did not name it"}},
        RepairCase{"list_without_its_final_nul", {kA, kB}, raw(REG_MULTI_SZ, std::wstring(L"plugin.b.dll\0", 13)),
                   {kA, kB},
                   {"rebuilt the order list PluginsSeq from the plugin keys: it is malformed",
                    "appended plugin key \"plugin.a.dll\" at position 0: the order list did not name it",
                    "appended plugin key \"plugin.b.dll\" at position 1: the order list did not name it"}},
        RepairCase{"no_keys_and_a_stale_list", {}, names({L"plugin.gone.dll"}), {},
                   {"dropped stale entry \"plugin.gone.dll\" (position 0): no plugin key has that name"}},
        RepairCase{"foreign_subkey_is_named_as_registration_names_it", {kA, L"Foreign"}, names({kA}),
                   {kA, L"Foreign"},
                   {"appended plugin key \"Foreign\" at position 1: the order list did not name it"},
                   "not mended by repair: subkey \"Foreign\" lacks the \"plugin.\" prefix: no plugin path names it, "
                   "yet it is counted and a registration puts it into the order list [foreign-key]\n"
                   "Run 'plugreg check' for the whole diagnosis.\n"},
        RepairCase{"all_at_once", {kA, kB, kC}, names({kC, L"plugin.x.dll", L"PLUGIN.A.DLL", kC}), {kC, kA, kB},
                   {"dropped stale entry \"plugin.x.dll\" (position 1): no plugin key has that name",
                    "respelled entry \"PLUGIN.A.DLL\" (position 2) as \"plugin.a.dll\", the key's spelling",
                    "dropped repeated entry \"plugin.c.dll\" (position 3)",
                    "appended plugin key \"plugin.b.dll\" at position 2: the order list did not name it"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Plugreg, RepairOfARightListChangesNothing) {
    plant({kA, kB}, names({kB, kA}), existingFiles());
    // The comparison covers the order list too, so a rewrite that changes its content would fail
    // here.
    const RootSnapshot before = snapshotRoot();
    const ToolRun repair = runTool({L"repair"});
    EXPECT_EQ(repair.exitCode, 0u);
    EXPECT_EQ(repair.out, "the order list is right: it names each of the 2 plugin keys once\n");
    EXPECT_EQ(snapshotRoot(), before);
}

// Repair has nothing to work on here and counts that as success. It must not create the plugin
// list's key just by looking for it.
TEST_F(Plugreg, RepairWithoutAnyPluginListCreatesNothing) {
    const ToolRun repair = runTool({L"repair"});
    EXPECT_EQ(repair.exitCode, 0u);
    EXPECT_NE(repair.out.find("nothing to repair"), std::string::npos) << repair.out;
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh\\QuillDeskCare"));
}

TEST_F(Plugreg, RepairNamesWhatItCannotMendAndPointsAtCheck) {
    plant({kA}, names({kA, L"plugin.stale.dll"}), existingFiles());
    // The key exists, so it belongs in the order list, but its path is a number of 4 bytes. Repair
    // mends the list and must leave the path.
    writeRaw(underRoot(L"plugin.b.dll"), L"PluginPath", REG_DWORD, "\1\0\0\0", 4);
    const ToolRun repair = runTool({L"repair"});
    EXPECT_EQ(repair.exitCode, 0u) << repair.err;
    EXPECT_EQ(storedOrder(), (std::vector<std::wstring>{kA, kB}));
    EXPECT_NE(repair.out.find("not mended by repair: plugin key \"plugin.b.dll\": PluginPath is of type REG_DWORD"),
              std::string::npos)
        << repair.out;
    // Ties the code of the finding to the closing hint: the hint follows directly and names the
    // command that tells the rest.
    EXPECT_NE(repair.out.find("[path-type]\nRun 'plugreg check' for the whole diagnosis.\n"), std::string::npos)
        << repair.out;
    // The mended findings are not named again.
    EXPECT_EQ(repair.out.find("[stale-entry]"), std::string::npos) << repair.out;
}

TEST_F(Plugreg, RepairThatCannotWriteIsExitOneAndChangesNothing) {
    plant({kA}, names({L"plugin.stale.dll", kA}), existingFiles());
    const RootSnapshot before = snapshotRoot();
    {
        // Reading stays allowed, so repair gets as far as knowing what to write, and the write is
        // what fails.
        AccessRestriction readOnly(kRoot, KEY_READ);
        const ToolRun repair = runTool({L"repair"});
        EXPECT_EQ(repair.exitCode, 1u);
        EXPECT_NE(repair.err.find("could not be written"), std::string::npos) << repair.err;
        // Changes that were not written must not be reported as done, so standard output stays
        // empty.
        EXPECT_EQ(repair.out, "");
    }
    EXPECT_EQ(snapshotRoot(), before);
}

TEST_F(Plugreg, RepairedListIsWhatTheNextRegistrationWouldWrite) {
    // The same planted state mended twice: once by repair, once by registering
    // (and then removing) a plugin; both must agree.
    const auto plantState = [this] {
        // Both halves start from this one description, so a difference between them can only come
        // from the commands.
        plant({kA, kB, kC}, names({kC, L"plugin.gone.dll", L"PLUGIN.B.DLL", kC}), existingFiles());
    };
    plantState();
    ASSERT_EQ(runTool({L"repair"}).exitCode, 0u);
    const auto repaired = storedOrder();
    // From {C, gone, PLUGIN.B.DLL, C} the stale and the repeated entry go, b takes the spelling of
    // its key, and a, which was not listed, comes last. Stating it here keeps the test from
    // passing when both ways go wrong alike.
    EXPECT_EQ(repaired, (std::vector<std::wstring>{kC, kB, kA}));
    // Clears the repaired state, so that the registration below meets the damaged list again.
    deleteTree(L"Software\\Quillmarsh");
    plantState();
    // Registering zz.dll mends the list on the way. Removing it again takes out the one entry
    // repair would not have written, and the two lists can be compared.
    ASSERT_EQ(runTool({L"add", L"C:\\zz.dll"}).exitCode, 0u);
    ASSERT_EQ(runTool({L"remove", L"C:\\zz.dll"}).exitCode, 0u);
    EXPECT_EQ(storedOrder(), repaired);
}

}  // namespace

namespace {

// An order list of 64 MB, nearly all of it stale and repeated entries: repair
// and move each rewrite it, say its first 100 changes and count the rest.
TEST_F(Plugreg, RepairAndMoveOfA64MegabyteOrderListSayAHundredChangesAndCountTheRest) {
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
    addPluginKey(L"plugin.b.dll", L"C:\\b.dll");
    // The NULs are added one by one because a literal with a NUL inside would be cut off there.
    // The three names take 13, 13 and 14 units, 40 in all.
    const std::wstring triple = std::wstring(L"plugin.b.dll") + L'\0' + L"plugin.a.dll" + L'\0' + L"plugin.zz.dll" + L'\0';
    std::wstring block;
    while (block.size() * sizeof(wchar_t) < 64u * 1024 * 1024) block += triple;
    // The empty string that ends a REG_MULTI_SZ. Without it the list would count as malformed and
    // be rebuilt from the keys, and no entry would be dropped.
    block += L'\0';
    // The final NUL is taken off first, then each block of 40 units counts as three entries. 64 MB
    // hold 33,554,432 units, so 838,861 blocks are planted: 2,516,583 entries.
    const std::size_t entries = (block.size() - 1) / triple.size() * 3;
    struct Case {
        std::vector<std::wstring> command;
        std::vector<std::wstring> after;
        std::size_t changes;  // the lines the command's repair counts
        std::string last;     // its last line
    };
    // move says its own plugin's entries in one line of its own.
    const std::size_t aEntries = entries / 3;
    // Repair keeps the first b and the first a and drops the rest, so it makes two changes fewer
    // than there are entries. For move the entries of a fall under its own last line, and of the
    // others the first b stays: 2,516,583 - 838,861 - 1 = 1,677,721 changes.
    for (const Case& c : {Case{{L"repair"}, {L"plugin.b.dll", L"plugin.a.dll"}, entries - 2, ""},
                          Case{{L"move", L"a.dll", L"--to", L"0"}, {L"plugin.a.dll", L"plugin.b.dll"}, entries - aEntries - 1,
                               "moved plugin.a.dll from position 1 to position 0\n"}}) {
        // Planted anew for each command, since the one before has cut the list down to two
        // entries.
        writeRaw(kRoot, L"PluginsSeq", REG_MULTI_SZ, block.data(), static_cast<DWORD>(block.size() * sizeof(wchar_t)));
        const ToolRun run = runTool(c.command);
        const std::string what = utf8(c.command[0]);
        // Messages are cut to a few hundred characters, so a failure does not flood the log.
        EXPECT_EQ(run.exitCode, 0u) << what << ": " << run.err.substr(0, 500);
        EXPECT_EQ(storedOrder(), c.after) << what;
        // Entries 0 and 1 are the first b and a, so the first line said is about entry 2 for both
        // commands.
        EXPECT_EQ(run.out.rfind("dropped stale entry \"plugin.zz.dll\" (position 2): no plugin key has that name\n", 0), 0u)
            << what << ": " << run.out.substr(0, 500);
        const std::string count = "and " + [](std::size_t n) {
            std::string digits = std::to_string(n);
            // Sets a comma before each group of three digits, from the right. Repair's 2,516,581
            // changes less the 100 said leave "2516481": commas at 4 and then at 1 give
            // "2,516,481".
            for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
            return digits;
        }(c.changes - 100) + " more such changes of the order list\n";
        EXPECT_NE(run.out.find(count), std::string::npos) << what << ": " << run.out.substr(run.out.size() > 800 ? run.out.size() - 800 : 0);
        // In repair's output the hundredth change is that of entry 101, so a line about entry 1000
        // would mean that the limit was passed.
        EXPECT_EQ(run.out.find("(position 1000)"), std::string::npos) << what << ": the lines past the hundredth were said";
        // Repair has no last line of its own to check. For move the text must end with it, after
        // the count of the changes left unsaid.
        if (!c.last.empty()) {
            EXPECT_EQ(run.out.substr(run.out.size() - c.last.size()), c.last) << what;
        }
    }
}

}  // namespace
