// plugreg add warns about the path it registers; plugreg remove takes what
// move takes; list shows a path's control characters instead of obeying them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/RawRegistry.h"

using namespace testreg;

namespace {

// A planted key: its name and path, no PluginPath when the path is empty.
using PlantedKey = std::pair<std::wstring, std::wstring>;

// Plants the keys in the order of the table and lists them all in that same order, so a case
// starts with no unlisted key and no entry that names nothing.
void plant(const std::vector<PlantedKey>& keys) {
    std::vector<std::wstring> order;
    for (const auto& [name, path] : keys) {
        // An empty path gives a key that has no PluginPath value at all, which is not the same as
        // a PluginPath holding an empty string. The key still goes into the order list.
        if (path.empty()) createKey(underRoot(name)); else addPluginKey(name, path);
        order.push_back(name);
    }
    // With an empty table the loop has made no key, so the root is made here on its own before the
    // order list is written and before subKeys reads it.
    createKey(kRoot);
    writeOrder(order);
}

// One row of the table: the keys there beforehand, the path given to add, and the text expected
// back. The field what becomes part of the test's name, so it may hold only letters, digits and
// underscores. Because err is compared whole, a second warning that nobody expected fails the case
// as well.
struct AddWarningCase {
    const char* what;
    std::vector<PlantedKey> keys;
    std::wstring path;
    std::string err;  // the whole of standard error
};

class PlugregAddWarning : public Plugreg, public ::testing::WithParamInterface<AddWarningCase> {};

// A warning, and the plugin registered all the same.
TEST_P(PlugregAddWarning, IsSaidAndThePluginRegistered) {
    const AddWarningCase& c = GetParam();
    plant(c.keys);
    // Set only around the run: the row that uses this variable must get as far as the warning
    // about the missing file, while PLUGREG_ADD_UNDEFINED is left unset for the row that expects
    // the other warning. Passing nullptr afterwards removes the variable again, so that later
    // tests do not find it.
    SetEnvironmentVariableW(L"PLUGREG_ADD_DEFINED", L"C:\\Defined");
    const ToolRun run = runTool({L"add", c.path});
    SetEnvironmentVariableW(L"PLUGREG_ADD_DEFINED", nullptr);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // rfind with start position 0 can match only at the very beginning, so this is a test for a
    // prefix. The rest of the line is left open, as it differs from case to case.
    EXPECT_EQ(run.out.rfind("added plugin.", 0), 0u) << run.out;
    EXPECT_EQ(run.err, c.err);
    // Rebuilds the key name from the path: C:\Other\ALPHA.DLL gives plugin.ALPHA.DLL. For a path
    // without a separator find_last_of returns npos, and npos + 1 wraps to 0, so the whole path
    // would be taken as the file name.
    const std::wstring name = L"plugin." + c.path.substr(c.path.find_last_of(L"\\/") + 1);
    const std::vector<std::wstring> keys = subKeys(kRoot);
    // The search must ignore case. In the first row the key keeps its old spelling
    // plugin.Alpha.dll, while the name built from the argument is plugin.ALPHA.DLL.
    EXPECT_NE(std::find_if(keys.begin(), keys.end(),
                           [&](const std::wstring& each) {
                               // A length of -1 means that the string ends at its null character,
                               // and TRUE ignores case. The function returns CSTR_EQUAL for equal
                               // strings, not 0 as strcmp does, so the result has to be compared
                               // with that constant.
                               return CompareStringOrdinal(each.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
                           }),
              keys.end());
}

// The common end of the warnings about a missing file, with the line break that closes them. It is
// a char array, so a row wraps its own first part in std::string before adding this to it.
const char kNoFile[] = "names no existing file (yet); the application cannot load it until it is there\n";

// The first row expects two lines, one for the replaced path and one for the missing file. The
// second gives the same path in other letter case, which counts as no replacement, so only the
// missing file is reported. The relative and undefined-variable rows expect their own warning
// alone, without the one about a missing file.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregAddWarning,
    ::testing::Values(
        AddWarningCase{"another_path_of_the_same_name", {{L"plugin.Alpha.dll", L"C:\\Plug\\Alpha.dll"}},
                       L"C:\\Other\\ALPHA.DLL",
                       std::string("plugreg: plugin.Alpha.dll: replaced its path \"C:\\Plug\\Alpha.dll\" with "
                                   "\"C:\\Other\\ALPHA.DLL\" (a plugin's file name names it, in any folder)\n"
                                   "plugreg: plugin.Alpha.dll: its path \"C:\\Other\\ALPHA.DLL\" ") + kNoFile},
        AddWarningCase{"the_same_path_in_another_case_replaces_nothing", {{L"plugin.Alpha.dll", L"C:\\Plug\\Alpha.dll"}},
                       L"c:\\plug\\ALPHA.dll",
                       std::string("plugreg: plugin.Alpha.dll: its path \"c:\\plug\\ALPHA.dll\" ") + kNoFile},
        AddWarningCase{"a_key_without_a_path_replaces_nothing", {{L"plugin.Alpha.dll", L""}}, L"C:\\Plug\\Alpha.dll",
                       std::string("plugreg: plugin.Alpha.dll: its path \"C:\\Plug\\Alpha.dll\" ") + kNoFile},
        AddWarningCase{"a_file_that_is_not_there", {}, L"C:\\no\\such\\Beta.dll",
                       std::string("plugreg: plugin.Beta.dll: its path \"C:\\no\\such\\Beta.dll\" ") + kNoFile},
        AddWarningCase{"a_relative_path", {}, L"Plugins\\Rel.dll",
                       "plugreg: plugin.Rel.dll: its path \"Plugins\\Rel.dll\" is relative: the application finds the "
                       "file only when its current folder holds it; give the whole path, such as C:\\Plugins\\Rel.dll\n"},
        AddWarningCase{"a_path_relative_to_the_current_drive", {}, L"\\Plugins\\Root.dll",
                       "plugreg: plugin.Root.dll: its path \"\\Plugins\\Root.dll\" is relative: the application finds the "
                       "file only when its current folder holds it; give the whole path, such as C:\\Plugins\\Root.dll\n"},
        AddWarningCase{"an_undefined_variable", {}, L"%PLUGREG_ADD_UNDEFINED%\\Var.dll",
                       "plugreg: plugin.Var.dll: its path \"%PLUGREG_ADD_UNDEFINED%\\Var.dll\" uses "
                       "%PLUGREG_ADD_UNDEFINED%, an environment variable not defined here; the application's "
                       "environment must define it\n"},
        AddWarningCase{"a_defined_variable_to_no_file", {}, L"%PLUGREG_ADD_DEFINED%\\Var.dll",
                       std::string("plugreg: plugin.Var.dll: its path \"%PLUGREG_ADD_DEFINED%\\Var.dll\" ") + kNoFile}),
    [](const auto& info) { return std::string(info.param.what); });

// The key already holds this very path and the file exists, so there is neither a replacement nor
// a missing file to report, and standard error must be empty.
TEST_F(Plugreg, AddOfAFileThatIsThereSaysNothingMore) {
    const std::wstring path = existingFile(L"There.dll");
    addPluginKey(L"plugin.There.dll", path);
    writeOrder({L"plugin.There.dll"});
    const ToolRun run = runTool({L"add", path});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    // The trailing separator makes the argument name the folder itself, which exists. Existing is
    // therefore not enough for add to accept a path.
    const ToolRun folder = runTool({L"add", localAppData() + L"\\"});
    EXPECT_EQ(folder.exitCode, 1u);  // a folder is refused, not warned about
}

// One row: the planted keys, the single argument of remove, all of standard output, and the keys
// left. The vectors are compared element by element, so keysAfter must stand in the order in which
// subKeys returns the names.
struct RemoveCase {
    const char* what;
    std::vector<PlantedKey> keys;
    std::wstring argument;
    std::string out;
    std::vector<std::wstring> keysAfter;
};

class PlugregRemove : public Plugreg, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(PlugregRemove, TakesAKeyNameAFileNameOrAPath) {
    const RemoveCase& c = GetParam();
    plant(c.keys);
    const ToolRun run = runTool({L"remove", c.argument});
    // Exit code 0 holds for the last row too, where nothing matches: removing what is not
    // registered is reported but is not a failure.
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(subKeys(kRoot), c.keysAfter);
    // No entry is left to name what went.
    const auto order = storedOrder();
    // The order list must still exist, even when the last plugin went and it is empty. The
    // assertion also ends the test before a missing list is dereferenced below.
    ASSERT_TRUE(order);
    // Comparing sizes is enough because plant listed each key once: one key fewer has to mean one
    // entry fewer. When nothing was removed, both stay at 1.
    EXPECT_EQ(order->size(), c.keysAfter.size());
}

// The rows fix how an argument is resolved. It is first taken as a key name, ignoring case; only
// when no such key exists is "plugin." put before its file name. So plugin.X.dll removes the key
// plugin.X.dll if there is one, and otherwise plugin.plugin.X.dll. The folder of a path plays no
// part: X:\any\D.dll removes plugin.D.dll.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregRemove,
    ::testing::Values(
        RemoveCase{"a_key_whose_name_differs_from_its_path",
                   {{L"plugin.Shared.dll", L"C:\\Plug\\D.dll"}, {L"plugin.A.dll", L"C:\\Plug\\A.dll"}},
                   L"plugin.Shared.dll", "removed plugin.Shared.dll\n", {L"plugin.A.dll"}},
        RemoveCase{"a_key_without_a_path", {{L"plugin.NoPath.dll", L""}, {L"plugin.A.dll", L"C:\\Plug\\A.dll"}},
                   L"plugin.NoPath.dll", "removed plugin.NoPath.dll\n", {L"plugin.A.dll"}},
        RemoveCase{"a_key_name_in_another_case", {{L"plugin.NoPath.dll", L""}}, L"PLUGIN.nopath.DLL",
                   "removed plugin.NoPath.dll\n", {}},
        RemoveCase{"a_file_name", {{L"plugin.D.dll", L"C:\\Plug\\D.dll"}}, L"d.dll", "removed plugin.D.dll\n", {}},
        RemoveCase{"a_path_in_any_folder", {{L"plugin.D.dll", L"C:\\Plug\\D.dll"}}, L"X:\\any\\D.dll",
                   "removed plugin.D.dll\n", {}},
        RemoveCase{"a_file_whose_name_starts_with_the_prefix", {{L"plugin.plugin.X.dll", L"C:\\Plug\\plugin.X.dll"}},
                   L"plugin.X.dll", "removed plugin.plugin.X.dll\n", {}},
        RemoveCase{"the_key_name_before_the_file_name", {{L"plugin.X.dll", L"C:\\X.dll"}, {L"plugin.plugin.X.dll", L"C:\\plugin.X.dll"}},
                   L"plugin.X.dll", "removed plugin.X.dll\n", {L"plugin.plugin.X.dll"}},
        RemoveCase{"a_key_name_that_names_nothing", {{L"plugin.A.dll", L"C:\\Plug\\A.dll"}}, L"plugin.None.dll",
                   "neither plugin.None.dll nor plugin.plugin.None.dll was registered\n", {L"plugin.A.dll"}}),
    [](const auto& info) { return std::string(info.param.what); });

// A path whose key is named otherwise removes nothing, and says which key holds it.
TEST_F(Plugreg, RemoveByThePathOfARenamedKeyPointsAtItsKeyName) {
    // The key is called Shared while its path ends in D.dll, so the name derived from the
    // argument, plugin.d.DLL, cannot find it.
    plant({{L"plugin.Shared.dll", L"C:\\Plug\\D.dll"}});
    // The argument also differs in letter case from the stored path, so the hint about
    // plugin.Shared.dll depends on a comparison of paths that ignores case.
    const ToolRun run = runTool({L"remove", L"c:\\plug\\d.DLL"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, "plugin.d.DLL was not registered\n");
    EXPECT_EQ(run.err,
              "plugreg: plugin.Shared.dll holds that path under a name of its own; 'plugreg remove plugin.Shared.dll' "
              "removes it\n");
    // The hint only names the command to use; the key itself has to be there still.
    EXPECT_EQ(subKeys(kRoot), std::vector<std::wstring>{L"plugin.Shared.dll"});
}

// In the literals below, \n is a line feed, \t a tab that is followed by "here", and \x1f ends at
// the dot because a dot is no hexadecimal digit. A letter from a to f in its place would be drawn
// into the escape.
TEST_F(Plugreg, ListShowsControlCharactersOfAPathAndJsonKeepsThem) {
    addPluginKey(L"plugin.a.dll", L"C:\\one\nline\\a.dll");
    addPluginKey(L"plugin.b.dll", L"C:\\tab\there\\b\x1f.dll");
    writeOrder({L"plugin.a.dll", L"plugin.b.dll"});
    // Written raw, the line feed would split one path over two lines of the list. Each control
    // character is shown as its code point instead, so one line stays one plugin.
    EXPECT_EQ(runTool({L"list"}).out, "C:\\one<U+000A>line\\a.dll\nC:\\tab<U+0009>here\\b<U+001F>.dll\n");
    EXPECT_EQ(runTool({L"list", L"--json"}).out,
              "[\n  \"C:\\\\one\\nline\\\\a.dll\",\n  \"C:\\\\tab\\there\\\\b\\u001f.dll\"\n]\n");
    const ToolRun check = runTool({L"check"});
    EXPECT_NE(check.out.find("plugin key \"plugin.a.dll\": its path \"C:\\one<U+000A>line\\a.dll\" holds a control "
                             "character"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("[path-has-control-character]"), std::string::npos) << check.out;
}

}  // namespace
