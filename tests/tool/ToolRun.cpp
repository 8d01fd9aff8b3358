/*
 * Runs plugreg.exe as a child process and hands back its exit code and what it wrote, and gives
 * the tests a plugin list and a LOCALAPPDATA of their own. The run helpers go through one routine
 * that quotes the arguments, joins the child to pipes or to a caller's handle, and reads until the
 * streams end. A variant discards the output and returns without waiting. The fixture's setup
 * empties the registry tree and redirects LOCALAPPDATA before a test, and its teardown undoes
 * both. Both first check that they run under Wine and outside the prefix for hands, because what
 * follows deletes the user's list.
 */
#include "ToolRun.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "support/PluginRegistryDll.h"
#include "support/ProcessStart.h"

namespace testreg {

namespace {

// Quotes one argument so that the usual Windows argument parsing gives it back unchanged.
// Backslashes are counted rather than copied at once, because their meaning depends on what
// follows the run.
std::wstring quoteArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, the run is doubled and one more backslash escapes the quote: a\"b, with
        // one backslash, gets 1 * 2 + 1 = 3 of them. Before any other character the run stays as
        // it is.
        quoted.append(unit == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += unit;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Blocks until each writing handle of the pipe is closed, even one that another process inherited.
// The end of the pipe shows as a failed read.
std::string drain(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    return text;
}

std::wstring toolPath() { return programDirectory() + L"plugreg.exe"; }

std::wstring commandLineOf(const std::vector<std::wstring>& arguments) {
    std::wstring commandLine = quoteArgument(toolPath());
    for (const auto& argument : arguments) commandLine += L" " + quoteArgument(argument);
    return commandLine;
}

// Runs the tool; its standard output and error go to `output` and `error`
// when given, else to pipes that are read into run.out and run.err.
ToolRun runProcess(const std::vector<std::wstring>& arguments, HANDLE output, HANDLE error) {
    const std::wstring tool = toolPath();
    std::wstring commandLine = commandLineOf(arguments);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // The child's end of one stream: the caller's handle, or a new pipe whose
    // reading end stays here.
    const auto childEnd = [&](HANDLE given, HANDLE& read, HANDLE& write) {
        if (given != nullptr) {
            SetHandleInformation(given, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
            return given;
        }
        CreatePipe(&read, &write, &inherit, 0);
        // Only the writing end may pass to the child; the reading end was created inheritable too,
        // so that is taken back here.
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        return write;
    };
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = childEnd(output, outRead, outWrite);
    startup.hStdError = childEnd(error, errRead, errWrite);
    PROCESS_INFORMATION process{};
    ToolRun run;
    const BOOL started = startProgram(tool, commandLine, TRUE, 0, startup, process);
    // Fetched before the CloseHandle calls below, which could overwrite the thread's last error.
    const DWORD startError = started ? ERROR_SUCCESS : GetLastError();
    // The child holds the writing ends now: closed here, the reads end with it.
    if (outWrite) CloseHandle(outWrite);
    if (errWrite) CloseHandle(errWrite);
    if (!started) {
        ADD_FAILURE() << "cannot start plugreg.exe: error " << startError;
        // ADD_FAILURE does not stop the test, so the caller still gets a run, with an exit code
        // that no test should take for success.
        run.exitCode = 0xFFFFFFFF;
    } else {
        // Both pipes are drained at the same time. Read one after the other, a child that filled
        // the error pipe would block there while this side waited for its output to end.
        std::thread errReader([&] {
            if (errRead) run.err = drain(errRead);
        });
        if (outRead) run.out = drain(outRead);
        errReader.join();
        // The streams can end before the process does; without the wait the exit code could still
        // read as STILL_ACTIVE (259).
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    if (outRead) CloseHandle(outRead);
    if (errRead) CloseHandle(errRead);
    return run;
}

void snapshotKey(const std::wstring& path, RootSnapshot& snapshot) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // Creates the entry even for a key without values, so that an added or removed empty key shows
    // in a comparison.
    auto& values = snapshot[path];
    // Room for the longest value name the registry allows, 16383 characters, and its terminator.
    std::vector<wchar_t> name(16384);
    for (DWORD index = 0;; ++index) {
        // Set anew in each round, since RegEnumValueW replaces it with the length of the name it
        // found.
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::wstring valueName(name.data(), length);
        if (auto value = readRaw(path, valueName)) values[valueName] = *value;
    }
    RegCloseKey(key);
    for (const std::wstring& child : subKeys(path)) snapshotKey(path + L"\\" + child, snapshot);
}

// Wine hands the Unix environment on: the prefix for hands holds a person's plugin list.
bool inPrefixForHands() {
    wchar_t purpose[16] = {};
    return GetEnvironmentVariableW(L"PLUGREG_WINE_FOR", purpose, 16) > 0 && std::wstring(purpose) == L"hands";
}

// Wine's ntdll exports this function; the one in Windows does not.
bool runningUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace

ToolRun runTool(const std::vector<std::wstring>& arguments) { return runProcess(arguments, nullptr, nullptr); }

ToolRun runToolWithOutput(const std::vector<std::wstring>& arguments, HANDLE output) {
    return runProcess(arguments, output, nullptr);
}

ToolRun runToolWithErrorOutput(const std::vector<std::wstring>& arguments, HANDLE error) {
    return runProcess(arguments, nullptr, error);
}

HANDLE startTool(const std::vector<std::wstring>& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    std::wstring commandLine = commandLineOf(arguments);
    PROCESS_INFORMATION process{};
    const BOOL started = startProgram(toolPath(), commandLine, TRUE, 0, startup, process);
    // The child has its own inherited copy of the handle, so this one can go whether or not the
    // start succeeded.
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

RootSnapshot snapshotRoot() {
    RootSnapshot snapshot;
    snapshotKey(kRoot, snapshot);
    return snapshot;
}

// Removes a folder and all it holds.
void removeFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following these two would recurse into the same folder without end or climb to its
            // parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeFolder(path);
            } else {
                // DeleteFileW refuses a read-only file, and one file left behind would keep the
                // folder from being removed.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        // Closed before the folder is removed, as an open search can hold the folder in place.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

void Plugreg::SetUp() {
    // This and the next check return from SetUp, so they must stay ahead of the first deleteTree.
    if (!runningUnderWine()) GTEST_SKIP() << "runs only in the private Wine prefix";
    if (inPrefixForHands()) GTEST_FAIL() << "the tests empty the plugin list: they never run in the prefix for hands";
    deleteTree(L"Software\\Quillmarsh");
    // Backups of imports go below a folder of this test's own.
    wchar_t buffer[MAX_PATH];
    GetTempPathW(MAX_PATH, buffer);
    localAppData_ = std::wstring(buffer) + L"plugreg-test-appdata-" + std::to_wstring(GetCurrentProcessId());
    // Process ids are reused, so an earlier run that broke off may have left a folder of this
    // name.
    removeFolder(localAppData_);
    CreateDirectoryW(localAppData_.c_str(), nullptr);
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
    savedLocalAppData_ = length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
    SetEnvironmentVariableW(L"LOCALAPPDATA", localAppData_.c_str());
}

void Plugreg::TearDown() {
    // GoogleTest calls TearDown even when SetUp skipped or failed, so the guard is repeated before
    // anything is deleted.
    if (!runningUnderWine() || inPrefixForHands()) return;
    deleteTree(L"Software\\Quillmarsh");
    // An empty saved value stands for a variable that was not set; null removes it again.
    SetEnvironmentVariableW(L"LOCALAPPDATA", savedLocalAppData_.empty() ? nullptr : savedLocalAppData_.c_str());
    removeFolder(localAppData_);
}

Plugreg::~Plugreg() {
    for (const auto& file : files_) DeleteFileW(file.c_str());
}

std::wstring Plugreg::scratchPath(const std::wstring& name) {
    wchar_t directory[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    const std::wstring path = std::wstring(directory) + name;
    // Clears a leftover of an earlier run; the path is returned with no file made there.
    DeleteFileW(path.c_str());
    files_.push_back(path);
    return path;
}

std::wstring Plugreg::fileWith(const std::wstring& name, const std::string& text) {
    const std::wstring path = scratchPath(name);
    // Binary mode keeps line ends as given. The temporary stream closes at the end of this
    // statement, so the text is on disk before the path is returned.
    std::ofstream(path.c_str(), std::ios::binary) << text;
    return path;
}

std::wstring Plugreg::existingFile(const std::wstring& name) {
    // A real x86 DLL that needs only the system, so that check finds nothing in it.
    const std::wstring path = scratchPath(name);
    CopyFileW((programDirectory() + L"images\\plugreg-fixture-x86.dll").c_str(), path.c_str(), FALSE);
    return path;
}

std::vector<std::wstring> filesIn(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The search order depends on the file system; sorting lets tests compare lists and pick names
    // by position.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testreg
