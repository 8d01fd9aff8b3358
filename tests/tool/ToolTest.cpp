// plugreg.exe end to end: list, count, add, remove and check, with their exit
// statuses, output and messages, against the private Wine prefix's registry.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PluginRegistryVersion.h"
#include "ToolRun.h"
#include "support/RawRegistry.h"

using namespace testreg;

namespace {

// Both options exit 0 and print to stdout. The version line is compared whole, so any extra text
// on stdout fails the test, while the help text is only searched for its command lines.
TEST_F(Plugreg, HelpAndVersion) {
    const ToolRun help = runTool({L"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    // Each command on a line of its own, as the list of commands shows it,
    // not merely a word of the description above it.
    for (const char* command : {"list", "count", "add", "remove", "check"}) {
        // The pattern holds the line break, the two-space indent and the space after the name. For
        // "list" it is "\n  list ", which a word such as "listed" inside a sentence cannot match.
        EXPECT_NE(help.out.find("\n  " + std::string(command) + " "), std::string::npos) << command << "\n" << help.out;
    }
    const ToolRun version = runTool({L"--version"});
    EXPECT_EQ(version.exitCode, 0u);
    // The expected version comes from the same macro header, so a new version number needs no
    // change here.
    EXPECT_EQ(version.out, std::string("plugreg ") + PLUGREG_VERSION_STRING + "\n");
}

// A command line and a part of the sentence it must give on stderr.
struct MessageCase {
    // Becomes the last part of the test's name through the lambda at the end of the table.
    // GoogleTest needs it to be unique within a table and made of letters, digits and underscores
    // only.
    const char* what;
    std::vector<std::wstring> arguments;
    // Searched for as a substring of stderr, so the wording around it may change without breaking
    // the case.
    const char* inMessage;
};

// A fixture of its own, though PlugregFailure uses the same case type: GoogleTest runs every
// TEST_P of a suite with every row of its tables, so rows for exit status 2 and rows for exit
// status 1 must not share one suite.
class PlugregUsage : public Plugreg, public ::testing::WithParamInterface<MessageCase> {};

// Exit status 2 is for a command line that cannot be understood, as against 1 for a well-formed
// command that fails. Stdout must stay empty, so a script that reads the output gets no message
// text mixed into its data.
TEST_P(PlugregUsage, IsExitTwoWithASentenceOnStderr) {
    const ToolRun run = runTool(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find(GetParam().inMessage), std::string::npos) << run.err;
    // Looks at the topmost key of the tree rather than at the plugin root, so even a partly
    // created path is noticed.
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

// Each row has a single fault, so the sentence can have only one cause. "at_not_a_number", for
// instance, gives a usable path after the bad number, and the missing-operand rows give the bare
// command.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregUsage,
    ::testing::Values(MessageCase{"no_command", {}, "a command is needed"},
                      MessageCase{"unknown_command", {L"frob"}, "unknown command 'frob'"},
                      MessageCase{"unknown_option", {L"list", L"--bogus"}, "--bogus"},
                      MessageCase{"at_not_a_number", {L"add", L"--at", L"two", L"C:\\a.dll"}, "--at"},
                      MessageCase{"add_without_path", {L"add"}, "'add' needs PATH"},
                      MessageCase{"remove_without_plugin", {L"remove"}, "'remove' needs PLUGIN"}),
    [](const auto& info) { return std::string(info.param.what); });

// Each step is a separate run of the tool, so what one run leaves for the next has to come from
// the registry. Alpha gets position 0 and Gamma position 1; adding Beta with --at 1 then puts it
// between them and moves Gamma to position 2.
TEST_F(Plugreg, AddListCountRemoveEndToEnd) {
    // ASSERT rather than EXPECT: the positions and listings below mean nothing unless both
    // registrations succeeded.
    ASSERT_EQ(runTool({L"add", L"D:\\Plugins\\Alpha.dll"}).exitCode, 0u);
    ASSERT_EQ(runTool({L"add", L"D:\\Plugins\\Gamma.dll"}).exitCode, 0u);
    const ToolRun front = runTool({L"add", L"--at", L"1", L"D:\\Plugins\\Beta.dll"});
    EXPECT_EQ(front.exitCode, 0u);
    EXPECT_EQ(front.out, "added plugin.Beta.dll at position 1\n");

    const ToolRun list = runTool({L"list"});
    EXPECT_EQ(list.exitCode, 0u);
    EXPECT_EQ(list.out, "D:\\Plugins\\Alpha.dll\nD:\\Plugins\\Beta.dll\nD:\\Plugins\\Gamma.dll\n");
    EXPECT_EQ(runTool({L"count"}).out, "3\n");

    // Compared as parsed JSON, so spacing and escaping may vary, but the order of the array still
    // counts.
    const ToolRun json = runTool({L"list", L"--json"});
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json({"D:\\Plugins\\Alpha.dll", "D:\\Plugins\\Beta.dll", "D:\\Plugins\\Gamma.dll"}));

    // The folder is deliberately not the one registered. A plugin is found by its file name alone,
    // so X:\elsewhere\Beta.dll removes the plugin that was added from D:\Plugins.
    const ToolRun removed = runTool({L"remove", L"X:\\elsewhere\\Beta.dll"});
    EXPECT_EQ(removed.exitCode, 0u);
    EXPECT_EQ(removed.out, "removed plugin.Beta.dll\n");
    EXPECT_EQ(runTool({L"list"}).out, "D:\\Plugins\\Alpha.dll\nD:\\Plugins\\Gamma.dll\n");
    EXPECT_EQ(runTool({L"remove", L"D:\\Plugins\\Beta.dll"}).out, "plugin.Beta.dll was not registered\n");
}

// The path mixes Cyrillic, a Greek letter and a character beyond U+FFFF, which takes two UTF-16
// units in a Windows wide string and four bytes in UTF-8. Converting unit by unit, or through an
// ANSI code page, would damage at least one of them.
TEST_F(Plugreg, NonAsciiPathsReachAPipeAsUtf8) {
    const std::wstring path = L"D:\\\u041f\u043b\u0430\u0433\u0438\u043d\u044b\\\u03b1\U0001F600.dll";
    ASSERT_EQ(runTool({L"add", path}).exitCode, 0u);
    // The stored key name is checked before the output, so a failure shows whether the characters
    // were lost on the way in or on the way out.
    EXPECT_EQ(subKeys(kRoot), std::vector<std::wstring>{L"plugin.\u03b1\U0001F600.dll"});
    EXPECT_EQ(runTool({L"list"}).out, utf8(path) + "\n");
}

// A missing tree counts as an empty one, not as an error. The JSON form must still be a valid
// document, hence "[]" rather than no output.
TEST_F(Plugreg, EmptyListAndZeroCountWithoutAnyRegistration) {
    EXPECT_EQ(runTool({L"list"}).exitCode, 0u);
    EXPECT_EQ(runTool({L"list", L"--json"}).out, "[]\n");
    EXPECT_EQ(runTool({L"count"}).out, "0\n");
    const ToolRun check = runTool({L"check"});
    EXPECT_EQ(check.exitCode, 0u);
    EXPECT_NE(check.out.find("no plugins are registered"), std::string::npos);
}

// Holds the well-formed commands that are refused when they run, with exit status 1; see
// PlugregUsage for why the two suites are separate.
class PlugregFailure : public Plugreg, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(PlugregFailure, IsExitOneAndSaysWhy) {
    const ToolRun run = runTool(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find(GetParam().inMessage), std::string::npos) << run.err;
    // A refused name must be caught before any key is created, since a check after that point
    // would leave an empty tree behind.
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

// The length limit is tested one past its edge: 249 characters are refused, as "plugin." adds 7
// and a registry key name holds at most 255, which leaves 248. In the control character row the
// escape \x01 ends before "p" because that is no hexadecimal digit. The device rows show that
// letter case and an extension make no difference: "nul.dll" and "Com9.Dll" are refused like
// "CON".
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregFailure,
    ::testing::Values(
        MessageCase{"add_folder", {L"add", L"D:\\Plugins\\"}, "names a folder"},
        MessageCase{"add_empty", {L"add", L""}, "the path is empty"},
        MessageCase{"add_name_too_long", {L"add", L"D:\\" + std::wstring(249, L'n')}, "at most 248"},
        MessageCase{"remove_folder", {L"remove", L"D:/Plugins/"}, "names a folder"},
        // Names that no Windows file has: registration refuses them, and says why.
        MessageCase{"add_dot_dot", {L"add", L"D:\\Plugins\\.."}, "is \".\" or \"..\""},
        MessageCase{"add_dot", {L"add", L"D:\\Plugins\\."}, "is \".\" or \"..\""},
        MessageCase{"add_trailing_dot", {L"add", L"D:\\Plugins\\Alpha.dll."}, "ends in a space or a dot"},
        MessageCase{"add_trailing_space", {L"add", L"D:\\Plugins\\Alpha.dll "}, "ends in a space or a dot"},
        MessageCase{"add_forbidden_pipe", {L"add", L"D:\\Plugins\\Al|pha.dll"}, "Windows forbids in file names"},
        MessageCase{"add_forbidden_star", {L"add", L"D:\\Plugins\\Al*pha.dll"}, "Windows forbids in file names"},
        MessageCase{"add_forbidden_quote", {L"add", L"D:\\Plugins\\Al\"pha.dll"}, "Windows forbids in file names"},
        MessageCase{"add_control", {L"add", L"D:\\Plugins\\Al\x01pha.dll"}, "a control character"},
        MessageCase{"add_device_con", {L"add", L"C:\\x\\CON"}, "the file name \"CON\" is a device name"},
        MessageCase{"add_device_nul_with_an_extension", {L"add", L"C:\\x\\nul.dll"}, "\"nul.dll\" is a device name"},
        MessageCase{"add_device_com9", {L"add", L"C:\\x\\Com9.Dll"}, "\"Com9.Dll\" is a device name"},
        MessageCase{"add_device_lpt1", {L"add", L"C:\\x\\LPT1.txt"}, "\"LPT1.txt\" is a device name"}),
    [](const auto& info) { return std::string(info.param.what); });

// The new path has the same file name as the planted key, so add has to write to that existing key
// instead of creating one.
TEST_F(Plugreg, AddToAKeyThatRefusesWritingFails) {
    addPluginKey(L"plugin.locked.dll", L"C:\\locked.dll");
    // Made after the key is planted, as the planting itself needs write access. The object has to
    // outlive the run of the tool below.
    AccessRestriction readOnly(underRoot(L"plugin.locked.dll"), KEY_READ);
    const ToolRun run = runTool({L"add", L"C:\\new\\locked.dll"});
    EXPECT_EQ(run.exitCode, 1u);
    // The searched text stops before the closing bracket, so the message may say more after
    // "Access denied".
    EXPECT_NE(run.err.find("cannot be written (Access denied"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was changed"), std::string::npos) << run.err;
}

TEST_F(Plugreg, AddOnlySpacesIsRefusedInWords) {
    // The file name is what follows the last backslash, here three spaces.
    const ToolRun run = runTool({L"add", L"D:\\Plugins\\   "});
    EXPECT_EQ(run.exitCode, 1u);
    // Only spaces also ends in a space: the more telling sentence is given.
    EXPECT_NE(run.err.find("the file name \"   \" is only spaces"), std::string::npos) << run.err;
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

// What `add` reports: the key's stored spelling, and the line of `plugreg list`
// that shows the plugin, counted from 0.
struct AddCase {
    const char* what;
    // A key planted without a path exists in the registry but has no line in the listing, which is
    // how the table makes the stored order and the listed positions differ.
    std::vector<std::pair<std::wstring, std::wstring>> keys;  // planted: name, path ("" for none)
    // Written as it stands before the run, so it may name keys that do not exist, repeat an entry
    // or use another letter case.
    std::vector<std::wstring> order;
    // The path must be the last argument, because the test compares the listed line with
    // arguments.back().
    std::vector<std::wstring> arguments;
    // The whole of stdout. It must end in the position, which the test reads back out of it.
    const char* out;
    // The complete stored order, hidden entries included, so a change to an entry that the listing
    // does not show is still noticed.
    std::vector<std::wstring> orderAfter;
};

class PlugregAdd : public Plugreg, public ::testing::WithParamInterface<AddCase> {};

// Plants the keys and the order list, runs add once, and compares the message and the stored order
// with the row. It then runs list and looks up the reported position there, so the number is
// tested against what a user would see and not only against the table.
TEST_P(PlugregAdd, SaysTheStoredSpellingAndTheListedPosition) {
    const AddCase& c = GetParam();
    for (const auto& [name, path] : c.keys) {
        if (path.empty()) createKey(underRoot(name)); else addPluginKey(name, path);
    }
    writeOrder(c.order);
    const ToolRun run = runTool(c.arguments);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(storedOrder(), c.orderAfter);
    // The position said is the line of `plugreg list` that shows the path.
    const std::size_t at = std::stoul(run.out.substr(run.out.rfind(' ') + 1));
    std::istringstream listed(runTool({L"list"}).out);
    std::string line;
    // Reads at + 1 lines, as positions start at 0. If the listing is shorter, the failed read
    // leaves line empty and the comparison below fails.
    for (std::size_t i = 0; i <= at; ++i) std::getline(listed, line);
    EXPECT_EQ(line, utf8(c.arguments.back()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlugregAdd,
    ::testing::Values(
        AddCase{"key_of_another_case", {{L"plugin.alpha.dll", L"C:\\alpha.dll"}}, {},
                {L"add", L"C:\\new\\ALPHA.DLL"}, "added plugin.alpha.dll at position 0\n", {L"plugin.alpha.dll"}},
        AddCase{"entry_of_another_case",
                {{L"plugin.a.dll", L"C:\\a.dll"}, {L"plugin.Beta.dll", L"C:\\b.dll"}},
                {L"plugin.a.dll", L"PLUGIN.BETA.DLL"}, {L"add", L"C:\\new\\beta.dll"},
                "added plugin.Beta.dll at position 1\n", {L"plugin.a.dll", L"plugin.Beta.dll"}},
        AddCase{"unlisted_entries_before_it_do_not_count",
                {{L"plugin.a.dll", L"C:\\a.dll"}, {L"plugin.b.dll", L""}, {L"plugin.c.dll", L""}},
                {L"plugin.a.dll", L"plugin.b.dll", L"plugin.c.dll"}, {L"add", L"C:\\d.dll"},
                "added plugin.d.dll at position 1\n", {L"plugin.a.dll", L"plugin.b.dll", L"plugin.c.dll", L"plugin.d.dll"}},
        AddCase{"at_takes_a_line_of_the_listing_past_the_last",
                {{L"plugin.a.dll", L""}, {L"plugin.b.dll", L"C:\\b.dll"}},
                {L"plugin.a.dll", L"plugin.b.dll"}, {L"add", L"--at", L"1", L"C:\\c.dll"},
                "added plugin.c.dll at position 1\n", {L"plugin.a.dll", L"plugin.b.dll", L"plugin.c.dll"}},
        AddCase{"at_takes_a_line_of_the_listing_over_hidden_entries",
                {{L"plugin.a.dll", L"C:\\a.dll"}, {L"plugin.h1.dll", L""}, {L"plugin.h2.dll", L""},
                 {L"plugin.b.dll", L"C:\\b.dll"}},
                {L"plugin.h1.dll", L"plugin.a.dll", L"plugin.h2.dll", L"plugin.b.dll"},
                {L"add", L"--at", L"1", L"C:\\c.dll"}, "added plugin.c.dll at position 1\n",
                {L"plugin.h1.dll", L"plugin.a.dll", L"plugin.c.dll", L"plugin.h2.dll", L"plugin.b.dll"}},
        AddCase{"at_zero_before_a_hidden_first_entry",
                {{L"plugin.h.dll", L""}, {L"plugin.b.dll", L"C:\\b.dll"}},
                {L"plugin.h.dll", L"plugin.b.dll"}, {L"add", L"--at", L"0", L"C:\\c.dll"},
                "added plugin.c.dll at position 0\n", {L"plugin.h.dll", L"plugin.c.dll", L"plugin.b.dll"}},
        AddCase{"at_counts_neither_stale_nor_repeated_entries",
                {{L"plugin.h.dll", L""}, {L"plugin.a.dll", L"C:\\a.dll"}, {L"plugin.b.dll", L"C:\\b.dll"}},
                {L"plugin.gone.dll", L"plugin.h.dll", L"PLUGIN.H.DLL", L"plugin.gone.dll", L"plugin.a.dll",
                 L"plugin.A.dll", L"plugin.b.dll"},
                {L"add", L"--at", L"1", L"C:\\c.dll"}, "added plugin.c.dll at position 1\n",
                {L"plugin.h.dll", L"plugin.a.dll", L"plugin.c.dll", L"plugin.b.dll"}},
        AddCase{"at_a_line_that_a_key_the_order_list_does_not_name_shows",
                {{L"plugin.h.dll", L""}, {L"plugin.a.dll", L"C:\\a.dll"}, {L"plugin.b.dll", L"C:\\b.dll"}},
                {L"plugin.h.dll", L"plugin.a.dll"}, {L"add", L"--at", L"1", L"C:\\c.dll"},
                "added plugin.c.dll at position 1\n", {L"plugin.h.dll", L"plugin.a.dll", L"plugin.c.dll", L"plugin.b.dll"}},
        AddCase{"at_zero_when_only_a_key_the_order_list_does_not_name_shows",
                {{L"plugin.h.dll", L""}, {L"plugin.b.dll", L"C:\\b.dll"}},
                {L"plugin.h.dll"}, {L"add", L"--at", L"0", L"C:\\c.dll"},
                "added plugin.c.dll at position 0\n", {L"plugin.h.dll", L"plugin.c.dll", L"plugin.b.dll"}},
        AddCase{"at_a_line_past_its_own_old_entry",
                {{L"plugin.a.dll", L"C:\\a.dll"}, {L"plugin.b.dll", L"C:\\b.dll"}, {L"plugin.c.dll", L"C:\\c.dll"}},
                {L"plugin.c.dll", L"plugin.a.dll", L"plugin.b.dll"}, {L"add", L"--at", L"2", L"C:\\c.dll"},
                "added plugin.c.dll at position 2\n", {L"plugin.a.dll", L"plugin.b.dll", L"plugin.c.dll"}},
        AddCase{"at_moves_a_registered_plugin_to_the_line",
                {{L"plugin.h.dll", L""}, {L"plugin.a.dll", L"C:\\a.dll"}, {L"plugin.b.dll", L"C:\\b.dll"}},
                {L"plugin.h.dll", L"plugin.a.dll", L"plugin.b.dll"}, {L"add", L"--at", L"0", L"C:\\b.dll"},
                "added plugin.b.dll at position 0\n", {L"plugin.h.dll", L"plugin.b.dll", L"plugin.a.dll"}}),
    [](const auto& info) { return std::string(info.param.what); });

// `remove` of a plugin that was never registered is no failure, whatever the tree holds.
TEST_F(Plugreg, RemoveOfAPluginNeverRegisteredSucceeds) {
    // First without any tree, then with another plugin registered: the answer and the exit status
    // must be the same in both states.
    const ToolRun withoutRoot = runTool({L"remove", L"D:\\Plugins\\Alpha.dll"});
    EXPECT_EQ(withoutRoot.exitCode, 0u) << withoutRoot.err;
    EXPECT_EQ(withoutRoot.out, "plugin.Alpha.dll was not registered\n");
    // Looking for a plugin must not create the root as a side effect.
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));

    addPluginKey(L"plugin.other.dll", L"C:\\other.dll");
    writeOrder({L"plugin.other.dll"});
    const ToolRun withRoot = runTool({L"remove", L"D:\\Plugins\\Alpha.dll"});
    EXPECT_EQ(withRoot.exitCode, 0u) << withRoot.err;
    EXPECT_EQ(withRoot.out, "plugin.Alpha.dll was not registered\n");
    // The order list is compared too, since a remove that finds nothing must leave the other
    // entries alone.
    EXPECT_EQ(storedOrder(), std::vector<std::wstring>{L"plugin.other.dll"});
}

TEST_F(Plugreg, RemoveInAnotherCaseRemovesTheKeyAndSaysItsSpelling) {
    addPluginKey(L"plugin.Alpha.dll", L"C:\\Alpha.dll");
    addPluginKey(L"plugin.b.dll", L"C:\\b.dll");
    writeOrder({L"plugin.Alpha.dll", L"plugin.b.dll"});
    // Both the folder and the letter case differ from the registered path; only the file name
    // counts, and case is ignored. The message gives the stored spelling, not the one typed.
    const ToolRun run = runTool({L"remove", L"X:\\ALPHA.DLL"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, "removed plugin.Alpha.dll\n");
    // The key and its order entry must go together: a key left behind would still be registered,
    // and an entry left behind would be stale.
    EXPECT_EQ(subKeys(kRoot), std::vector<std::wstring>{L"plugin.b.dll"});
    EXPECT_EQ(storedOrder(), std::vector<std::wstring>{L"plugin.b.dll"});
}

// A key that an older writer made under a name no file can have still goes,
// by remove and by move, though add refuses that name.
TEST_F(Plugreg, ANameThatRegistrationRefusesCanStillBeMovedAndRemoved) {
    // Planted straight into the registry, because the tool's own add refuses the second name, as
    // the first run below confirms.
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
    addPluginKey(L"plugin.old.dll.", L"C:\\old.dll.");
    writeOrder({L"plugin.a.dll", L"plugin.old.dll."});
    EXPECT_EQ(runTool({L"add", L"C:\\old.dll."}).exitCode, 1u);
    // The name is given in another case and another folder. The expected order holds
    // "plugin.old.dll.", so move must keep the stored spelling and not write the typed one.
    const ToolRun move = runTool({L"move", L"C:\\x\\OLD.DLL.", L"--to", L"0"});
    EXPECT_EQ(move.exitCode, 0u) << move.err;
    EXPECT_EQ(storedOrder(), (std::vector<std::wstring>{L"plugin.old.dll.", L"plugin.a.dll"}));
    const ToolRun remove = runTool({L"remove", L"C:\\old.dll."});
    EXPECT_EQ(remove.exitCode, 0u) << remove.err;
    EXPECT_EQ(remove.out, "removed plugin.old.dll.\n");
    EXPECT_EQ(subKeys(kRoot), std::vector<std::wstring>{L"plugin.a.dll"});
    EXPECT_EQ(storedOrder(), std::vector<std::wstring>{L"plugin.a.dll"});
}

// Here list exits 0 with nothing on stdout, and the reason goes to stderr only. A script therefore
// sees an empty list, while a person is told why and which commands help.
TEST_F(Plugreg, ListWithAnUnreadableOrderListSaysWhyNothingIsListed) {
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
    // Twelve characters and the null that ends them. The length is given because a string built
    // from the pointer alone would stop before that null; at two bytes a unit, 26 bytes are
    // written.
    const std::wstring wrongType(L"plugin.a.dll\0", 13);
    for (const DWORD type : {DWORD{REG_SZ}, DWORD{REG_BINARY}}) {
        writeRaw(kRoot, L"PluginsSeq", type, wrongType.data(), static_cast<DWORD>(wrongType.size() * 2));
        const ToolRun run = runTool({L"list"});
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("cannot be read, so no plugin can be listed"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("'plugreg check'"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("'plugreg repair'"), std::string::npos) << run.err;
    }
    // A list that is simply empty is no fault and says nothing.
    writeOrder({});
    // The key goes as well as the entries, so nothing is registered and list has nothing to
    // explain.
    RegDeleteTreeW(HKEY_CURRENT_USER, underRoot(L"plugin.a.dll").c_str());
    const ToolRun empty = runTool({L"list"});
    EXPECT_EQ(empty.exitCode, 0u);
    EXPECT_EQ(empty.err, "");
}

// Windows' plain key deletion refuses a key that has subkeys. The subkey is planted by hand after
// add, and the tool must report the refusal as a failure and not claim that the plugin was
// removed.
TEST_F(Plugreg, RemoveOfAKeyWithSubkeysFailsAndSaysSo) {
    ASSERT_EQ(runTool({L"add", L"C:\\p\\a.dll"}).exitCode, 0u);
    createKey(underRoot(L"plugin.a.dll\\settings"));
    const ToolRun run = runTool({L"remove", L"C:\\p\\a.dll"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("could not be deleted"), std::string::npos) << run.err;
}

TEST_F(Plugreg, RemoveWithARootThatRefusesWritingFails) {
    ASSERT_EQ(runTool({L"add", L"C:\\p\\a.dll"}).exitCode, 0u);
    // Comes after add, which needs to write to the root, and lasts until the end of the test.
    AccessRestriction readOnly(kRoot, KEY_READ);
    const ToolRun run = runTool({L"remove", L"C:\\p\\a.dll"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("cannot be opened for writing"), std::string::npos) << run.err;
}

// The files must exist and be two different ones: check reports a path without a file as
// file-missing, and two keys with one file as same-file-twice.
TEST_F(Plugreg, CheckOfAHealthyTreeFindsNothing) {
    ASSERT_EQ(runTool({L"add", existingFile(L"plugreg-healthy-a.dll")}).exitCode, 0u);
    ASSERT_EQ(runTool({L"add", existingFile(L"plugreg-healthy-b.dll")}).exitCode, 0u);
    const ToolRun check = runTool({L"check"});
    EXPECT_EQ(check.exitCode, 0u) << check.out;
    EXPECT_EQ(check.out, "no problems found: 2 plugin keys, 2 listed\n");
    EXPECT_EQ(runTool({L"check", L"--json"}).out, "[]\n");
}

// Builds one tree with many faults and compares check's findings as pairs of code and subject.
// Each expected pair must be present and the total must agree, so a missing finding and an
// unexpected extra one both fail the test.
TEST_F(Plugreg, CheckNamesEveryKindOfFault) {
    const std::wstring good = existingFile(L"good.dll");
    addPluginKey(L"plugin.good.dll", good);
    addPluginKey(L"plugin.unlisted.dll", existingFile(L"unlisted.dll"));
    addPluginKey(L"plugin.Case.dll", existingFile(L"Case.dll"));
    // Copied by an installer under another name: the same file listed twice.
    addPluginKey(L"plugin.E.dll", good);
    // No such file exists, yet only the control character is expected: a path with this fault gets
    // no file-missing finding on top. The same holds for the foreign key on the next line, which
    // is reported just for its name.
    addPluginKey(L"plugin.lf.dll", L"C:\\new\nline\\lf.dll");
    addPluginKey(L"Foreign", L"C:\\no\\such\\foreign.dll");
    createKey(underRoot(L"plugin.nopath.dll"));
    writeString(underRoot(L"plugin.empty.dll"), L"PluginPath", L"");
    writeRaw(underRoot(L"plugin.dword.dll"), L"PluginPath", REG_DWORD, "\1\0\0\0", 4);
    // Seven characters in 14 bytes, so the value ends without its null.
    writeRaw(underRoot(L"plugin.open.dll"), L"PluginPath", REG_SZ, L"C:\\open", 14);
    // 10 characters and a null, then 13 and a null, make 25 units. A reader stops at the first
    // null and sees C:\cut.dll, which does not exist, so this key gives two findings: path-cut and
    // file-missing.
    const std::wstring cut(L"C:\\cut.dll\0C:\\second.dll\0", 25);
    writeRaw(underRoot(L"plugin.cut.dll"), L"PluginPath", REG_SZ, cut.data(), static_cast<DWORD>(cut.size() * 2));
    addPluginKey(L"plugin.gone.dll", L"C:\\no\\such\\gone.dll");
    // 7 + 249 = 256 characters, one more than the registry's limit for a key name. Creation may
    // therefore fail, and the name-too-long finding is expected only if the key was really made.
    const std::wstring tooLong = underRoot(L"plugin." + std::wstring(249, L'x'));
    HKEY longKey = nullptr;
    const bool haveLongName = RegCreateKeyExW(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                              nullptr, &longKey, nullptr) == ERROR_SUCCESS;
    if (longKey) RegCloseKey(longKey);
    // plugin.unlisted.dll is left out on purpose, plugin.stale.dll has no key, plugin.good.dll
    // stands twice, and plugin.case.dll differs from its key in one letter's case. The other
    // entries are in order, so their keys are reported only for their own faults.
    writeOrder({L"plugin.good.dll", L"plugin.stale.dll", L"plugin.good.dll", L"plugin.case.dll", L"Foreign",
                L"plugin.nopath.dll", L"plugin.empty.dll", L"plugin.dword.dll", L"plugin.open.dll", L"plugin.cut.dll",
                L"plugin.gone.dll", L"plugin.E.dll", L"plugin.lf.dll"});

    const ToolRun check = runTool({L"check", L"--json"});
    EXPECT_EQ(check.exitCode, 1u);
    const nlohmann::json findings = nlohmann::json::parse(check.out);
    // A multimap, because one code can come with several subjects: file-missing is expected for
    // both plugin.gone.dll and plugin.cut.dll.
    std::multimap<std::string, std::string> found;
    for (const auto& finding : findings) {
        found.emplace(finding.at("code").get<std::string>(), finding.at("subject").get<std::string>());
        EXPECT_FALSE(finding.at("message").get<std::string>().empty());
    }
    const std::vector<std::pair<std::string, std::string>> expected{
        {"unlisted-key", "plugin.unlisted.dll"},
        {"stale-entry", "plugin.stale.dll"},     {"repeated-entry", "plugin.good.dll"},
        {"case-mismatch", "plugin.case.dll"},    {"foreign-key", "Foreign"},
        {"path-missing", "plugin.nopath.dll"},   {"path-empty", "plugin.empty.dll"},
        {"path-type", "plugin.dword.dll"},       {"path-unterminated", "plugin.open.dll"},
        {"path-cut", "plugin.cut.dll"},          {"file-missing", "plugin.gone.dll"},
        {"file-missing", "plugin.cut.dll"},      {"same-file-twice", "plugin.E.dll"},
        {"name-differs-from-path", "plugin.E.dll"}, {"path-has-control-character", "plugin.lf.dll"}};
    for (const auto& [code, subject] : expected) {
        const auto range = found.equal_range(code);
        EXPECT_TRUE(std::any_of(range.first, range.second, [&](const auto& item) { return item.second == subject; }))
            << code << " " << subject << "\n" << check.out;
    }
    if (haveLongName) {
        EXPECT_EQ(found.count("name-too-long"), 1u) << check.out;
    }
    // Catches findings that the table does not name, which the loop above would pass over.
    EXPECT_EQ(found.size(), expected.size() + (haveLongName ? 1 : 0)) << check.out;

    // The text form: one finding a line, each naming its subject.
    const ToolRun text = runTool({L"check"});
    EXPECT_EQ(text.exitCode, 1u);
    // Counting line breaks also proves that the one inside the path of plugin.lf.dll is not
    // printed raw, as it would add a line.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n')), found.size());
    EXPECT_NE(text.out.find("\"plugin.stale.dll\""), std::string::npos);
    // A line break in a path is shown, not obeyed.
    EXPECT_NE(text.out.find("\"C:\\new<U+000A>line\\lf.dll\""), std::string::npos) << text.out;
}

TEST_F(Plugreg, CheckOfABrokenOrderList) {
    addPluginKey(L"plugin.a.dll", existingFile(L"a.dll"));
    // The three ways to be unreadable: the wrong type; the right type with 13 units, which end the
    // one string but lack the second null that ends the list; and the right type with no data at
    // all.
    const struct {
        DWORD type;
        std::wstring units;
        const char* code;
    } cases[] = {{REG_SZ, std::wstring(L"plugin.a.dll\0", 13), "order-type"},
                 {REG_MULTI_SZ, std::wstring(L"plugin.a.dll\0", 13), "order-malformed"},
                 {REG_MULTI_SZ, std::wstring(), "order-malformed"}};
    for (const auto& c : cases) {
        writeRaw(kRoot, L"PluginsSeq", c.type, c.units.data(), static_cast<DWORD>(c.units.size() * 2));
        const ToolRun check = runTool({L"check", L"--json"});
        EXPECT_EQ(check.exitCode, 1u);
        const auto findings = nlohmann::json::parse(check.out);
        // Exactly one finding: while the order list cannot be read, plugin.a.dll must not be
        // reported as unlisted too.
        ASSERT_EQ(findings.size(), 1u) << check.out;
        EXPECT_EQ(findings[0].at("code"), c.code);
    }
    // A missing value has its own code, apart from one that is present but broken.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRoot.c_str(), L"PluginsSeq");
    const auto findings = nlohmann::json::parse(runTool({L"check", L"--json"}).out);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].at("code"), "order-absent");
}

// One plugin key with one path, and the one finding check gives it.
struct PathFindingCase {
    const char* what;
    std::wstring path;  // "TEMP" stands for the temporary folder
    const char* code;
    const char* inMessage;
};

class PlugregCheckPath : public Plugreg, public ::testing::WithParamInterface<PathFindingCase> {};

// Plants a single listed key, so the only thing check can object to is its path. The size
// assertion makes sure that one bad path does not give two findings.
TEST_P(PlugregCheckPath, NamesTheFaultInWords) {
    const PathFindingCase& c = GetParam();
    // Twice this is more than the 32,767 code units that a path can have.
    SetEnvironmentVariableW(L"PLUGREG_TOOL_HALF", std::wstring(20000, L'x').c_str());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The temporary folder is known only at run time, so the table holds a marker that is replaced
    // here. It serves as a path that exists but is a folder.
    const std::wstring path = c.path == L"TEMP" ? std::wstring(temp) : c.path;
    // REG_EXPAND_SZ is the type whose %NAME% parts are meant to be expanded, which the two rows
    // with variables need; the other paths hold no such part and are unaffected.
    writeString(underRoot(L"plugin.a.dll"), L"PluginPath", path, REG_EXPAND_SZ);
    writeOrder({L"plugin.a.dll"});
    const ToolRun check = runTool({L"check", L"--json"});
    // Cleared before the assertions, because a failed ASSERT returns from the test at once and
    // would leave the variable set for later tests in this process.
    SetEnvironmentVariableW(L"PLUGREG_TOOL_HALF", nullptr);
    EXPECT_EQ(check.exitCode, 1u);
    const auto findings = nlohmann::json::parse(check.out);
    ASSERT_EQ(findings.size(), 1u) << check.out;
    EXPECT_EQ(findings[0].at("code"), c.code);
    EXPECT_NE(findings[0].at("message").get<std::string>().find(c.inMessage), std::string::npos) << check.out;
}

// In the last row the variable stands twice: 3 + 20,000 + 1 + 20,000 + 6 = 40,010 characters after
// expansion, against a limit of 32,767. The undefined variable is reported as such and not as a
// missing file, since the size assertion allows no second finding.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregCheckPath,
    ::testing::Values(
        PathFindingCase{"folder", L"TEMP", "file-is-folder", "names a folder, not a file"},
        PathFindingCase{"undefined_variable", L"%PLUGREG_NO_SUCH_VAR%\\a.dll", "undefined-variable",
                        "uses %PLUGREG_NO_SUCH_VAR%, an environment variable not defined here"},
        PathFindingCase{"missing_file", L"C:\\no\\such\\a.dll", "file-missing", "names no existing file"},
        PathFindingCase{"expansion_too_long", L"C:\\%PLUGREG_TOOL_HALF%\\%PLUGREG_TOOL_HALF%\\a.dll",
                        "path-too-long-expanded", "expands to more than Windows can expand whole"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Plugreg, CheckNamesBothSpellingsOfACaseMismatch) {
    // A real file, so the letter case of the order entry is the only fault and the whole output
    // can be compared.
    const std::wstring path = existingFile(L"Alpha.dll");
    addPluginKey(L"plugin.Alpha.dll", path);
    writeOrder({L"PLUGIN.ALPHA.DLL"});
    const ToolRun check = runTool({L"check"});
    EXPECT_EQ(check.exitCode, 1u);
    EXPECT_EQ(check.out,
              "order-list entry \"PLUGIN.ALPHA.DLL\" differs from plugin key \"plugin.Alpha.dll\" only in letter case; "
              "'plugreg repair' or a registration rewrites it [case-mismatch]\n");
    // Listed all the same: the registry opens the key by either spelling.
    EXPECT_EQ(runTool({L"list"}).out, utf8(path) + "\n");
}

// A state that hides a plugin from the listing, the finding check gives for
// it, and what list says of the same state.
struct HiddenPluginCase {
    const char* what;
    // Arranges the state, given an existing file for the healthy plugin; what
    // it returns holds a restriction for as long as the case runs.
    std::function<std::unique_ptr<AccessRestriction>(const std::wstring& goodFile)> arrange;
    const char* code;
    std::wstring subject;
    bool listFails;  // list exits 1; otherwise it lists the healthy plugin alone
};

class PlugregHiddenPlugin : public Plugreg, public ::testing::WithParamInterface<HiddenPluginCase> {};

// Runs check, list and count against the same state. Check must give one finding that names the
// cause, and the other two must agree with it: either both fail because the root cannot be read,
// or list leaves out just the hidden plugin.
TEST_P(PlugregHiddenPlugin, CheckNamesTheCauseAndListAgrees) {
    const HiddenPluginCase& c = GetParam();
    const std::wstring good = existingFile(L"good.dll");
    {
        // Must stay alive until all three commands have run, or they would see different states.
        const std::unique_ptr<AccessRestriction> restriction = c.arrange(good);
        const ToolRun check = runTool({L"check", L"--json"});
        EXPECT_EQ(check.exitCode, 1u);
        const nlohmann::json findings = nlohmann::json::parse(check.out);
        ASSERT_EQ(findings.size(), 1u) << check.out;
        EXPECT_EQ(findings[0].at("code"), c.code);
        EXPECT_EQ(findings[0].at("subject"), utf8(c.subject));

        const ToolRun list = runTool({L"list"});
        const ToolRun count = runTool({L"count"});
        if (c.listFails) {
            EXPECT_EQ(list.exitCode, 1u);
            EXPECT_TRUE(list.out.empty()) << list.out;
            EXPECT_NE(list.err.find("cannot be opened for reading"), std::string::npos) << list.err;
            // The count of a root that refuses reading is no 0.
            EXPECT_EQ(count.exitCode, 1u) << count.out;
            EXPECT_TRUE(count.out.empty()) << count.out;
        } else {
            EXPECT_EQ(count.exitCode, 0u) << count.err;
            // Two, though list shows one line: count includes the key whose path cannot be read or
            // expanded.
            EXPECT_EQ(count.out, "2\n");
            EXPECT_EQ(list.exitCode, 0u) << list.err;
            EXPECT_EQ(list.out, utf8(good) + "\n");
        }
    }
    SetEnvironmentVariableW(L"PLUGREG_TOOL_EMPTY", nullptr);
}

// A healthy plugin.good.dll and a second plugin.hidden.dll, both listed.
void registerGoodAndHidden(const std::wstring& goodFile) {
    addPluginKey(L"plugin.good.dll", goodFile);
    addPluginKey(L"plugin.hidden.dll", goodFile);
    writeOrder({L"plugin.good.dll", L"plugin.hidden.dll"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlugregHiddenPlugin,
    ::testing::Values(
        HiddenPluginCase{"key_unreadable",
                         [](const std::wstring& goodFile) {
                             registerGoodAndHidden(goodFile);
                             // Leaves only the right to set values, so the key can still be found
                             // under the root but its path cannot be read. It follows the
                             // registration, which needs full access.
                             return std::make_unique<AccessRestriction>(underRoot(L"plugin.hidden.dll"), KEY_SET_VALUE);
                         },
                         "key-unreadable", L"plugin.hidden.dll", false},
        HiddenPluginCase{"path_unexpandable",
                         [](const std::wstring& goodFile) {
                             registerGoodAndHidden(goodFile);
                             // Set, but to nothing: the path expands to an empty text.
                             SetEnvironmentVariableW(L"PLUGREG_TOOL_EMPTY", L"");
                             const std::wstring path = L"%PLUGREG_TOOL_EMPTY%";
                             // (20 + 1) * 2 = 42 bytes, with the ending null counted, so the value
                             // is well formed and its expansion is the only fault.
                             writeRaw(underRoot(L"plugin.hidden.dll"), L"PluginPath", REG_EXPAND_SZ, path.c_str(),
                                      static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
                             return std::unique_ptr<AccessRestriction>();
                         },
                         "path-unexpandable", L"plugin.hidden.dll", false},
        HiddenPluginCase{"root_unreadable",
                         [](const std::wstring& goodFile) {
                             registerGoodAndHidden(goodFile);
                             // The rights that remain allow writing but neither reading values nor
                             // listing subkeys. Check must therefore name the root itself as the
                             // subject, as it cannot get as far as a plugin key.
                             return std::make_unique<AccessRestriction>(kRoot, KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
                         },
                         "root-unreadable", L"Software\\Quillmarsh\\QuillDeskCare\\FunctionalPlugins\\", true}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
