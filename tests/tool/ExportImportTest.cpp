// plugreg export and import: the file's form, what is left out, the round trip
// to a fresh user, and that a bad file writes nothing at all.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/RawRegistry.h"

using namespace testreg;
using nlohmann::json;

namespace {

// One entry of the "plugins" array. The defaults describe an ordinary plugin: a REG_SZ path whose
// key is named in PluginsSeq. "listed" false marks a key that the order list does not name or
// whose list could not be read.
json plugin(const std::string& name, const std::string& path, const std::string& type = "REG_SZ", bool listed = true) {
    return json{{"name", name}, {"path", path}, {"type", type}, {"listed", listed}};
}

// An entry whose name is not the one its path gives, as export writes it.
json renamedPlugin(const std::string& name, const std::string& path) {
    // The extra member is added here alone, because export leaves it out when name and path agree
    // and the comparison in the export test is exact. On import the same member is what lets a
    // differing name pass.
    json entry = plugin(name, path);
    entry["nameMatchesPath"] = false;
    return entry;
}

// An empty vector becomes an empty array, not null. The json type keeps its members sorted, so
// dump() writes "plugins" before "version"; the import cases therefore also show that the reader
// does not depend on the order of the members.
json pluginFile(const std::vector<json>& plugins) {
    return json{{"format", "plugreg-plugins"}, {"version", 1}, {"plugins", plugins}};
}

// A planted tree, and what export makes of it.
struct ExportCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits and underscores.
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It is called
    // in the test body, once the fixture is set up.
    void (*plant)();
    // 1 when a plugin key had to be left out because its path is missing, unreadable or refused; 0
    // when nothing was lost, even if stderr has something to say.
    DWORD exitCode;
    // The expected entries in file order, held as a JSON array. It converts to a vector when
    // passed to pluginFile, so a case without plugins needs json::array() and not a null value.
    json plugins;
    std::vector<std::string> onStderr;  // each must appear; none means stderr stays empty
};

class PlugregExport : public Plugreg, public ::testing::WithParamInterface<ExportCase> {};

// Runs each planted tree through export and checks the exit code, the JSON content, the opening
// text, stderr and the registry. The content is compared as parsed JSON, which ignores spacing and
// member order; that is why the opening text needs its own check.
TEST_P(PlugregExport, WritesTheFileForm) {
    const ExportCase& c = GetParam();
    c.plant();
    // Taken after planting and before the run, so that the comparison at the end shows export
    // writes nothing to the root, not even to mend a faulty order list.
    const RootSnapshot before = snapshotRoot();
    const ToolRun run = runTool({L"export"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(json::parse(run.out), pluginFile(c.plugins)) << run.out;
    // The members in the documented order, for people who read the file.
    EXPECT_EQ(run.out.rfind("{\n  \"format\": \"plugreg-plugins\",\n  \"version\": 1,\n  \"plugins\": [", 0), 0u)
        << run.out;
    // A case that expects no message demands a silent stderr, so a new warning cannot slip in
    // unnoticed. The other cases look for pieces and allow further text.
    if (c.onStderr.empty()) {
        EXPECT_EQ(run.err, "");
    }
    for (const std::string& piece : c.onStderr) EXPECT_NE(run.err.find(piece), std::string::npos) << run.err;
    EXPECT_EQ(snapshotRoot(), before);
}

// The cases fall into three groups: how entries are ordered, what is left out with exit code 1,
// and what is merely mentioned on stderr with exit code 0.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregExport,
    ::testing::Values(
        ExportCase{"listing_order_then_the_unlisted",
                   [] {
                       // Zeta is listed ahead of Alpha, so that listing order and name order give
                       // different results.
                       writeString(underRoot(L"plugin.Zeta.dll"), L"PluginPath", L"C:\\Plugins\\Zeta.dll");
                       writeString(underRoot(L"plugin.Alpha.dll"), L"PluginPath", L"%PLUGIN_HOME%\\Alpha.dll",
                                   REG_EXPAND_SZ);
                       // Planted in reverse, and expected in name order after the listed plugins.
                       writeString(underRoot(L"plugin.unlisted2.dll"), L"PluginPath", L"C:\\u2\\unlisted2.dll");
                       writeString(underRoot(L"plugin.unlisted1.dll"), L"PluginPath", L"C:\\u1\\unlisted1.dll");
                       // Four entries yield two plugins: the stale one has no key and is skipped,
                       // PLUGIN.ALPHA.DLL finds its key despite the case and is exported in the
                       // key's spelling, and the second Zeta adds nothing.
                       writeOrder({L"plugin.Zeta.dll", L"plugin.stale.dll", L"PLUGIN.ALPHA.DLL", L"plugin.Zeta.dll"});
                   },
                   0,
                   json::array({plugin("plugin.Zeta.dll", "C:\\Plugins\\Zeta.dll"),
                                plugin("plugin.Alpha.dll", "%PLUGIN_HOME%\\Alpha.dll", "REG_EXPAND_SZ"),
                                plugin("plugin.unlisted1.dll", "C:\\u1\\unlisted1.dll", "REG_SZ", false),
                                plugin("plugin.unlisted2.dll", "C:\\u2\\unlisted2.dll", "REG_SZ", false)}),
                   {}},
        ExportCase{"unreadable_order_list_leaves_every_plugin_unlisted",
                   [] {
                       addPluginKey(L"plugin.b.dll", L"C:\\b.dll");
                       addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
                       // The wrong type makes the list unreadable. The size is in bytes: 12
                       // characters of two bytes each, 24, without a terminator. Export then falls
                       // back to name order, a before b, with exit code 0 and no message.
                       writeRaw(kRoot, L"PluginsSeq", REG_SZ, L"plugin.b.dll", 24);
                   },
                   0,
                   json::array({plugin("plugin.a.dll", "C:\\a.dll", "REG_SZ", false),
                                plugin("plugin.b.dll", "C:\\b.dll", "REG_SZ", false)}),
                   {}},
        ExportCase{"paths_that_cannot_be_read_are_left_out",
                   [] {
                       // One readable plugin among three that are not, to show that a bad key does
                       // not stop the export of the others.
                       addPluginKey(L"plugin.good.dll", L"C:\\good.dll");
                       writeRaw(underRoot(L"plugin.number.dll"), L"PluginPath", REG_DWORD, "\1\0\0\0", 4);
                       // The key exists but has no PluginPath value, which is reported differently
                       // from the empty text planted next.
                       createKey(underRoot(L"plugin.nopath.dll"));
                       writeString(underRoot(L"plugin.empty.dll"), L"PluginPath", L"");
                       // All four are listed, so being absent from the output can be due to the
                       // path alone.
                       writeOrder({L"plugin.number.dll", L"plugin.good.dll", L"plugin.nopath.dll", L"plugin.empty.dll"});
                   },
                   1, json::array({plugin("plugin.good.dll", "C:\\good.dll")}),
                   {"left out \"plugin.number.dll\": its PluginPath is of type REG_DWORD",
                    "left out \"plugin.nopath.dll\": it has no PluginPath value",
                    "left out \"plugin.empty.dll\": its PluginPath is empty"}},
        ExportCase{"a_name_that_differs_from_its_path_is_exported_and_said",
                   [] {
                       addPluginKey(L"plugin.good.dll", L"C:\\good.dll");
                       // The path gives plugin.D.dll but the key is plugin.Shared.dll. The entry
                       // is still exported, with "nameMatchesPath" false, so nothing is lost and
                       // the exit code stays 0.
                       addPluginKey(L"plugin.Shared.dll", L"C:\\Plug\\D.dll");
                       writeOrder({L"plugin.good.dll", L"plugin.Shared.dll"});
                   },
                   0,
                   json::array({plugin("plugin.good.dll", "C:\\good.dll"),
                                renamedPlugin("plugin.Shared.dll", "C:\\Plug\\D.dll")}),
                   {"exported \"plugin.Shared.dll\" under its own name, which differs from \"plugin.D.dll\", the key "
                    "name that its path gives (\"nameMatchesPath\": false)"}},
        ExportCase{"two_keys_of_one_file_are_both_exported",
                   [] {
                       addPluginKey(L"plugin.A.dll", L"C:\\Plug\\A.dll");
                       // Both keys point to A.dll, and the name fits just one of them. Export does
                       // not merge them: E is marked as renamed, A is an ordinary entry, and the
                       // listed order E, A is kept.
                       addPluginKey(L"plugin.E.dll", L"C:\\Plug\\A.dll");
                       writeOrder({L"plugin.E.dll", L"plugin.A.dll"});
                   },
                   0,
                   json::array({renamedPlugin("plugin.E.dll", "C:\\Plug\\A.dll"),
                                plugin("plugin.A.dll", "C:\\Plug\\A.dll")}),
                   {"exported \"plugin.E.dll\" under its own name"}},
        ExportCase{"a_path_import_would_refuse_is_left_out",
                   [] {
                       addPluginKey(L"plugin.good.dll", L"C:\\good.dll");
                       // A device name counts even with an extension. Import refuses such a path,
                       // and one bad entry makes it refuse the whole file, so exporting it would
                       // spoil the file for the good plugins too.
                       addPluginKey(L"plugin.nul.dll", L"C:\\x\\nul.dll");
                       // The line feed stands in the folder part, so the check must cover the
                       // whole path and not just the file name.
                       addPluginKey(L"plugin.lf.dll", L"C:\\x\ny\\lf.dll");
                       writeOrder({L"plugin.good.dll", L"plugin.nul.dll", L"plugin.lf.dll"});
                   },
                   1, json::array({plugin("plugin.good.dll", "C:\\good.dll")}),
                   {"left out \"plugin.nul.dll\": registration refuses its path: the file name \"nul.dll\" is a device name",
                    "left out \"plugin.lf.dll\": registration refuses its path: the path holds a control character"}},
        ExportCase{"a_subkey_that_is_no_plugin_is_named_but_no_failure",
                   [] {
                       addPluginKey(L"plugin.good.dll", L"C:\\good.dll");
                       // It has a path and is listed, yet without the prefix it is no plugin.
                       // Leaving it out loses no plugin, hence exit code 0.
                       addPluginKey(L"Foreign", L"C:\\foreign.dll");
                       writeOrder({L"plugin.good.dll", L"Foreign"});
                   },
                   0, json::array({plugin("plugin.good.dll", "C:\\good.dll")}),
                   {"left out \"Foreign\": it lacks the \"plugin.\" prefix"}},
        ExportCase{"a_prefix_in_another_case_is_a_plugin_key",
                   [] {
                       // Key, list entry and path differ in case alone. The plugin counts as
                       // listed, keeps the key's spelling and gets no "nameMatchesPath", so case
                       // plays no part in any of these matches.
                       addPluginKey(L"PLUGIN.Keep.dll", L"C:\\c\\Keep.dll");
                       writeOrder({L"plugin.keep.dll"});
                   },
                   0, json::array({plugin("PLUGIN.Keep.dll", "C:\\c\\Keep.dll")}), {}},
        ExportCase{"without_any_plugin_list", [] {}, 0, json::array(), {}}),
    [](const auto& info) { return std::string(info.param.what); });

// The same tree is exported twice, first to standard output and then to a file, and the two texts
// must be equal. With a file name given, standard output carries a one-line report in place of the
// JSON.
TEST_F(Plugreg, ExportToAFileWritesWhatStandardOutputGets) {
    addPluginKey(L"plugin.b.dll", L"C:\\b.dll");
    writeString(underRoot(L"plugin.a.dll"), L"PluginPath", L"%HOME%\\a.dll", REG_EXPAND_SZ);
    writeOrder({L"plugin.b.dll", L"plugin.a.dll"});
    const std::string toStandardOutput = runTool({L"export"}).out;
    const std::wstring file = scratchPath(L"plugreg-export.json");
    const ToolRun toFile = runTool({L"export", file});
    EXPECT_EQ(toFile.exitCode, 0u) << toFile.err;
    EXPECT_EQ(toFile.out, "exported 2 plugins to " + utf8(file) + "\n");
    std::string written;
    // Opened with the Windows API to get the bytes as they are, with no newline translation that
    // could hide a difference.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    char buffer[4096];
    // At the end of the file ReadFile succeeds with zero bytes, so the loop has to test the count
    // as well as the result.
    DWORD read = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &read, nullptr) && read > 0) written.append(buffer, read);
    CloseHandle(handle);
    EXPECT_EQ(written, toStandardOutput);
}

// A state with Unicode names and %VAR% paths of both types, exported, the user's tree deleted, imported: the same tree again.
TEST_F(Plugreg, ExportThenImportOnAFreshUserGivesTheSameTree) {
    // The names cover a Latin letter with an umlaut, Cyrillic, and a character that needs a
    // surrogate pair in UTF-16 and four bytes in UTF-8, since the text changes encoding on the way
    // out and back.
    writeString(underRoot(L"plugin.\u00c4rger.dll"), L"PluginPath", L"%APPDATA%\\\u00c4rger.dll", REG_EXPAND_SZ);
    writeString(underRoot(L"plugin.\u041f\u043b\u0430\u0433\u0438\u043d.dll"), L"PluginPath",
                L"D:\\\u041f\u043b\u0430\u0433\u0438\u043d\u044b\\\u041f\u043b\u0430\u0433\u0438\u043d.dll");
    // A %VAR% path stored as REG_SZ. Its type must come back from the file's "type" member;
    // guessing it from the percent signs would turn it into REG_EXPAND_SZ.
    writeString(underRoot(L"plugin.\U0001F600.dll"), L"PluginPath", L"%PLUGIN_HOME%\\\U0001F600.dll");
    writeString(underRoot(L"plugin.plain.dll"), L"PluginPath", L"C:\\Plugins\\plain.dll");
    // Deliberately not in name order, so that an import which ignored the file's order would fail
    // the comparison.
    writeOrder({L"plugin.\U0001F600.dll", L"plugin.plain.dll", L"plugin.\u041f\u043b\u0430\u0433\u0438\u043d.dll",
                L"plugin.\u00c4rger.dll"});
    const RootSnapshot exported = snapshotRoot();

    const std::wstring file = scratchPath(L"plugreg-round-trip.json");
    // An assertion that stops the test, because the next step deletes the tree and the file is
    // then its sole copy.
    ASSERT_EQ(runTool({L"export", file}).exitCode, 0u);
    // Removes the parent key as well, so import has to create the whole branch, as for a user who
    // never registered a plugin.
    deleteTree(L"Software\\Quillmarsh");

    const ToolRun import = runTool({L"import", file});
    EXPECT_EQ(import.exitCode, 0u) << import.err;
    EXPECT_EQ(snapshotRoot(), exported);
    EXPECT_NE(import.out.find("added \"plugin.\u00c4rger.dll\" with the path \"%APPDATA%\\\u00c4rger.dll\" (REG_EXPAND_SZ)"),
              std::string::npos)
        << import.out;

    // A second import of the same file changes nothing.
    const ToolRun again = runTool({L"import", file});
    EXPECT_EQ(again.exitCode, 0u) << again.err;
    EXPECT_EQ(again.out, "nothing to change: the plugins are registered as the file says\n");
    EXPECT_EQ(snapshotRoot(), exported);
}

// A planted tree, a file imported into it, and the tree afterwards. The report
// follows the steps: the order list first, then the paths, then the removals.
struct ImportCase {
    const char* what;
    void (*plant)();
    // The entries in file order, which is also the order they must take at the front of
    // PluginsSeq.
    std::vector<json> file;
    bool replace;
    std::vector<std::wstring> order;    // PluginsSeq afterwards
    // Sorted by code unit, capitals before small letters: plugin.B.dll stands ahead of
    // plugin.a.dll.
    std::vector<std::wstring> subkeys;  // the root's subkeys afterwards
    // The complete report, compared exactly, so a missing, extra or reordered line fails the case.
    std::string out;
};

class PlugregImport : public Plugreg, public ::testing::WithParamInterface<ImportCase> {};

// Imports the file into the planted tree, checks report, order list, subkeys and stored paths, and
// then imports it again. The second run uses the same arguments, --replace included, and must
// leave the snapshot unchanged.
TEST_P(PlugregImport, RegistersTheFileInItsOrderAndOnlyOnce) {
    const ImportCase& c = GetParam();
    c.plant();
    const std::wstring file = fileWith(L"plugreg-import.json", pluginFile(c.file).dump());
    // The backup has tests of its own.
    std::vector<std::wstring> arguments{L"import", file, L"--no-backup"};
    if (c.replace) arguments.push_back(L"--replace");
    const ToolRun run = runTool(arguments);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // Nothing on stderr but the warnings about the paths (files that are not there, say).
    std::istringstream messages(run.err);
    // With an empty stderr the loop does not run. Otherwise each line must be about a plugin, and
    // the notice of an incomplete import is ruled out separately because the prefix alone might
    // let it through.
    for (std::string line; std::getline(messages, line);) {
        EXPECT_EQ(line.rfind("plugreg: plugin.", 0), 0u) << line;
        EXPECT_EQ(line.find("the import is incomplete"), std::string::npos) << line;
    }
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(storedOrder(), c.order);
    EXPECT_EQ(subKeys(kRoot), c.subkeys);
    // Every path as the file has it, with its type.
    for (const json& entry : c.file) {
        std::wstring name, path;
        for (const auto& [text, wide] : {std::pair<std::string, std::wstring*>{entry.at("name"), &name},
                                         {entry.at("path"), &path}}) {
            *wide = std::wstring(text.begin(), text.end());  // the cases are ASCII
        }
        // The stored key may be spelled unlike the file's name: an entry PLUGIN.A.DLL is found as
        // the existing plugin.a.dll. An exact comparison would miss it.
        const auto stored = std::find_if(c.subkeys.begin(), c.subkeys.end(), [&](const std::wstring& key) {
            return CompareStringOrdinal(key.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
        });
        ASSERT_NE(stored, c.subkeys.end()) << utf8(name);
        const auto value = readRaw(underRoot(*stored), L"PluginPath");
        ASSERT_TRUE(value);
        // The raw value includes its terminator, so this also shows that the path is stored with
        // exactly one closing NUL.
        EXPECT_EQ(value->units(), path + L'\0');
        EXPECT_EQ(value->type, entry.value("type", "REG_SZ") == "REG_SZ" ? DWORD{REG_SZ} : DWORD{REG_EXPAND_SZ});
    }

    // A second import of the same file changes nothing.
    const RootSnapshot imported = snapshotRoot();
    const ToolRun again = runTool(arguments);
    EXPECT_EQ(again.exitCode, 0u) << again.err;
    EXPECT_EQ(again.out, "nothing to change: the plugins are registered as the file says\n");
    EXPECT_EQ(snapshotRoot(), imported);
}

// The list order y, B, x differs from the name order, so kept order can be told from sorted order.
// B has a capital and an old path, for the case where the file spells it b and moves it.
void plantXYAndB() {
    addPluginKey(L"plugin.x.dll", L"C:\\x.dll");
    addPluginKey(L"plugin.y.dll", L"C:\\y.dll");
    addPluginKey(L"plugin.B.dll", L"C:\\old\\B.dll");
    writeOrder({L"plugin.y.dll", L"plugin.B.dll", L"plugin.x.dll"});
}

// In the first case the file names b and a, and the old list is y, B, x. The file's entries go
// first and B keeps the key's spelling; y and x follow in their old order, giving B, a, y, x. That
// y moved from position 0 to 2 is not reported.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregImport,
    ::testing::Values(
        ImportCase{"file_first_then_the_others_in_their_order", plantXYAndB,
                   {plugin("plugin.b.dll", "C:\\new\\b.dll"), plugin("plugin.a.dll", "%HOME%\\a.dll", "REG_EXPAND_SZ")},
                   false,
                   {L"plugin.B.dll", L"plugin.a.dll", L"plugin.y.dll", L"plugin.x.dll"},
                   {L"plugin.B.dll", L"plugin.a.dll", L"plugin.x.dll", L"plugin.y.dll"},
                   "placed \"plugin.B.dll\" at position 0\n"
                   "placed \"plugin.a.dll\" at position 1\n"
                   "set the path of \"plugin.B.dll\" to \"C:\\new\\b.dll\" (REG_SZ)\n"
                   "added \"plugin.a.dll\" with the path \"%HOME%\\a.dll\" (REG_EXPAND_SZ)\n"},
        ImportCase{"same_path_of_another_type_is_rewritten", plantXYAndB,
                   {plugin("plugin.x.dll", "C:\\x.dll", "REG_EXPAND_SZ")}, false,
                   {L"plugin.x.dll", L"plugin.y.dll", L"plugin.B.dll"},
                   {L"plugin.B.dll", L"plugin.x.dll", L"plugin.y.dll"},
                   "placed \"plugin.x.dll\" at position 0\n"
                   "set the path of \"plugin.x.dll\" to \"C:\\x.dll\" (REG_EXPAND_SZ)\n"},
        ImportCase{"replace_unregisters_what_the_file_lacks_but_no_foreign_subkey",
                   [] {
                       // The file lacks this plugin, so --replace removes both its key and its
                       // list entry.
                       addPluginKey(L"plugin.x.dll", L"C:\\x.dll");
                       // The file has the name and the path in capitals. The name matches
                       // regardless of case and keeps the key's spelling, while the path is
                       // compared exactly and so is rewritten.
                       addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
                       // Without the prefix it is not a plugin, so --replace leaves its key and
                       // its entry in the list alone.
                       addPluginKey(L"Foreign", L"C:\\foreign.dll");
                       writeOrder({L"plugin.x.dll", L"plugin.a.dll", L"Foreign"});
                   },
                   {plugin("PLUGIN.A.DLL", "C:\\A.DLL")}, true, {L"plugin.a.dll", L"Foreign"},
                   {L"Foreign", L"plugin.a.dll"},
                   "placed \"plugin.a.dll\" at position 0\n"
                   "set the path of \"plugin.a.dll\" to \"C:\\A.DLL\" (REG_SZ)\n"
                   "removed \"plugin.x.dll\": the file lacks it\n"},
        ImportCase{"an_unreadable_order_list_is_rebuilt",
                   [] {
                       addPluginKey(L"plugin.y.dll", L"C:\\y.dll");
                       addPluginKey(L"plugin.x.dll", L"C:\\x.dll");
                       // Neither the type nor the odd size fits a list of UTF-16 strings. Import
                       // does not give up: it starts a new list with the file's plugin y and
                       // appends x, which no readable list named.
                       writeRaw(kRoot, L"PluginsSeq", REG_BINARY, "\1\2\3", 3);
                   },
                   {plugin("plugin.y.dll", "C:\\y.dll")}, false, {L"plugin.y.dll", L"plugin.x.dll"},
                   {L"plugin.x.dll", L"plugin.y.dll"},
                   "rebuilt the order list PluginsSeq, which could not be read\n"
                   "placed \"plugin.y.dll\" at position 0\n"
                   "appended plugin key \"plugin.x.dll\" at position 1: the order list did not name it\n"},
        ImportCase{"the_rest_of_the_list_is_mended_as_registration_mends_it",
                   [] {
                       addPluginKey(L"plugin.x.dll", L"C:\\x.dll");
                       addPluginKey(L"plugin.y.dll", L"C:\\y.dll");
                       // Positions in the "dropped" and "respelled" lines count in this old list,
                       // while "placed" counts in the new one. So plugin.gone.dll and plugin.x.dll
                       // can both be reported at position 0. The two old entries for x give way to
                       // the placed one without a message.
                       writeOrder({L"plugin.gone.dll", L"PLUGIN.Y.DLL", L"plugin.x.dll", L"plugin.x.dll"});
                   },
                   {plugin("plugin.x.dll", "C:\\x.dll")}, false, {L"plugin.x.dll", L"plugin.y.dll"},
                   {L"plugin.x.dll", L"plugin.y.dll"},
                   "placed \"plugin.x.dll\" at position 0\n"
                   "dropped stale entry \"plugin.gone.dll\" (position 0): no plugin key has that name\n"
                   "respelled entry \"PLUGIN.Y.DLL\" (position 1) as \"plugin.y.dll\", the key's spelling\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// With --replace an empty file means that no plugin should remain. As none is registered, both
// forms must find nothing to do and must not create even an empty root key.
TEST_F(Plugreg, ImportOfAnEmptyFileOnAFreshUserCreatesNothing) {
    const std::wstring file = fileWith(L"plugreg-empty-import.json", pluginFile({}).dump());
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{L"import", file}, std::vector<std::wstring>{L"import", file, L"--replace"}}) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(run.out, "nothing to change: the plugins are registered as the file says\n");
        EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
    }
}

// A bad file: exit 1, the entry and the reason on stderr, and nothing written.
struct BadFileCase {
    const char* what;
    // A std::string and not a C string, because the UTF-16 cases contain zero bytes that would cut
    // the text short.
    std::string text;
    const char* inMessage;
};

class PlugregBadImport : public Plugreg, public ::testing::WithParamInterface<BadFileCase> {};

// Every case runs with and without --replace, since the removals of a replacing import would do
// the most harm if they began before the file was fully checked.
TEST_P(PlugregBadImport, IsRefusedWhole) {
    addPluginKey(L"plugin.x.dll", L"C:\\x.dll");
    // The stale entry is a tripwire: an import that got as far as writing the order list would
    // drop it, and the snapshots would differ.
    writeOrder({L"plugin.x.dll", L"plugin.stale.dll"});
    const RootSnapshot before = snapshotRoot();
    const std::wstring file = fileWith(L"plugreg-bad-import.json", GetParam().text);
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{L"import", file}, std::vector<std::wstring>{L"import", file, L"--replace"}}) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(GetParam().inMessage), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
        EXPECT_EQ(snapshotRoot(), before);
    }
}

// A valid entry, placed first in most of the entry cases. An import that wrote while it was still
// reading would leave plugin.good.dll behind, and the bad entry's index is then 1, which shows
// that the message counts from 0.
const json kGood = plugin("plugin.good.dll", "C:\\good.dll");

// Suits cases that are valid JSON text. dump() throws on invalid UTF-8, so the cases with broken
// bytes are spelled out by hand.
std::string withPlugins(const std::vector<json>& plugins) { return pluginFile(plugins).dump(); }

// Texts with a zero byte give their length, as the constructor would otherwise stop there:
// "C:\a.dll", NUL and "C:\b.dll" make 8 + 1 + 8 = 17. The overlong name is "plugin." with 249
// letters, 7 + 249 = 256, one more than a registry key name may have. The entries made by
// renamedPlugin get past the check of name against path, so that the later checks of the name or
// the path are the ones that refuse them.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregBadImport,
    ::testing::Values(
        BadFileCase{"not_json", "{\"format\": \"plugreg-plugins\",", "it is not valid JSON"},
        BadFileCase{"empty_file", "", "it is not valid JSON"},
        BadFileCase{"an_array", "[]", "it is not a JSON object"},
        BadFileCase{"other_format", json{{"format", "other"}, {"version", 1}, {"plugins", json::array()}}.dump(),
                    "\"format\": it must be \"plugreg-plugins\""},
        BadFileCase{"no_format", json{{"version", 1}, {"plugins", json::array()}}.dump(), "\"format\""},
        BadFileCase{"newer_version", json{{"format", "plugreg-plugins"}, {"version", 2}, {"plugins", json::array()}}.dump(),
                    "\"version\": this tool reads version 1 only"},
        BadFileCase{"version_as_text",
                    json{{"format", "plugreg-plugins"}, {"version", "1"}, {"plugins", json::array()}}.dump(),
                    "\"version\""},
        BadFileCase{"plugins_not_an_array", json{{"format", "plugreg-plugins"}, {"version", 1}, {"plugins", 3}}.dump(),
                    "\"plugins\": it must be an array"},
        BadFileCase{"entry_not_an_object", withPlugins({kGood, json("C:\\a.dll")}), "plugins[1]: it is not an object"},
        BadFileCase{"entry_without_path", withPlugins({kGood, json{{"name", "plugin.a.dll"}}}),
                    "plugins[1]: it has no \"path\" text"},
        BadFileCase{"entry_without_name", withPlugins({json{{"path", "C:\\a.dll"}}, kGood}),
                    "plugins[0]: it has no \"name\" text"},
        BadFileCase{"name_not_from_its_path", withPlugins({kGood, plugin("plugin.b.dll", "C:\\a.dll")}),
                    "plugins[1] (\"plugin.b.dll\"): its name differs from \"plugin.a.dll\", the key name that its path gives"},
        BadFileCase{"name_twice_in_another_case",
                    withPlugins({kGood, plugin("plugin.a.dll", "C:\\a.dll"), plugin("PLUGIN.A.DLL", "D:\\A.DLL")}),
                    "plugins[2] (\"PLUGIN.A.DLL\"): the plugin stands already at plugins[1]"},
        BadFileCase{"path_that_registration_refuses", withPlugins({kGood, plugin("plugin.a.dll.", "C:\\a.dll.")}),
                    "registration refuses its path: the file name \"a.dll.\" ends in a space or a dot"},
        BadFileCase{"path_naming_a_folder", withPlugins({kGood, plugin("plugin.", "C:\\Plugins\\")}),
                    "registration refuses its path"},
        BadFileCase{"nul_inside_the_path",
                    withPlugins({kGood, plugin("plugin.a.dll", std::string("C:\\a.dll\0C:\\b.dll", 17))}),
                    "it holds a NUL character"},
        BadFileCase{"unknown_type", withPlugins({kGood, plugin("plugin.a.dll", "C:\\a.dll", "REG_DWORD")}),
                    "\"type\" must be \"REG_SZ\" or \"REG_EXPAND_SZ\""},
        BadFileCase{"listed_not_a_boolean",
                    withPlugins({kGood, json{{"name", "plugin.a.dll"}, {"path", "C:\\a.dll"}, {"listed", "yes"}}}),
                    "\"listed\" must be true or false"},
        BadFileCase{"invalid_utf8",
                    "{\"format\": \"plugreg-plugins\", \"version\": 1, \"plugins\": [{\"name\": \"plugin.\xff.dll\", "
                    "\"path\": \"C:\\\\\xff.dll\"}]}",
                    "line 1, column 74: a byte that starts no UTF-8 character"},
        BadFileCase{"invalid_utf8_on_a_later_line",
                    "{\"format\": \"plugreg-plugins\",\n \"version\": 1,\n \"plugins\": [{\"name\": \"plugin.\u00e9\xc3.dll\"}]}",
                    "line 3, column 32: an incomplete UTF-8 character"},
        BadFileCase{"overlong_utf8", "{\"a\": \"\xc0\xaf\"}", "line 1, column 8: a byte that starts no UTF-8 character"},
        BadFileCase{"utf8_surrogate", "{\"a\": \"\xed\xa0\x80\"}", "line 1, column 8: a byte sequence that is no valid"},
        BadFileCase{"utf16_without_a_byte_order_mark", std::string("{\0\"\0", 4),
                    "line 1, column 1: the file looks like UTF-16 without a byte-order mark"},
        BadFileCase{"utf16_with_a_lone_surrogate", std::string("\xff\xfe{\0\n\0\"\0\x00\xd8\"\0}\0", 14),
                    "line 2, column 2: a lone UTF-16 surrogate"},
        BadFileCase{"utf16_cut_in_half", std::string("\xff\xfe{\0}", 5), "half a UTF-16 code unit"},
        BadFileCase{"device_name_alone", withPlugins({kGood, plugin("plugin.CON", "C:\\x\\CON")}),
                    "registration refuses its path: the file name \"CON\" is a device name"},
        BadFileCase{"device_name_with_an_extension", withPlugins({kGood, plugin("plugin.nul.dll", "C:\\x\\nul.dll")}),
                    "registration refuses its path: the file name \"nul.dll\" is a device name"},
        BadFileCase{"device_name_com9", withPlugins({kGood, renamedPlugin("plugin.ok.dll", "C:\\x\\com9.DLL")}),
                    "registration refuses its path: the file name \"com9.DLL\" is a device name"},
        BadFileCase{"renamed_entry_without_the_prefix", withPlugins({kGood, renamedPlugin("Shared.dll", "C:\\D.dll")}),
                    "its name is no plugin key name"},
        BadFileCase{"renamed_entry_with_a_backslash", withPlugins({kGood, renamedPlugin("plugin.a\\b.dll", "C:\\D.dll")}),
                    "its name holds a backslash"},
        BadFileCase{"renamed_entry_too_long",
                    withPlugins({kGood, renamedPlugin("plugin." + std::string(249, 'n'), "C:\\D.dll")}),
                    "its name has 256 code units"},
        BadFileCase{"name_matches_path_not_a_boolean",
                    withPlugins({kGood, json{{"name", "plugin.a.dll"}, {"path", "C:\\a.dll"}, {"nameMatchesPath", 0}}}),
                    "\"nameMatchesPath\" must be true or false"}),
    [](const auto& info) { return std::string(info.param.what); });

// The failure comes before any registry write, so not even the parent key may exist afterwards.
TEST_F(Plugreg, ImportOfAMissingFileIsExitOne) {
    const ToolRun run = runTool({L"import", L"C:\\no\\such\\plugins.json"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("cannot read \"C:\\no\\such\\plugins.json\""), std::string::npos) << run.err;
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

TEST_F(Plugreg, ExportToAFileThatCannotBeWrittenIsExitOne) {
    // The tree is valid and complete, so exit code 1 can come from nothing but the target file.
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
    writeOrder({L"plugin.a.dll"});
    const ToolRun run = runTool({L"export", L"C:\\no\\such\\folder\\plugins.json"});
    EXPECT_EQ(run.exitCode, 1u);
    // The message names the missing folder and not just the file, which shows that export does not
    // create folders on the way.
    EXPECT_NE(run.err.find("cannot export: the folder \"C:\\no\\such\\folder\\\" does not exist"), std::string::npos)
        << run.err;
}

}  // namespace
