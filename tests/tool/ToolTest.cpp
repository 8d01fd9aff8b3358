// plugreg.exe end to end: run as a process of its own, against the private
// Wine prefix's registry, with its exit status, its output and its messages.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PluginRegistryVersion.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"

using namespace testreg;

namespace {

struct ToolRun {
    DWORD exitCode = 0;
    std::string out;  // UTF-8, as it reaches a pipe
    std::string err;
};

std::wstring quoteArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(unit == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += unit;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::string drain(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    return text;
}

ToolRun runTool(const std::vector<std::wstring>& arguments) {
    const std::wstring tool = programDirectory() + L"plugreg.exe";
    std::wstring commandLine = quoteArgument(tool);
    for (const auto& argument : arguments) commandLine += L" " + quoteArgument(argument);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    ToolRun run;
    const BOOL started = CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started) {
        ADD_FAILURE() << "cannot start plugreg.exe";
        run.exitCode = 0xFFFFFFFF;
    } else {
        std::thread errReader([&] { run.err = drain(errRead); });
        run.out = drain(outRead);
        errReader.join();
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

bool runningUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The tool is a process of its own, so HKEY_CURRENT_USER cannot be redirected
// for it: these tests use the private Wine prefix's own, emptied before and
// after each test, and refuse to run anywhere else.
class Plugreg : public ::testing::Test {
protected:
    void SetUp() override {
        if (!runningUnderWine()) GTEST_SKIP() << "runs only in the private Wine prefix";
        deleteTree(L"Software\\Quillmarsh");
    }
    void TearDown() override {
        if (runningUnderWine()) deleteTree(L"Software\\Quillmarsh");
    }
    // A file that exists, for a healthy plugin path.
    std::wstring existingFile(const std::wstring& name) {
        wchar_t directory[MAX_PATH];
        GetTempPathW(MAX_PATH, directory);
        const std::wstring path = std::wstring(directory) + name;
        std::ofstream(path.c_str()) << "plugin";
        files_.push_back(path);
        return path;
    }
    ~Plugreg() override {
        for (const auto& file : files_) DeleteFileW(file.c_str());
    }

private:
    std::vector<std::wstring> files_;
};

TEST_F(Plugreg, HelpAndVersion) {
    const ToolRun help = runTool({L"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    // Each command on a line of its own, as the list of commands shows it,
    // not merely a word of the description above it.
    for (const char* command : {"list", "count", "add", "remove", "check"}) {
        EXPECT_NE(help.out.find("\n  " + std::string(command) + " "), std::string::npos) << command << "\n" << help.out;
    }
    const ToolRun version = runTool({L"--version"});
    EXPECT_EQ(version.exitCode, 0u);
    EXPECT_EQ(version.out, std::string("plugreg ") + PLUGREG_VERSION_STRING + "\n");
}

// A command line and a part of the sentence it must give on stderr.
struct MessageCase {
    const char* what;
    std::vector<std::wstring> arguments;
    const char* inMessage;
};

class PlugregUsage : public Plugreg, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(PlugregUsage, IsExitTwoWithASentenceOnStderr) {
    const ToolRun run = runTool(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find(GetParam().inMessage), std::string::npos) << run.err;
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlugregUsage,
    ::testing::Values(MessageCase{"no_command", {}, "subcommand is required"},
                      MessageCase{"unknown_command", {L"frob"}, "unknown command 'frob'"},
                      MessageCase{"unknown_option", {L"list", L"--bogus"}, "--bogus"},
                      MessageCase{"at_not_a_number", {L"add", L"--at", L"two", L"C:\\a.dll"}, "--at"},
                      MessageCase{"add_without_path", {L"add"}, "PATH is required"},
                      MessageCase{"remove_without_path", {L"remove"}, "PATH is required"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Plugreg, AddListCountRemoveEndToEnd) {
    ASSERT_EQ(runTool({L"add", L"D:\\Plugins\\Alpha.dll"}).exitCode, 0u);
    ASSERT_EQ(runTool({L"add", L"D:\\Plugins\\Gamma.dll"}).exitCode, 0u);
    const ToolRun front = runTool({L"add", L"--at", L"1", L"D:\\Plugins\\Beta.dll"});
    EXPECT_EQ(front.exitCode, 0u);
    EXPECT_EQ(front.out, "added plugin.Beta.dll at position 1\n");

    const ToolRun list = runTool({L"list"});
    EXPECT_EQ(list.exitCode, 0u);
    EXPECT_EQ(list.out, "D:\\Plugins\\Alpha.dll\nD:\\Plugins\\Beta.dll\nD:\\Plugins\\Gamma.dll\n");
    EXPECT_EQ(runTool({L"count"}).out, "3\n");

    const ToolRun json = runTool({L"list", L"--json"});
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json({"D:\\Plugins\\Alpha.dll", "D:\\Plugins\\Beta.dll", "D:\\Plugins\\Gamma.dll"}));

    const ToolRun removed = runTool({L"remove", L"X:\\elsewhere\\Beta.dll"});
    EXPECT_EQ(removed.exitCode, 0u);
    EXPECT_EQ(removed.out, "removed plugin.Beta.dll\n");
    EXPECT_EQ(runTool({L"list"}).out, "D:\\Plugins\\Alpha.dll\nD:\\Plugins\\Gamma.dll\n");
    EXPECT_EQ(runTool({L"remove", L"D:\\Plugins\\Beta.dll"}).out, "plugin.Beta.dll was not registered\n");
}

TEST_F(Plugreg, NonAsciiPathsReachAPipeAsUtf8) {
    const std::wstring path = L"D:\\\u041f\u043b\u0430\u0433\u0438\u043d\u044b\\\u03b1\U0001F600.dll";
    ASSERT_EQ(runTool({L"add", path}).exitCode, 0u);
    EXPECT_EQ(subKeys(kRoot), std::vector<std::wstring>{L"plugin.\u03b1\U0001F600.dll"});
    EXPECT_EQ(runTool({L"list"}).out, utf8(path) + "\n");
}

TEST_F(Plugreg, EmptyListAndZeroCountWithoutAnyRegistration) {
    EXPECT_EQ(runTool({L"list"}).exitCode, 0u);
    EXPECT_EQ(runTool({L"list", L"--json"}).out, "[]\n");
    EXPECT_EQ(runTool({L"count"}).out, "0\n");
    const ToolRun check = runTool({L"check"});
    EXPECT_EQ(check.exitCode, 0u);
    EXPECT_NE(check.out.find("no plugins are registered"), std::string::npos);
}

class PlugregFailure : public Plugreg, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(PlugregFailure, IsExitOneAndSaysWhy) {
    const ToolRun run = runTool(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find(GetParam().inMessage), std::string::npos) << run.err;
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlugregFailure,
    ::testing::Values(
        MessageCase{"add_folder", {L"add", L"D:\\Plugins\\"}, "names a folder"},
        MessageCase{"add_empty", {L"add", L""}, "the path is empty"},
        MessageCase{"add_name_too_long", {L"add", L"D:\\" + std::wstring(249, L'n')}, "at most 248"},
        MessageCase{"remove_folder", {L"remove", L"D:/Plugins/"}, "names a folder"},
        MessageCase{"remove_without_root", {L"remove", L"D:\\Plugins\\Alpha.dll"}, "does not exist"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Plugreg, AddToAKeyThatRefusesWritingFails) {
    addPluginKey(L"plugin.locked.dll", L"C:\\locked.dll");
    AccessRestriction readOnly(underRoot(L"plugin.locked.dll"), KEY_READ);
    const ToolRun run = runTool({L"add", L"C:\\new\\locked.dll"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("cannot be created or opened for writing"), std::string::npos) << run.err;
}

TEST_F(Plugreg, AddUnderACaseDifferentKeySaysItIsNotListed) {
    addPluginKey(L"plugin.alpha.dll", L"C:\\alpha.dll");
    writeOrder({});
    const ToolRun run = runTool({L"add", L"C:\\new\\ALPHA.DLL"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("not listed"), std::string::npos) << run.err;
}

TEST_F(Plugreg, RemoveOfAKeyWithSubkeysFailsAndSaysSo) {
    ASSERT_EQ(runTool({L"add", L"C:\\p\\a.dll"}).exitCode, 0u);
    createKey(underRoot(L"plugin.a.dll\\settings"));
    const ToolRun run = runTool({L"remove", L"C:\\p\\a.dll"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("could not be deleted"), std::string::npos) << run.err;
}

TEST_F(Plugreg, RemoveWithARootThatRefusesWritingFails) {
    ASSERT_EQ(runTool({L"add", L"C:\\p\\a.dll"}).exitCode, 0u);
    AccessRestriction readOnly(kRoot, KEY_READ);
    const ToolRun run = runTool({L"remove", L"C:\\p\\a.dll"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("cannot be opened for writing"), std::string::npos) << run.err;
}

TEST_F(Plugreg, CheckOfAHealthyTreeFindsNothing) {
    SetEnvironmentVariableW(L"PLUGREG_TOOL_TEST", L"unused");
    ASSERT_EQ(runTool({L"add", existingFile(L"plugreg-healthy-a.dll")}).exitCode, 0u);
    ASSERT_EQ(runTool({L"add", existingFile(L"plugreg-healthy-b.dll")}).exitCode, 0u);
    const ToolRun check = runTool({L"check"});
    EXPECT_EQ(check.exitCode, 0u) << check.out;
    EXPECT_EQ(check.out, "no problems found: 2 plugin keys, 2 listed\n");
    EXPECT_EQ(runTool({L"check", L"--json"}).out, "[]\n");
}

TEST_F(Plugreg, CheckNamesEveryKindOfFault) {
    const std::wstring good = existingFile(L"plugreg-check-good.dll");
    addPluginKey(L"plugin.good.dll", good);
    addPluginKey(L"plugin.unlisted.dll", good);
    addPluginKey(L"plugin.Case.dll", good);
    addPluginKey(L"Foreign", good);
    createKey(underRoot(L"plugin.nopath.dll"));
    writeString(underRoot(L"plugin.empty.dll"), L"PluginPath", L"");
    writeRaw(underRoot(L"plugin.dword.dll"), L"PluginPath", REG_DWORD, "\1\0\0\0", 4);
    writeRaw(underRoot(L"plugin.open.dll"), L"PluginPath", REG_SZ, L"C:\\open", 14);
    const std::wstring cut(L"C:\\first.dll\0C:\\second.dll\0", 27);
    writeRaw(underRoot(L"plugin.cut.dll"), L"PluginPath", REG_SZ, cut.data(), static_cast<DWORD>(cut.size() * 2));
    addPluginKey(L"plugin.gone.dll", L"C:\\no\\such\\file.dll");
    const std::wstring tooLong = underRoot(L"plugin." + std::wstring(249, L'x'));
    HKEY longKey = nullptr;
    const bool haveLongName = RegCreateKeyExW(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                              nullptr, &longKey, nullptr) == ERROR_SUCCESS;
    if (longKey) RegCloseKey(longKey);
    writeOrder({L"plugin.good.dll", L"plugin.stale.dll", L"plugin.good.dll", L"plugin.case.dll", L"Foreign",
                L"plugin.nopath.dll", L"plugin.empty.dll", L"plugin.dword.dll", L"plugin.open.dll", L"plugin.cut.dll",
                L"plugin.gone.dll"});

    const ToolRun check = runTool({L"check", L"--json"});
    EXPECT_EQ(check.exitCode, 1u);
    const nlohmann::json findings = nlohmann::json::parse(check.out);
    std::multimap<std::string, std::string> found;
    for (const auto& finding : findings) {
        found.emplace(finding.at("code").get<std::string>(), finding.at("subject").get<std::string>());
        EXPECT_FALSE(finding.at("message").get<std::string>().empty());
    }
    const std::vector<std::pair<std::string, std::string>> expected{
        {"unlisted-key", "plugin.unlisted.dll"}, {"unlisted-key", "plugin.Case.dll"},
        {"stale-entry", "plugin.stale.dll"},     {"repeated-entry", "plugin.good.dll"},
        {"case-mismatch", "plugin.case.dll"},    {"foreign-key", "Foreign"},
        {"path-missing", "plugin.nopath.dll"},   {"path-empty", "plugin.empty.dll"},
        {"path-type", "plugin.dword.dll"},       {"path-unterminated", "plugin.open.dll"},
        {"path-cut", "plugin.cut.dll"},          {"file-missing", "plugin.gone.dll"},
        {"file-missing", "plugin.cut.dll"}};
    for (const auto& [code, subject] : expected) {
        const auto range = found.equal_range(code);
        EXPECT_TRUE(std::any_of(range.first, range.second, [&](const auto& item) { return item.second == subject; }))
            << code << " " << subject << "\n" << check.out;
    }
    if (haveLongName) {
        EXPECT_EQ(found.count("name-too-long"), 1u) << check.out;
    }
    EXPECT_EQ(found.size(), expected.size() + (haveLongName ? 1 : 0)) << check.out;

    // The text form: one finding a line, each naming its subject.
    const ToolRun text = runTool({L"check"});
    EXPECT_EQ(text.exitCode, 1u);
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n')), found.size());
    EXPECT_NE(text.out.find("\"plugin.stale.dll\""), std::string::npos);
}

TEST_F(Plugreg, CheckOfABrokenOrderList) {
    addPluginKey(L"plugin.a.dll", existingFile(L"plugreg-order-a.dll"));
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
        ASSERT_EQ(findings.size(), 1u) << check.out;
        EXPECT_EQ(findings[0].at("code"), c.code);
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRoot.c_str(), L"PluginsSeq");
    const auto findings = nlohmann::json::parse(runTool({L"check", L"--json"}).out);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].at("code"), "order-absent");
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

TEST_P(PlugregHiddenPlugin, CheckNamesTheCauseAndListAgrees) {
    const HiddenPluginCase& c = GetParam();
    const std::wstring good = existingFile(L"plugreg-hidden-good.dll");
    {
        const std::unique_ptr<AccessRestriction> restriction = c.arrange(good);
        const ToolRun check = runTool({L"check", L"--json"});
        EXPECT_EQ(check.exitCode, 1u);
        const nlohmann::json findings = nlohmann::json::parse(check.out);
        ASSERT_EQ(findings.size(), 1u) << check.out;
        EXPECT_EQ(findings[0].at("code"), c.code);
        EXPECT_EQ(findings[0].at("subject"), utf8(c.subject));

        const ToolRun list = runTool({L"list"});
        if (c.listFails) {
            EXPECT_EQ(list.exitCode, 1u);
            EXPECT_TRUE(list.out.empty()) << list.out;
            EXPECT_NE(list.err.find("cannot be opened for reading"), std::string::npos) << list.err;
        } else {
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
                             return std::make_unique<AccessRestriction>(underRoot(L"plugin.hidden.dll"), KEY_SET_VALUE);
                         },
                         "key-unreadable", L"plugin.hidden.dll", false},
        HiddenPluginCase{"path_unexpandable",
                         [](const std::wstring& goodFile) {
                             registerGoodAndHidden(goodFile);
                             // Set, but to nothing: the path expands to an empty text.
                             SetEnvironmentVariableW(L"PLUGREG_TOOL_EMPTY", L"");
                             const std::wstring path = L"%PLUGREG_TOOL_EMPTY%";
                             writeRaw(underRoot(L"plugin.hidden.dll"), L"PluginPath", REG_EXPAND_SZ, path.c_str(),
                                      static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
                             return std::unique_ptr<AccessRestriction>();
                         },
                         "path-unexpandable", L"plugin.hidden.dll", false},
        HiddenPluginCase{"root_unreadable",
                         [](const std::wstring& goodFile) {
                             registerGoodAndHidden(goodFile);
                             return std::make_unique<AccessRestriction>(kRoot, KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
                         },
                         "root-unreadable", L"Software\\Quillmarsh\\QuillDeskCare\\FunctionalPlugins\\", true}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
