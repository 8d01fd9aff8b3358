// plugreg check and list --long reading the plugin files themselves: one
// registered plugin per case, built by this build (tests/tool/images), and the
// one finding it gives for an x86 and for an x64 host, in text and in JSON.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"

using namespace testreg;

namespace {

// The images lie in a folder beside the test program, so the tests do not depend on the current
// directory.
std::wstring imageFixture(const std::wstring& name) { return programDirectory() + L"images\\" + name; }

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector, not
// an error.
std::vector<char> bytesOf(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::wstring& path, const std::vector<char>& bytes) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // and no longer open when the tool reads it. An older file of that name is overwritten.
    std::ofstream(path.c_str(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own for the plugin files of one test, removed afterwards.
class PluginFolder {
public:
    // The name depends on the process id alone: two PluginFolder objects in one process share one
    // directory, and a second CreateDirectoryW just finds it there. A test that needs two separate
    // places must make the other one itself.
    PluginFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"plugreg-images-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    // The files go first because RemoveDirectoryW removes only an empty directory. A file put here
    // by other means than copy() or write() would keep the folder in place.
    ~PluginFolder() {
        for (const std::wstring& file : files_) DeleteFileW(file.c_str());
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& path() const { return path_; }
    // The fixture `fixture` (or the bytes given) in this folder as `name`.
    std::wstring copy(const std::wstring& fixture, const std::wstring& name) {
        // Goes through write(), so the copy is also noted for removal.
        return write(name, bytesOf(imageFixture(fixture)));
    }
    // Gives the full path, ready to be registered as a PluginPath, and notes the file for the
    // destructor.
    std::wstring write(const std::wstring& name, const std::vector<char>& bytes) {
        const std::wstring file = path_ + L"\\" + name;
        writeBytes(file, bytes);
        files_.push_back(file);
        return file;
    }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

// Holds a file open without sharing, so that no one else can read it.
struct ExclusiveOpen {
    // The share mode 0 makes other attempts to open the file for reading fail until the handle is
    // closed. The file must exist already, since OPEN_EXISTING creates nothing.
    explicit ExclusiveOpen(const std::wstring& path)
        : handle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    // CreateFileW reports failure with INVALID_HANDLE_VALUE and not with null, so that is the
    // value to test for.
    ~ExclusiveOpen() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    HANDLE handle;
};

// What check should say of a file for one host: no finding, or exactly one.
struct Expected {
    const char* code;  // nullptr: no finding
    // A part of the "found" text, not the whole. It is not read when code is null.
    const char* inFound;
};

// One plugin file judged twice, because the same image can be right for one host and wrong for the
// other.
struct ImageCase {
    const char* what;
    // Puts the plugin's file (and what lies beside it) in the folder; gives its path.
    std::function<std::wstring(PluginFolder&)> arrange;
    Expected x86;
    Expected x64;
    bool holdOpen = false;  // the test holds the file open without sharing while check runs
};

// Shared by the x86 fixtures. On an x64 host the wrong machine is their one finding: even the
// fixture that lacks a DLL is expected to give no second one about its dependency.
const Expected kWrongForX64{"wrong-machine", "x86 image, host is x64"};

// Works on its own copy of the bytes and returns it. The offset 24 is the 4-byte PE signature and
// the 20-byte file header, 96 leads to the directories, and 8 skips the first of them. Only the
// address is replaced; the size after it stays. The numbers hold for a PE32 image, so pass an x86
// fixture, as PE32+ has its directories elsewhere.
std::vector<char> withImportDirectoryAt(std::vector<char> bytes, std::uint32_t rva) {
    // The 4 bytes at 0x3c of the DOS header hold the offset of the PE signature. They are copied
    // with memcpy because a char buffer promises no alignment for a 32-bit read.
    std::uint32_t peOffset = 0;
    std::memcpy(&peOffset, bytes.data() + 0x3c, 4);
    // A PE32 optional header: the import directory is the second of the directories at 96.
    std::memcpy(bytes.data() + peOffset + 24 + 96 + 8, &rva, 4);
    return bytes;
}

// Where a file has several things wrong, the table also fixes which one is said. A program named
// .dll, a truncated file and a bad import table give the same finding for both hosts, so they come
// before the wrong machine; a missing dependency gives way to it.
const ImageCase kCases[] = {
    {"x86_dll", [](PluginFolder& f) { return f.copy(L"plugreg-fixture-x86.dll", L"Plugin.dll"); }, {nullptr, ""},
     kWrongForX64},
    {"x64_dll", [](PluginFolder& f) { return f.copy(L"plugreg-fixture-x64.dll", L"Plugin.dll"); },
     {"wrong-machine", "x64 image, host is x86"}, {nullptr, ""}},
    {"exe_named_dll", [](PluginFolder& f) { return f.copy(L"plugreg-fixture-program.exe", L"Plugin.dll"); },
     {"not-a-dll", "an x86 program (EXE), not a DLL"}, {"not-a-dll", "an x86 program (EXE), not a DLL"}},
    {"text_named_dll", [](PluginFolder& f) { return f.write(L"Plugin.dll", {'n', 'o', 't', ' ', 'a', ' ', 'D', 'L', 'L', '\n'}); },
     {"not-a-pe", "a text file, not a Windows image (10 bytes)"}, {"not-a-pe", "a text file, not a Windows image"}},
    {"truncated_dll",
     [](PluginFolder& f) {
         std::vector<char> bytes = bytesOf(imageFixture(L"plugreg-fixture-x86.dll"));
         // Half of the file keeps the headers at its start, so it is still known as an image and
         // is called malformed, not "not-a-pe".
         bytes.resize(bytes.size() / 2);
         return f.write(L"Plugin.dll", bytes);
     },
     {"malformed-image", "the file is truncated"}, {"malformed-image", "the file is truncated"}},
    {"imports_a_missing_dll", [](PluginFolder& f) { return f.copy(L"plugreg-fixture-needs-absent.dll", L"Plugin.dll"); },
     {"missing-dependency", "needs plugreg-fixture-absent.dll, which the loader does not find"}, kWrongForX64},
    {"helper_beside_it_imports_a_missing_dll",
     [](PluginFolder& f) {
         // The helper keeps its own name, since the plugin imports it by that name. Its path is
         // not needed: only the plugin is registered, and check must reach the helper through the
         // imports.
         f.copy(L"plugreg-fixture-helper.dll", L"plugreg-fixture-helper.dll");
         return f.copy(L"plugreg-fixture-uses-helper.dll", L"Plugin.dll");
     },
     {"missing-dependency",
      "needs plugreg-fixture-absent.dll for its dependency plugreg-fixture-helper.dll "
      "(Plugin.dll -> plugreg-fixture-helper.dll -> plugreg-fixture-absent.dll)"},
     kWrongForX64},
    {"delay_loads_a_missing_dll",
     [](PluginFolder& f) { return f.copy(L"plugreg-fixture-delay-absent.dll", L"Plugin.dll"); },
     {"missing-delay-dependency", "may need plugreg-fixture-absent.dll"}, kWrongForX64},
    {"corrupted_import_directory",
     [](PluginFolder& f) {
         // The address 0x7ffffff0 lies far beyond the sections of so small a DLL, and the finding
         // must quote it in the same form.
         return f.write(L"Plugin.dll", withImportDirectoryAt(bytesOf(imageFixture(L"plugreg-fixture-x86.dll")), 0x7ffffff0));
     },
     {"malformed-image", "its import table (RVA 0x7ffffff0) lies outside the file's sections"},
     {"malformed-image", "its import table (RVA 0x7ffffff0) lies outside the file's sections"}},
    {"in_use_without_sharing", [](PluginFolder& f) { return f.copy(L"plugreg-fixture-x86.dll", L"Plugin.dll"); },
     {"file-unreadable", "cannot be read: "}, {"file-unreadable", "cannot be read: "}, true},
};

class PlugregImage : public Plugreg, public ::testing::WithParamInterface<ImageCase> {};

// Runs check for one host in JSON and in text, and holds the two against each other: the JSON
// gives the parts, and the text line is built from them.
void expectFinding(const std::wstring& host, const Expected& expected, const std::wstring& file) {
    // Both hosts pass through the same checks, so a failure must say which one it belongs to.
    SCOPED_TRACE(utf8(L"--host " + host));
    const ToolRun json = runTool({L"check", L"--json", L"--host", host});
    const nlohmann::json findings = nlohmann::json::parse(json.out);
    const ToolRun text = runTool({L"check", L"--host", host});
    // A null code must be dealt with first, as the lines below make strings of it.
    if (expected.code == nullptr) {
        EXPECT_EQ(json.exitCode, 0u);
        EXPECT_EQ(findings, nlohmann::json::array()) << json.out;
        EXPECT_EQ(text.out, "no problems found: 1 plugin keys, 1 listed\n");
        EXPECT_EQ(text.exitCode, 0u);
        return;
    }
    // findings[0] needs this to hold. A failed ASSERT leaves this function only, so the caller
    // still goes on to the other host.
    ASSERT_EQ(findings.size(), 1u) << json.out;
    const nlohmann::json& finding = findings[0];
    // A delay-loaded DLL is needed only when it is first called, so its absence is the one code in
    // this table that ranks as a warning.
    const bool warning = std::string(expected.code) == "missing-delay-dependency";
    EXPECT_EQ(finding.at("code"), expected.code) << json.out;
    EXPECT_EQ(finding.at("severity"), warning ? "warning" : "fault");
    EXPECT_EQ(finding.at("subject"), "plugin.Plugin.dll");
    EXPECT_EQ(finding.at("path"), utf8(file));
    // Compared in part because some texts go on with details the table leaves out, such as the
    // file's size or the reason why it cannot be read.
    EXPECT_NE(finding.at("found").get<std::string>().find(expected.inFound), std::string::npos) << json.out;
    EXPECT_FALSE(finding.at("action").get<std::string>().empty());
    // A warning alone lets the plugin load: check succeeds.
    EXPECT_EQ(json.exitCode, warning ? 0u : 1u);
    EXPECT_EQ(text.exitCode, json.exitCode);
    // One line, with the path, what was found, what to do, and the code.
    const std::string line = (warning ? "warning: " : "") + finding.at("message").get<std::string>() + " [" +
                             expected.code + "]\n";
    // Equality, not a search: the text output must hold this one line and nothing more.
    EXPECT_EQ(text.out, line);
    EXPECT_NE(line.find(utf8(file)), std::string::npos);
    EXPECT_NE(line.find(finding.at("action").get<std::string>()), std::string::npos);
}

TEST_P(PlugregImage, GivesExactlyItsFindingForEachHost) {
    const ImageCase& c = GetParam();
    PluginFolder folder;
    // The file must be in place before it is registered, and before it can be held open below.
    const std::wstring file = c.arrange(folder);
    addPluginKey(L"plugin.Plugin.dll", file);
    writeOrder({L"plugin.Plugin.dll"});
    // Declared after the folder and therefore destroyed before it. In the other order the handle
    // would still be open when the folder deletes its files, and the deletion would fail.
    std::unique_ptr<ExclusiveOpen> held;
    if (c.holdOpen) {
        held = std::make_unique<ExclusiveOpen>(file);
        ASSERT_NE(held->handle, INVALID_HANDLE_VALUE);
    }
    // Both runs happen while the file is held, which is why the last case expects the same finding
    // twice.
    expectFinding(L"x86", c.x86, file);
    expectFinding(L"x64", c.x64, file);
}

INSTANTIATE_TEST_SUITE_P(Table, PlugregImage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.what); });

// The loader looks in PATH too: the helper found there, what it lacks is named.
TEST_F(Plugreg, CheckFollowsADependencyFoundThroughPath) {
    PluginFolder plugins;
    PluginFolder elsewhere;
    // Only the path of `elsewhere` is used, with a suffix, because both folder objects name the
    // same directory. The helper must not lie beside the plugin, or it would be found without
    // PATH.
    const std::wstring helperFolder = elsewhere.path() + L"-path";
    CreateDirectoryW(helperFolder.c_str(), nullptr);
    const std::wstring helper = helperFolder + L"\\plugreg-fixture-helper.dll";
    writeBytes(helper, bytesOf(imageFixture(L"plugreg-fixture-helper.dll")));
    addPluginKey(L"plugin.Plugin.dll", plugins.copy(L"plugreg-fixture-uses-helper.dll", L"Plugin.dll"));
    writeOrder({L"plugin.Plugin.dll"});

    // 32768 characters are enough for the longest value an environment variable can have. With
    // room enough the call returns the length without the NUL, so resize leaves just the value.
    std::vector<wchar_t> path(32768);
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    const std::wstring saved(path.begin(), path.end());
    // Run before PATH is changed, to show that the helper is not found otherwise. Without this the
    // second run would prove nothing about PATH.
    const ToolRun without = runTool({L"check", L"--json"});
    SetEnvironmentVariableW(L"PATH", (saved + L";" + helperFolder).c_str());
    const ToolRun with = runTool({L"check", L"--json"});
    // PATH is restored and the helper removed before the first assertion that can leave the test,
    // so a failure here does not disturb later tests.
    SetEnvironmentVariableW(L"PATH", saved.c_str());
    DeleteFileW(helper.c_str());
    RemoveDirectoryW(helperFolder.c_str());

    const nlohmann::json lacking = nlohmann::json::parse(without.out);
    ASSERT_EQ(lacking.size(), 1u) << without.out;
    // The comma tells the direct form "needs X, which the loader does not find" from "needs X for
    // its dependency".
    EXPECT_NE(lacking[0].at("found").get<std::string>().find("needs plugreg-fixture-helper.dll,"), std::string::npos);
    const nlohmann::json behind = nlohmann::json::parse(with.out);
    ASSERT_EQ(behind.size(), 1u) << with.out;
    // With the helper found, the finding moves one step down the chain, to the DLL that the helper
    // itself lacks.
    EXPECT_NE(behind[0].at("found").get<std::string>().find("needs plugreg-fixture-absent.dll for its dependency"),
              std::string::npos)
        << with.out;
}

// A DACL that refuses this user reading. Wine does not enforce file DACLs, so
// there the case shows only that check gives no other finding than the platform's.
TEST_F(Plugreg, CheckNamesAFileThatItsDaclRefuses) {
    PluginFolder folder;
    const std::wstring file = folder.copy(L"plugreg-fixture-x86.dll", L"Plugin.dll");
    addPluginKey(L"plugin.Plugin.dll", file);
    writeOrder({L"plugin.Plugin.dll"});
    // A list without entries grants nobody access, whereas a missing DACL would grant it to
    // everyone. The structure needs no room beyond its header.
    ACL empty;
    ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
    // The PROTECTED flag keeps entries inherited from the folder out; they could grant the reading
    // again.
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &empty, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    const HANDLE probe = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The platform is judged by trying to open the file, not by its name. GetLastError is read
    // before another call can overwrite it.
    const bool enforced = probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    const ToolRun check = runTool({L"check", L"--json"});
    const nlohmann::json findings = nlohmann::json::parse(check.out);
    if (enforced) {
        ASSERT_EQ(findings.size(), 1u) << check.out;
        EXPECT_EQ(findings[0].at("code"), "file-unreadable");
        // The advice must name the missing right, and not just repeat that the file cannot be
        // read.
        EXPECT_NE(findings[0].at("action").get<std::string>().find("the right to read the file"), std::string::npos);
    } else {
        EXPECT_EQ(findings, nlohmann::json::array()) << check.out;
        std::cout << "[     INFO ] this platform does not enforce the file's DACL; the refusal is shown by "
                     "in_use_without_sharing\n";
    }
}

TEST_F(Plugreg, ListLongAndShowTellEachPluginsStory) {
    PluginFolder folder;
    const std::wstring x86 = folder.copy(L"plugreg-fixture-x86.dll", L"Alpha.dll");
    folder.copy(L"plugreg-fixture-x64.dll", L"Beta.dll");
    SetEnvironmentVariableW(L"PLUGREG_IMAGES", folder.path().c_str());
    // Stored with a variable and as REG_EXPAND_SZ, so that the stored and the expanded path differ
    // and each can be checked for itself.
    writeString(underRoot(L"plugin.Beta.dll"), L"PluginPath", L"%PLUGREG_IMAGES%\\Beta.dll", REG_EXPAND_SZ);
    addPluginKey(L"plugin.Alpha.dll", x86);
    // Has no file and is left out of the order list, so this plugin must collect two findings.
    addPluginKey(L"plugin.Lost.dll", L"C:\\no\\such\\Lost.dll");
    // Beta stands before Alpha, so a listing in the order of the key names would fail.
    writeOrder({L"plugin.Beta.dll", L"plugin.Alpha.dll"});

    const ToolRun json = runTool({L"list", L"--long", L"--json"});
    const ToolRun text = runTool({L"list", L"--long"});
    // The name is given in another case, and the host is the one that suits Beta: the same file
    // has a finding in the list above and none here.
    const ToolRun show = runTool({L"show", L"beta.dll", L"--host", L"x64"});
    const ToolRun unknown = runTool({L"show", L"Gamma.dll"});
    // Passing null removes the variable. The four runs are done by then, and the assertions below
    // work on their saved output.
    SetEnvironmentVariableW(L"PLUGREG_IMAGES", nullptr);

    // Unlike check, the listing succeeds even though it reports faults.
    EXPECT_EQ(json.exitCode, 0u);
    const nlohmann::json stories = nlohmann::json::parse(json.out);
    ASSERT_EQ(stories.size(), 3u) << json.out;
    EXPECT_EQ(stories[0].at("name"), "plugin.Beta.dll");
    // Positions are an array, so a key that is not listed has an empty one, as Lost does below.
    EXPECT_EQ(stories[0].at("positions"), nlohmann::json::array({0}));
    EXPECT_EQ(stories[0].at("storedPath"), "%PLUGREG_IMAGES%\\Beta.dll");
    EXPECT_EQ(stories[0].at("type"), "REG_EXPAND_SZ");
    EXPECT_EQ(stories[0].at("expandedPath"), utf8(folder.path() + L"\\Beta.dll"));
    EXPECT_EQ(stories[0].at("image"), "x64 DLL");
    ASSERT_EQ(stories[0].at("findings").size(), 1u);
    // No host was given to list, so this finding also shows that x86 is the default.
    EXPECT_EQ(stories[0].at("findings")[0].at("code"), "wrong-machine");
    EXPECT_EQ(stories[1].at("name"), "plugin.Alpha.dll");
    EXPECT_EQ(stories[1].at("positions"), nlohmann::json::array({1}));
    EXPECT_EQ(stories[1].at("type"), "REG_SZ");
    EXPECT_EQ(stories[1].at("image"), "x86 DLL");
    EXPECT_EQ(stories[1].at("findings"), nlohmann::json::array());
    EXPECT_EQ(stories[2].at("name"), "plugin.Lost.dll");
    EXPECT_EQ(stories[2].at("positions"), nlohmann::json::array());
    std::vector<std::string> lostCodes;
    for (const auto& finding : stories[2].at("findings")) lostCodes.push_back(finding.at("code"));
    // The order counts: the finding about the file comes before the one about the list.
    EXPECT_EQ(lostCodes, (std::vector<std::string>{"file-missing", "unlisted-key"}));

    EXPECT_EQ(text.exitCode, 0u);
    // rfind with start 0 can match only at the beginning, so this asks that the text open with
    // Beta's entry.
    EXPECT_EQ(text.out.rfind("0  plugin.Beta.dll\n   stored:   %PLUGREG_IMAGES%\\Beta.dll (REG_EXPAND_SZ)\n", 0), 0u)
        << text.out;
    EXPECT_NE(text.out.find("1  plugin.Alpha.dll\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("   check:    no problems found\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("-  plugin.Lost.dll (not listed)\n"), std::string::npos) << text.out;

    EXPECT_EQ(show.exitCode, 0u);
    EXPECT_EQ(show.out, "0  plugin.Beta.dll\n   stored:   %PLUGREG_IMAGES%\\Beta.dll (REG_EXPAND_SZ)\n   expanded: " +
                            utf8(folder.path()) + "\\Beta.dll\n   file:     x64 DLL\n   check:    no problems found\n");
    EXPECT_EQ(unknown.exitCode, 1u);
    EXPECT_NE(unknown.err.find("no plugin \"Gamma.dll\" is registered"), std::string::npos) << unknown.err;
}

TEST_F(Plugreg, HostTakesX86OrX64Only) {
    const ToolRun run = runTool({L"check", L"--host", L"arm64"});
    // Exit code 2 is for a command line that is refused, as against 1 for a plugin that is not
    // found.
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_NE(run.err.find("--host takes x86 or x64"), std::string::npos) << run.err;
    // The value is a valid one here; what is refused is --host without --long, as a plain list
    // does not look at the files.
    const ToolRun plainList = runTool({L"list", L"--host", L"x64"});
    EXPECT_EQ(plainList.exitCode, 2u);
    EXPECT_NE(plainList.err.find("--host goes with --long"), std::string::npos) << plainList.err;
}

}  // namespace
