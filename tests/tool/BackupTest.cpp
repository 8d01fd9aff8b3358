// Files that plugreg writes and reads: export replaces its file only once the
// new one is whole; import saves the plugins as they are before any change,
// reads the encodings Windows programs write, keeps what no file can hold,
// and warns about each path it takes.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/RawRegistry.h"

using namespace testreg;
using nlohmann::json;

namespace {

// Returns the whole content as bytes, without any change of line ends. A file that cannot be
// opened gives "(missing)", so that a comparison fails with a readable text and not with an empty
// one, which could be mistaken for an empty file.
std::string readFile(const std::wstring& path) {
    std::string bytes;
    // All three share flags are given so that the open does not fail merely because another handle
    // has the file open for writing or deletion.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return "(missing)";
    // The file is read in blocks of up to 4096 bytes. A successful read of 0 bytes marks the end
    // of the file, and only the bytes reported in read are appended, as the last block is usually
    // shorter.
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(handle);
    return bytes;
}

// CREATE_ALWAYS empties a file that exists already, so nothing of a longer old content remains. A
// fatal assertion needs a function returning void, and it leaves only this function: the calling
// test is marked as failed but goes on.
void writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // The file was opened with share mode 0, which keeps others out until this handle is closed.
    // The tool can open it only after this.
    CloseHandle(handle);
}

std::wstring temporaryFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, buffer);
    std::wstring folder(buffer, length);
    // GetTempPathW returns the folder with a backslash at its end. It is dropped because callers
    // add their own, and because one export case needs the bare folder and another the folder with
    // a separator.
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// The temporary files that export writes beside its target.
std::vector<std::wstring> temporaryFilesLeft(const std::wstring& folder) { return filesIn(folder, L"prg*.tmp"); }

// One entry of an export file for the usual plugin: its path is a REG_SZ and it stands in the
// order list. A test that needs something else changes or adds a field in the result.
json plugin(const std::string& name, const std::string& path) {
    return json{{"name", name}, {"path", path}, {"type", "REG_SZ"}, {"listed", true}};
}

// Wraps the entries in the envelope that import expects. The nested braces become a JSON object
// because each inner pair starts with a string, and the vector becomes an array, an empty one
// included.
std::string pluginFile(const std::vector<json>& plugins) {
    return json{{"format", "plugreg-plugins"}, {"version", 1}, {"plugins", plugins}}.dump(2);
}

// Two properties matter to the tests. The order list is the reverse of the alphabetical order, so
// a lost order shows up; and plugin.Shared.dll has a path ending in D.dll, so a key name rebuilt
// from the path would show up as well.
void plantAB() {
    addPluginKey(L"plugin.A.dll", L"C:\\Plug\\A.dll");
    addPluginKey(L"plugin.Shared.dll", L"C:\\Plug\\D.dll");
    writeOrder({L"plugin.Shared.dll", L"plugin.A.dll"});
}

// --- export FILE -----------------------------------------------------------

// A hard link to the old file shows whether it was written in place: a new
// file moved over the name leaves the link's content as it was.
TEST_F(Plugreg, ExportReplacesTheFileWithANewOneOnceItIsWhole) {
    plantAB();
    const std::wstring target = scratchPath(L"plugreg-whole.json");
    const std::wstring link = scratchPath(L"plugreg-whole-link.json");
    writeFile(target, "the previous backup\n");
    // From here the two names stand for one file, and a write through either name would be seen
    // through both.
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), target.c_str(), nullptr));

    const ToolRun run = runTool({L"export", target});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(readFile(link), "the previous backup\n");
    // The file must hold the same bytes that export without FILE writes to standard output.
    EXPECT_EQ(readFile(target), runTool({L"export"}).out);
    EXPECT_EQ(temporaryFilesLeft(temporaryFolder()), std::vector<std::wstring>{});
}

TEST_F(Plugreg, ExportThatCannotReplaceTheFileLeavesItAndNoTemporaryFile) {
    plantAB();
    const std::wstring target = scratchPath(L"plugreg-held.json");
    writeFile(target, "the previous backup\n");
    // Held open by another program that lets nobody delete or rename it.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle above does not share deletion, so Windows refuses to replace or rename the target
    // for as long as it is open. The run therefore has to come before CloseHandle.
    const ToolRun run = runTool({L"export", target});
    // Closed directly after the run, before the checks, so that no outcome of theirs leaves the
    // file held open.
    CloseHandle(held);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("cannot write \"" + utf8(target) + "\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a file that was there is as it was"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(target), "the previous backup\n");
    EXPECT_EQ(temporaryFilesLeft(temporaryFolder()), std::vector<std::wstring>{});
}

// One place that export must refuse, with the part of the message that gives the reason. The
// reason is checked because all rows end with the same exit code.
struct PlaceCase {
    const char* what;
    std::wstring target;  // below the temporary folder when relative
    const char* inMessage;
};

class PlugregExportPlace : public Plugreg, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlugregExportPlace, IsRefusedWithItsReasonAndNothingWritten) {
    plantAB();
    const std::wstring folder = temporaryFolder();
    // Taken before the run and compared afterwards, so a target or a temporary file left behind is
    // noticed whatever its name.
    const std::vector<std::wstring> before = filesIn(folder);
    // A target starting with C: is used as it stands; others are appended to the temporary folder.
    // So "" gives the folder itself, "\" the folder with a separator at its end, and "\NUL" a
    // device name inside it.
    const std::wstring target = GetParam().target.rfind(L"C:", 0) == 0 ? GetParam().target : folder + GetParam().target;
    const ToolRun run = runTool({L"export", target});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().inMessage), std::string::npos) << run.err;
    EXPECT_EQ(filesIn(folder), before);
}

// Windows reserves device names such as NUL and CON in any folder, in any letter case and with an
// extension too, which is why con.json is refused although it looks like an ordinary file name.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregExportPlace,
    ::testing::Values(PlaceCase{"a_folder", L"", "is a folder; give the name of a file in it"},
                      PlaceCase{"a_path_ending_in_a_separator", L"\\", "names a folder (it ends in a separator)"},
                      PlaceCase{"the_device_nul", L"\\NUL", "names a device (NUL)"},
                      PlaceCase{"a_device_with_an_extension", L"\\con.json", "names a device"},
                      PlaceCase{"a_folder_that_does_not_exist", L"C:\\no\\such\\folder\\plugins.json",
                                "the folder \"C:\\no\\such\\folder\\\" does not exist"}),
    [](const auto& info) { return std::string(info.param.what); });

// --- the backup before an import ------------------------------------------

TEST_F(Plugreg, ImportSavesThePluginsFirstAndOneCommandUndoesIt) {
    plantAB();
    // Kept for later: the backup must match this text byte for byte, and the undo must bring back
    // the list taken on the next line.
    const std::string exportedBefore = runTool({L"export"}).out;
    const std::string listBefore = runTool({L"list"}).out;
    const RootSnapshot before = snapshotRoot();
    // The file names only plugin.C.dll, so with --replace both planted plugins go. That makes the
    // undo below restore keys and not just values.
    const std::wstring file = fileWith(L"plugreg-import-other.json", pluginFile({plugin("plugin.C.dll", "C:\\Plug\\C.dll")}));

    const ToolRun run = runTool({L"import", L"--replace", file});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    const std::vector<std::wstring> backups = filesIn(backupFolder());
    // Has to be fatal, as backups[0] is read next and does not exist in an empty vector.
    ASSERT_EQ(backups.size(), 1u);
    const std::wstring backup = backupFolder() + L"\\" + backups[0];
    EXPECT_EQ(backups[0].rfind(L"plugins-", 0), 0u);
    // The two lines must open the output, ahead of the report of changes, and both give the full
    // path of the backup. The command is quoted so that it still works when the path holds spaces.
    EXPECT_EQ(run.out.rfind("saved the plugins as they were to " + utf8(backup) + "\n" +
                                "to undo this import: plugreg import --replace \"" + utf8(backup) + "\"\n",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(readFile(backup), exportedBefore);
    EXPECT_EQ(runTool({L"list"}).out, "C:\\Plug\\C.dll\n");

    // The command it printed gives the plugins back, the renamed key too.
    const ToolRun undo = runTool({L"import", L"--replace", backup});
    ASSERT_EQ(undo.exitCode, 0u) << undo.err;
    EXPECT_EQ(runTool({L"list"}).out, listBefore);
    // The snapshot is stricter than the list: the list shows only paths, so a key that came back
    // under another name would pass there and fail here.
    EXPECT_EQ(snapshotRoot(), before);
    // The undo is an import like any other and saves the state it replaces, hence a second backup
    // beside the first.
    EXPECT_EQ(filesIn(backupFolder()).size(), 2u);
}

TEST_F(Plugreg, ImportKeepsTheLastTenBackups) {
    plantAB();
    // CreateDirectoryW makes only the last folder of a path, so the parent has to be made first.
    CreateDirectoryW((localAppData() + L"\\PluginRegistry").c_str(), nullptr);
    CreateDirectoryW(backupFolder().c_str(), nullptr);
    // Makes twelve old backups, with seconds 10 to 21. Two digits throughout keep the names
    // equally long, so sorting by name is sorting by time. With the one that import adds there are
    // 13, and keeping ten means that 10, 11 and 12 go and 13 becomes the oldest.
    for (int i = 10; i < 22; ++i) {
        writeFile(backupFolder() + L"\\plugins-20000101T0000" + std::to_wstring(i) + L".000Z.json", "{}");
    }
    // A file in the same folder that does not fit the backup name pattern. Clearing out old
    // backups must neither count nor delete it.
    writeFile(backupFolder() + L"\\notes.txt", "not a backup");
    const std::wstring file = fileWith(L"plugreg-import-c.json", pluginFile({plugin("plugin.C.dll", "C:\\Plug\\C.dll")}));
    ASSERT_EQ(runTool({L"import", file}).exitCode, 0u);
    const std::vector<std::wstring> kept = filesIn(backupFolder(), L"plugins-*.json");
    // Fatal because front and back below need a vector that is not empty.
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.front(), L"plugins-20000101T000013.000Z.json");  // the three oldest went
    EXPECT_NE(kept.back().find(L"Z.json"), std::wstring::npos);
    EXPECT_EQ(kept.back().rfind(L"plugins-2000", 0), std::wstring::npos);  // the new one stays
    EXPECT_EQ(filesIn(backupFolder(), L"notes.txt").size(), 1u);
}

TEST_F(Plugreg, ImportWithoutBackupOrWithoutChangeSavesNothing) {
    plantAB();
    // The tool's own export is imported unchanged, which also shows that a file written by export
    // describes the registry completely enough to be recognized as equal.
    const std::wstring same = fileWith(L"plugreg-import-same.json", runTool({L"export"}).out);
    // No option turns the backup off here; it is left out because the import would change nothing.
    const ToolRun unchanged = runTool({L"import", same});
    EXPECT_EQ(unchanged.out, "nothing to change: the plugins are registered as the file says\n");
    const std::wstring other = fileWith(L"plugreg-import-c.json", pluginFile({plugin("plugin.C.dll", "C:\\Plug\\C.dll")}));
    const ToolRun run = runTool({L"import", L"--no-backup", other});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out.find("saved the plugins"), std::string::npos) << run.out;
    // Covers both runs at once: neither the one without a change nor the one with --no-backup may
    // leave a file.
    EXPECT_EQ(filesIn(backupFolder()), std::vector<std::wstring>{});
}

// One way in which saving can fail. The arrange member is a plain function pointer, so the lambdas
// in the table cannot capture anything; they get the local application data folder as their
// argument.
struct BackupFailureCase {
    const char* what;
    void (*arrange)(const std::wstring& localAppData);
    const char* inMessage;
};

class PlugregBackupFailure : public Plugreg, public ::testing::WithParamInterface<BackupFailureCase> {};

TEST_P(PlugregBackupFailure, StopsTheImportBeforeAnyChange) {
    plantAB();
    const RootSnapshot before = snapshotRoot();
    // Arranged after planting and after the snapshot, so that the snapshot shows a normal state.
    // The folder is looked up before the call, which matters for the case that removes
    // LOCALAPPDATA.
    GetParam().arrange(localAppData());
    const std::wstring file = fileWith(L"plugreg-import-c.json", pluginFile({plugin("plugin.C.dll", "C:\\Plug\\C.dll")}));
    // Both forms of import are tried under the same obstacle, and the snapshot is compared after
    // each, so a change made by the first cannot be hidden by the second.
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{L"import", file}, std::vector<std::wstring>{L"import", L"--replace", file}}) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 1u);
        // Standard output stays empty, so there is no claim of a saved backup and no report of a
        // change that did not happen.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("cannot import: the plugins as they are could not be saved first: "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(GetParam().inMessage), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was imported ('--no-backup' imports without saving them)"), std::string::npos)
            << run.err;
        EXPECT_EQ(snapshotRoot(), before);
    }
}

// In the first row a file takes the name PluginRegistry, and Windows cannot make a folder where a
// file of the same name stands. In the second the place for the backup cannot even be worked out.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregBackupFailure,
    ::testing::Values(
        BackupFailureCase{"its_folder_is_a_file",
                          [](const std::wstring& base) { writeFile(base + L"\\PluginRegistry", "in the way"); },
                          "PluginRegistry\" cannot be made"},
        BackupFailureCase{"local_app_data_is_not_set",
                          [](const std::wstring&) { SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr); },
                          "LOCALAPPDATA, which names its folder, is not set"}),
    [](const auto& info) { return std::string(info.param.what); });

// --- what import takes and keeps ------------------------------------------

TEST_F(Plugreg, ReplacingImportKeepsTheKeysNoFileCanHold) {
    // An ordinary plugin that the file lacks. It is the counterpart to the next two: --replace has
    // to remove this one and leave those.
    addPluginKey(L"plugin.gone.dll", L"C:\\Plug\\gone.dll");
    // Four bytes in little-endian order, the number 1 as a REG_DWORD. The length is passed
    // explicitly because the value holds zero bytes, and a string function would stop after the
    // first byte.
    writeRaw(underRoot(L"plugin.number.dll"), L"PluginPath", REG_DWORD, "\1\0\0\0", 4);
    // Written straight into the registry, as registration refuses a path whose file name is the
    // device NUL with an extension.
    addPluginKey(L"plugin.nul.dll", L"C:\\Plug\\nul.dll");
    writeOrder({L"plugin.gone.dll", L"plugin.number.dll", L"plugin.nul.dll"});
    const std::wstring file = fileWith(L"plugreg-import-c.json", pluginFile({plugin("plugin.C.dll", "C:\\Plug\\C.dll")}));
    const ToolRun run = runTool({L"import", L"--replace", L"--no-backup", file});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // The new plugin and both keys that no file can describe remain. A replacing import that
    // deleted them could not be undone from a backup.
    EXPECT_EQ(subKeys(kRoot), (std::vector<std::wstring>{L"plugin.C.dll", L"plugin.nul.dll", L"plugin.number.dll"}));
    EXPECT_NE(run.out.find("removed \"plugin.gone.dll\": the file lacks it"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("left \"plugin.number.dll\" as it is: no export file can hold it, as its PluginPath is of "
                           "type REG_DWORD"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("left \"plugin.nul.dll\" as it is: no export file can hold it, as registration refuses its "
                           "path"),
              std::string::npos)
        << run.err;
}

TEST_F(Plugreg, ImportRecreatesAKeyUnderItsOwnNameWhenTheFileSaysSo) {
    json renamed = plugin("plugin.Shared.dll", "C:\\Plug\\D.dll");
    // The path alone would give the name plugin.D.dll. This field says that the differing name is
    // intended, so import must create plugin.Shared.dll and not derive a name.
    renamed["nameMatchesPath"] = false;
    const std::wstring file = fileWith(L"plugreg-import-renamed.json", pluginFile({renamed}));
    const ToolRun run = runTool({L"import", L"--no-backup", file});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(subKeys(kRoot), std::vector<std::wstring>{L"plugin.Shared.dll"});
    // The stored value is compared with its terminating null, which belongs to the data of a
    // REG_SZ, so a value written without it would fail here.
    EXPECT_EQ(readRaw(underRoot(L"plugin.Shared.dll"), L"PluginPath")->units(), std::wstring(L"C:\\Plug\\D.dll") + L'\0');
    EXPECT_EQ(storedOrder(), std::vector<std::wstring>{L"plugin.Shared.dll"});
}

TEST_F(Plugreg, ImportKeepsUnlistedPluginsUnlisted) {
    addPluginKey(L"plugin.A.dll", L"C:\\Plug\\A.dll");
    writeOrder({L"plugin.A.dll"});
    json unlisted = plugin("plugin.U.dll", "C:\\Plug\\U.dll");
    // Unlisted means that the key exists but has no entry in the order list, a state that import
    // must reproduce and not tidy up.
    unlisted["listed"] = false;
    const std::wstring file = fileWith(L"plugreg-import-unlisted.json", pluginFile({unlisted}));
    const ToolRun run = runTool({L"import", L"--no-backup", file});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.out.find("added \"plugin.U.dll\" with the path \"C:\\Plug\\U.dll\" (REG_SZ), unlisted as in the file"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(subKeys(kRoot), (std::vector<std::wstring>{L"plugin.A.dll", L"plugin.U.dll"}));
    // Only the old entry is there, although the line above finds both keys.
    EXPECT_EQ(storedOrder(), std::vector<std::wstring>{L"plugin.A.dll"});
    // Again: nothing to change, the key stays unlisted.
    EXPECT_EQ(runTool({L"import", L"--no-backup", file}).out,
              "nothing to change: the plugins are registered as the file says\n");
    // Checked again after the second import, since a repeated run could add the missing entry
    // while reporting no change.
    EXPECT_EQ(storedOrder(), std::vector<std::wstring>{L"plugin.A.dll"});
}

// The six plugins each stand for one situation: an existing file, a missing one, a relative path,
// an undefined variable, a defined variable leading to no file, and a path that replaces another.
// Just the first of them must stay without a warning.
TEST_F(Plugreg, ImportWarnsOnceAboutEachPathItTakes) {
    SetEnvironmentVariableW(L"PLUGREG_DEFINED", L"C:\\Defined");
    const std::wstring present = existingFile(L"present.dll");
    // Registered with another path beforehand, so that import has something to replace. The new
    // path names an existing file, which leaves the replacement as the only thing to warn about.
    addPluginKey(L"plugin.moved.dll", L"C:\\Old\\moved.dll");
    const std::wstring file = fileWith(
        L"plugreg-import-warnings.json",
        pluginFile({plugin("plugin.present.dll", utf8(present)), plugin("plugin.missing.dll", "C:\\no\\such\\missing.dll"),
                    plugin("plugin.relative.dll", "Plugins\\relative.dll"),
                    plugin("plugin.undefined.dll", "%PLUGREG_UNDEFINED%\\undefined.dll"),
                    plugin("plugin.defined.dll", "%PLUGREG_DEFINED%\\defined.dll"),
                    plugin("plugin.moved.dll", utf8(existingFile(L"moved.dll")))}));
    const ToolRun run = runTool({L"import", L"--no-backup", file});
    SetEnvironmentVariableW(L"PLUGREG_DEFINED", nullptr);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // Each text is the beginning of a warning and not the whole line, and the order of the
    // warnings is left open.
    const std::vector<std::string> expected{
        "plugreg: plugin.missing.dll: its path \"C:\\no\\such\\missing.dll\" names no existing file (yet)",
        "plugreg: plugin.relative.dll: its path \"Plugins\\relative.dll\" is relative",
        "plugreg: plugin.undefined.dll: its path \"%PLUGREG_UNDEFINED%\\undefined.dll\" uses %PLUGREG_UNDEFINED%, an "
        "environment variable not defined here",
        "plugreg: plugin.defined.dll: its path \"%PLUGREG_DEFINED%\\defined.dll\" names no existing file (yet)",
        "plugreg: plugin.moved.dll: replaced its path \"C:\\Old\\moved.dll\" with \"" + utf8(existingFile(L"moved.dll"))};
    for (const std::string& line : expected) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    }
    // Counting the line breaks shows that there are exactly five lines. Together with the five
    // matches above, this rules out a second warning about the same path.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), static_cast<std::ptrdiff_t>(expected.size())) << run.err;
    EXPECT_EQ(run.err.find("plugin.present.dll"), std::string::npos) << run.err;
}

// --- the encodings of an import file --------------------------------------

std::string utf16(const std::string& text, bool bigEndian) {
    // The first call has no buffer and only returns the number of UTF-16 units needed; the second
    // fills a string of exactly that size. As the length is given and not -1, no terminating null
    // is counted.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    // The byte order mark is the character U+FEFF in the chosen order: FE FF for big-endian, FF FE
    // for little-endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Each 16-bit unit is split into two bytes. U+00C4 becomes 00 C4 in big-endian and C4 00 in
    // little-endian order. A character beyond U+FFFF is already two units here, so U+1F600 (D83D
    // DE00) is written in little-endian as 3D D8 00 DE.
    for (const wchar_t unit : wide) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>((unit >> 8) & 0xFF);
        // The braces build a string of exactly two characters, so a zero byte is kept; ASCII text
        // has one in each unit.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST_F(Plugreg, ImportReadsUtf8AndUtf16AsWindowsWritesThem) {
    // Beyond the code page and beyond the Basic Multilingual Plane, so that a surrogate pair is read whole.
    const std::string text = pluginFile({plugin("plugin.\xC3\x84rger\xF0\x9F\x98\x80.dll", "C:\\P\\\xC3\x84rger\xF0\x9F\x98\x80.dll")});
    // The same text in four forms. UTF-8 comes with and without its byte order mark, UTF-16 only
    // with one.
    const struct {
        const char* what;
        std::string bytes;
    } encodings[] = {{"utf8", text},
                     {"utf8_with_bom", "\xEF\xBB\xBF" + text},
                     {"utf16_little_endian_with_bom", utf16(text, false)},
                     {"utf16_big_endian_with_bom", utf16(text, true)}};
    for (const auto& encoding : encodings) {
        SCOPED_TRACE(encoding.what);
        // Each encoding starts without plugins. Otherwise the second file would find the plugin
        // registered already, and the test would pass on what the first one wrote.
        deleteTree(L"Software\\Quillmarsh");
        const std::wstring file = fileWith(L"plugreg-import-encoded.json", encoding.bytes);
        const ToolRun run = runTool({L"import", L"--no-backup", file});
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(subKeys(kRoot), std::vector<std::wstring>{L"plugin.\u00c4rger\U0001F600.dll"});
        // The tool writes UTF-8 whatever encoding the file had, so the expected bytes are the same
        // for all four.
        EXPECT_EQ(runTool({L"list"}).out, "C:\\P\\\xC3\x84rger\xF0\x9F\x98\x80.dll\n");
    }
}

}  // namespace
