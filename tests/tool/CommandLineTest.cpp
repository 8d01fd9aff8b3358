// plugreg's command line as a new user meets it: positions in decimal only,
// every spelling of help, --version alone, usage errors in sentences, and
// output that could not be written making the run fail.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginRegistryVersion.h"
#include "ToolRun.h"
#include "support/RawRegistry.h"

using namespace testreg;

namespace {

// Twelve listed plugins, k00 to k11, for a position to land among.
void plantTwelvePlugins() {
    std::vector<std::wstring> order;
    for (int i = 0; i < 12; ++i) {
        // Numbers below 10 get a leading zero, so that the names sort in the same order as the
        // positions they are planted at.
        const std::wstring name = L"plugin.k" + std::wstring(i < 10 ? L"0" : L"") + std::to_wstring(i) + L".dll";
        addPluginKey(name, L"C:\\" + name);
        order.push_back(name);
    }
    // Written once at the end, with all twelve entries. Valid positions for a new plugin therefore
    // run from 0 to 12, where 12 means after the last.
    writeOrder(order);
}

// One spelling of a position and the place it must lead to. The text is handed to the tool
// unchanged, since its spelling is what is tested.
struct PositionCase {
    const char* what;
    std::wstring at;
    std::size_t index;  // where plugin.new.dll stands in the order list afterwards
};

class PlugregAtPosition : public Plugreg, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PlugregAtPosition, IsReadAsADecimalInteger) {
    plantTwelvePlugins();
    // The two forms differ in how the value arrives: as an argument of its own after --at, or
    // joined to it by an equals sign. Both must read it alike, including values that start with a
    // minus and could be taken for an option.
    for (const std::wstring& form : {std::wstring(L"--at"), std::wstring(L"--at=")}) {
        const std::vector<std::wstring> arguments =
            form == L"--at" ? std::vector<std::wstring>{L"add", L"--at", GetParam().at, L"C:\\new.dll"}
                            : std::vector<std::wstring>{L"add", L"--at=" + GetParam().at, L"C:\\new.dll"};
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        // A missing order list is turned into an empty one, so the test fails at the assertion
        // below with a clear message and does not read an empty optional.
        const std::vector<std::wstring> order = storedOrder().value_or(std::vector<std::wstring>{});
        const auto at = std::find(order.begin(), order.end(), L"plugin.new.dll");
        // Fatal, because the distance computed next would give the size of the list, which is also
        // the right answer for a plugin at the end.
        ASSERT_NE(at, order.end());
        EXPECT_EQ(static_cast<std::size_t>(at - order.begin()), GetParam().index) << form;
        EXPECT_EQ(run.out, "added plugin.new.dll at position " + std::to_string(GetParam().index) + "\n");
        // Takes the plugin out again so that the second form starts from the same twelve entries.
        // If that fails, the next turn would prove nothing, so the test ends.
        ASSERT_EQ(runTool({L"remove", L"C:\\new.dll"}).exitCode, 0u);
    }
}

// With twelve plugins the end is 12. The value 010 must give 10, where reading it as octal would
// give 8. A negative number means the end, but -0 is zero and so means the front. Numbers too
// large for 32 bits are no error: they go to the end, whichever sign they have.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregAtPosition,
    ::testing::Values(PositionCase{"zero", L"0", 0}, PositionCase{"leading_zero_is_not_octal", L"010", 10},
                      PositionCase{"eight_with_a_leading_zero", L"08", 8}, PositionCase{"plus_sign", L"+3", 3},
                      PositionCase{"minus_one_is_the_end", L"-1", 12}, PositionCase{"past_the_end", L"12", 12},
                      PositionCase{"minus_zero_is_zero_not_the_end", L"-0", 0},
                      PositionCase{"minus_zeros_are_zero", L"-000", 0},
                      PositionCase{"beyond_32_bits", L"99999999999", 12},
                      PositionCase{"minus_beyond_32_bits", L"-99999999999", 12}),
    [](const auto& info) { return std::string(info.param.what); });

// A command line, and a part of the sentence it must give on stderr.
struct UsageCase {
    // Becomes part of the test's name, so it is limited to letters, digits and underscores.
    const char* what;
    std::vector<std::wstring> arguments;
    const char* inMessage;
};

class PlugregUsageSentence : public Plugreg, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(PlugregUsageSentence, IsExitTwoAndWritesNothing) {
    // Plugins are planted so that a command carried out in spite of the error would have something
    // to change, which the snapshot would then show.
    plantTwelvePlugins();
    const RootSnapshot before = snapshotRoot();
    const ToolRun run = runTool(GetParam().arguments);
    // A wrong command line gives 2, which keeps it apart from the 1 that other tests here expect
    // when a correct command fails.
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().inMessage), std::string::npos) << run.err;
    // The sentence must also lead on to the help. The text searched for ends before the closing
    // quote, so a command name may follow.
    EXPECT_NE(run.err.find("Run 'plugreg help"), std::string::npos) << run.err;
    // No parser's own wording reaches the user.
    for (const char* parserWords : {"At Most", "required but received", "Expected", "ParseError"}) {
        EXPECT_EQ(run.err.find(parserWords), std::string::npos) << run.err;
    }
    EXPECT_EQ(snapshotRoot(), before);
}

// The first rows cover the value of --at: in a wrong form, empty, given twice or missing. An empty
// value and a missing one have different messages. The rest cover surplus or missing arguments,
// --version beside a command on either side, and options that are misplaced, unknown to the
// command or given a value they do not take.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregUsageSentence,
    ::testing::Values(
        UsageCase{"at_hexadecimal", {L"add", L"--at", L"0x1", L"C:\\a.dll"}, "--at takes a whole number in decimal"},
        UsageCase{"at_empty", {L"add", L"--at", L"", L"C:\\a.dll"}, "--at needs a position"},
        UsageCase{"at_empty_after_equals", {L"add", L"--at=", L"C:\\a.dll"}, "--at needs a position"},
        UsageCase{"at_fraction", {L"add", L"--at", L"1.5", L"C:\\a.dll"}, "'1.5' is not one"},
        UsageCase{"at_word", {L"add", L"--at", L"two", L"C:\\a.dll"}, "'two' is not one"},
        UsageCase{"at_sign_only", {L"add", L"--at", L"-", L"C:\\a.dll"}, "'-' is not one"},
        UsageCase{"at_twice", {L"add", L"--at", L"1", L"--at", L"2", L"C:\\a.dll"}, "--at is given more than once"},
        UsageCase{"at_without_value", {L"add", L"C:\\a.dll", L"--at"}, "--at needs a value"},
        UsageCase{"two_paths", {L"add", L"C:\\a.dll", L"C:\\b.dll"}, "takes one PATH, but was given another"},
        UsageCase{"version_after_a_command", {L"list", L"--version"}, "--version takes no command"},
        UsageCase{"version_before_a_command", {L"--version", L"list"}, "--version stands alone"},
        UsageCase{"move_without_to", {L"move", L"plugin.k00.dll"}, "'move' needs --to N"},
        UsageCase{"move_to_hexadecimal", {L"move", L"k00.dll", L"--to", L"0x2"}, "--to takes a whole number"},
        UsageCase{"move_without_plugin", {L"move", L"--to", L"1"}, "'move' needs PLUGIN"},
        UsageCase{"import_without_file", {L"import"}, "'import' needs FILE"},
        UsageCase{"flag_with_a_value", {L"repair", L"--dry-run=yes"}, "--dry-run takes no value"},
        UsageCase{"option_of_another_command", {L"list", L"--replace"}, "'list' has no option --replace"},
        UsageCase{"option_before_the_command", {L"--json", L"list"}, "a command comes first"},
        UsageCase{"help_of_an_unknown_command", {L"help", L"frob"}, "unknown command 'frob'"}),
    [](const auto& info) { return std::string(info.param.what); });

// One spelling of a request for help and a text that tells which help came back, the overview or
// that of a single command.
struct HelpCase {
    const char* what;
    std::vector<std::wstring> arguments;
    const char* inHelp;
};

class PlugregHelp : public Plugreg, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(PlugregHelp, IsShownOnStandardOutput) {
    const ToolRun run = runTool(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(GetParam().inHelp), std::string::npos) << run.out;
    // The test starts from an empty registry, so the key can exist only if the tool made it.
    // Asking for help must not create it.
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

// The start of the list of commands, which the help of a single command is not expected to
// contain.
constexpr const char* kOverview = "Commands:\n  list ";
// The line break at the end makes the usage line match as a whole, so further words after PLUGIN
// would fail the test.
constexpr const char* kMoveUsage = "Usage: plugreg move --to N PLUGIN\n";

// Help goes before errors: in the last row the value 0x1 would be refused with exit code 2, yet -?
// later on the line still gives the help of add and exit code 0. A command named on either side of
// the flag selects its own help.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregHelp,
    ::testing::Values(HelpCase{"slash_question", {L"/?"}, kOverview}, HelpCase{"dash_question", {L"-?"}, kOverview},
                      HelpCase{"dash_h", {L"-h"}, kOverview}, HelpCase{"double_dash_help", {L"--help"}, kOverview},
                      HelpCase{"help_word", {L"help"}, kOverview},
                      HelpCase{"help_word_with_a_command", {L"help", L"move"}, kMoveUsage},
                      HelpCase{"help_flag_after_a_command", {L"move", L"--help"}, kMoveUsage},
                      HelpCase{"slash_question_after_a_command", {L"move", L"/?"}, kMoveUsage},
                      HelpCase{"help_flag_before_a_command", {L"-h", L"move"}, kMoveUsage},
                      HelpCase{"help_among_bad_options", {L"add", L"--at", L"0x1", L"-?"},
                               "Usage: plugreg add [--at N] PATH\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Plugreg, TheOverviewNamesEveryCommand) {
    const ToolRun help = runTool({L"--help"});
    for (const char* command : {"list", "count", "add", "remove", "check", "repair", "move", "export", "import", "help"}) {
        // A command must stand at the start of a line, indented by two spaces and followed by a
        // space. Without that, a short word such as add could be found inside a description.
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    }
}

// The tool's standard output on a handle that refuses every write, as a full
// disk or a closed pipe does.
class PlugregLostOutput : public Plugreg {
protected:
    // The plugin is listed as well as registered, so the commands have nothing to warn about and
    // standard error carries only the message about the lost output.
    void plantOnePlugin() {
        addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
        writeOrder({L"plugin.a.dll"});
    }
};

TEST_F(PlugregLostOutput, ToAClosedPipeIsExitOne) {
    plantOnePlugin();
    // The first list spells out its type so that the type of the whole can be deduced; the others
    // can then be plain braces. The commands are ones that only read, so the lost output is all
    // that can go wrong.
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{L"list"}, {L"count"}, {L"check"}, {L"export"}, {L"--version"}}) {
        HANDLE read = nullptr, write = nullptr;
        ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
        // Once the last read end is closed, each write into the pipe fails. This must happen
        // before the tool starts, or its output could vanish into the pipe's buffer and look
        // written.
        CloseHandle(read);
        const ToolRun run = runToolWithOutput(arguments, write);
        CloseHandle(write);
        EXPECT_EQ(run.exitCode, 1u) << utf8(arguments[0]);
        EXPECT_NE(run.err.find("the output could not be written whole"), std::string::npos) << run.err;
    }
}

// A warning that cannot reach standard error is a failure too: the person
// would not learn what the command found. The same run with standard error
// readable exits 0, so the status comes from the lost warning alone.
TEST_F(PlugregLostOutput, AWarningToAClosedStandardErrorIsExitOne) {
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");  // no order list: list warns
    // The comparison run: it proves that there is a warning and that the warning by itself does
    // not change the exit code.
    const ToolRun warned = runTool({L"list"});
    ASSERT_EQ(warned.exitCode, 0u) << warned.err;
    ASSERT_NE(warned.err.find("the order list PluginsSeq is missing"), std::string::npos) << warned.err;

    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    CloseHandle(read);
    const ToolRun run = runToolWithErrorOutput({L"list"}, write);
    CloseHandle(write);
    EXPECT_EQ(run.exitCode, 1u);
    // Standard output was still readable in this run, so the list must be complete although the
    // warning was lost.
    EXPECT_EQ(run.out, warned.out);
}

// A writing command whose report is lost has still made its change: it says
// on stderr what it wrote, and a command that changed nothing says nothing of it.
TEST_F(PlugregLostOutput, AWritingCommandWhoseReportIsLostSaysWhatItChanged) {
    // Files that exist, so that add and import have nothing to warn of but the lost report.
    const std::wstring added = existingFile(L"new.dll");
    std::string imported;
    // Doubles each backslash, because the path is put into JSON text by hand and a single one
    // would start an escape there: C:\c.dll becomes C:\\c.dll.
    for (const char unit : utf8(existingFile(L"c.dll"))) imported += unit == '\\' ? std::string("\\\\") : std::string(1, unit);
    const std::wstring file = fileWith(L"plugreg-lost-output-import.json",
                                       "{\"format\": \"plugreg-plugins\", \"version\": 1, \"plugins\": "
                                       "[{\"name\": \"plugin.c.dll\", \"path\": \"" + imported + "\"}]}");
    // One command, the end of the message it must give and the order list it must leave. A null
    // pointer in said stands for a command that changed nothing.
    struct Case {
        std::vector<std::wstring> arguments;
        const char* said;  // what stderr says was written, or nothing
        std::vector<std::wstring> orderAfter;
    };
    // All cases start with the keys a and b and the order list a, stale: b is not listed, and
    // stale has no key. The commands repair, move, add and import drop stale and list b while
    // doing their own work, so they report the order list as written. In contrast, remove takes
    // out only the entry of its own plugin, which leaves stale in place.
    const std::vector<Case> cases{
        {{L"repair"}, "; the changes were made all the same: the order list PluginsSeq was written\n",
         {L"plugin.a.dll", L"plugin.b.dll"}},
        {{L"move", L"b.dll", L"--to", L"0"}, "; the changes were made all the same: the order list PluginsSeq was written\n",
         {L"plugin.b.dll", L"plugin.a.dll"}},
        {{L"add", added},
         "; the changes were made all the same: the order list PluginsSeq was written, 1 plugin path was written\n",
         {L"plugin.a.dll", L"plugin.b.dll", L"plugin.new.dll"}},
        {{L"remove", L"a.dll"}, "; the changes were made all the same: 1 plugin key was removed\n", {L"plugin.stale.dll"}},
        {{L"import", file},
         "; the changes were made all the same: the order list PluginsSeq was written, 1 plugin path was written\n",
         {L"plugin.c.dll", L"plugin.a.dll", L"plugin.b.dll"}},
        {{L"remove", L"never.dll"}, nullptr, {L"plugin.a.dll", L"plugin.stale.dll"}},
    };
    for (const Case& c : cases) {
        // The starting state is built anew for each case, so that none depends on what the one
        // before it changed.
        deleteTree(L"Software\\Quillmarsh");
        addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
        addPluginKey(L"plugin.b.dll", L"C:\\b.dll");
        writeOrder({L"plugin.a.dll", L"plugin.stale.dll"});
        HANDLE read = nullptr, write = nullptr;
        ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
        CloseHandle(read);
        const ToolRun run = runToolWithOutput(c.arguments, write);
        CloseHandle(write);
        const std::string what = utf8(c.arguments[0]);
        // The exit code is 1 even where the change succeeded and also where there was none, since
        // in both cases the report was lost.
        EXPECT_EQ(run.exitCode, 1u) << what;
        const std::string lost = "plugreg: the output could not be written whole (a full disk or a closed pipe?)";
        // The comparison is of the whole text: the fixed sentence is followed either by a
        // semicolon and the changes, or directly by the line break. A warning besides this would
        // fail the case.
        EXPECT_EQ(run.err, lost + (c.said ? c.said : "\n")) << what;
        // Shows that the change really was made, and that the message on standard error did not
        // merely claim so.
        EXPECT_EQ(storedOrder(), c.orderAfter) << what;
    }
}

// Unlike the closed pipe, this handle is valid and its file exists, but it was opened with read
// access only, so writing to it is denied. The tool must notice that failure in the same way.
TEST_F(PlugregLostOutput, ToAFileThatRefusesWritingIsExitOne) {
    plantOnePlugin();
    const std::wstring path = fileWith(L"plugreg-read-only-output.txt", "");
    HANDLE readOnly = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    const ToolRun run = runToolWithOutput({L"list"}, readOnly);
    CloseHandle(readOnly);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("the output could not be written whole"), std::string::npos) << run.err;
}

}  // namespace
