#pragma once
// plugreg.exe run as a process of its own, against the private Wine prefix's
// own HKEY_CURRENT_USER, with its exit status, its output and its messages.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/RawRegistry.h"

namespace testreg {

struct ToolRun {
    DWORD exitCode = 0;
    std::string out;  // UTF-8, as it reaches a pipe
    std::string err;
};

ToolRun runTool(const std::vector<std::wstring>& arguments);

// Runs the tool with `output` as its standard output (a handle the caller
// owns, made inheritable here); standard error is captured.
ToolRun runToolWithOutput(const std::vector<std::wstring>& arguments, HANDLE output);
// The same with `error` as its standard error; standard output is captured.
ToolRun runToolWithErrorOutput(const std::vector<std::wstring>& arguments, HANDLE error);

// Starts the tool with its output and messages thrown away and returns at
// once: the process's handle (the caller closes it), or null.
HANDLE startTool(const std::vector<std::wstring>& arguments);

std::string utf8(const std::wstring& text);

// Removes a folder and all it holds.
void removeFolder(const std::wstring& folder);

// The names of the files in `folder` matching `pattern`, sorted.
std::vector<std::wstring> filesIn(const std::wstring& folder, const std::wstring& pattern = L"*");

// Every key below the root with every value, to prove that a run changed nothing.
using RootSnapshot = std::map<std::wstring, std::map<std::wstring, RawValue>>;
RootSnapshot snapshotRoot();

// The tool cannot be given a redirected HKEY_CURRENT_USER, so these tests use
// the private Wine prefix's own, emptied before and after each test, and
// refuse to run anywhere else.
class Plugreg : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    ~Plugreg() override;

    // A plugin file in the temporary folder that check finds healthy (an x86 DLL).
    std::wstring existingFile(const std::wstring& name);
    // existingFile as a function, for helpers that plant several.
    std::function<std::wstring(const std::wstring&)> existingFiles() {
        return [this](const std::wstring& name) { return existingFile(name); };
    }
    // A file in the temporary folder holding `text` (UTF-8), removed after the test.
    std::wstring fileWith(const std::wstring& name, const std::string& text);
    // A path in the temporary folder, removed after the test.
    std::wstring scratchPath(const std::wstring& name);
    // The folder that import saves its backups to: below a LOCALAPPDATA of
    // the test's own, which the tool inherits and which goes after the test.
    std::wstring backupFolder() const { return localAppData_ + L"\\PluginRegistry\\backups"; }
    const std::wstring& localAppData() const { return localAppData_; }

private:
    std::vector<std::wstring> files_;
    std::wstring localAppData_;
    std::wstring savedLocalAppData_;
};

}  // namespace testreg
