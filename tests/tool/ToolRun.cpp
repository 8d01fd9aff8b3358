#include "ToolRun.h"

#include <fstream>
#include <thread>

#include "support/PluginRegistryDll.h"

namespace testreg {

namespace {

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
    const BOOL started = CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // The child holds the writing ends now: closed here, the reads end with it.
    if (outWrite) CloseHandle(outWrite);
    if (errWrite) CloseHandle(errWrite);
    if (!started) {
        ADD_FAILURE() << "cannot start plugreg.exe";
        run.exitCode = 0xFFFFFFFF;
    } else {
        std::thread errReader([&] {
            if (errRead) run.err = drain(errRead);
        });
        if (outRead) run.out = drain(outRead);
        errReader.join();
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
    auto& values = snapshot[path];
    std::vector<wchar_t> name(16384);
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::wstring valueName(name.data(), length);
        if (auto value = readRaw(path, valueName)) values[valueName] = *value;
    }
    RegCloseKey(key);
    for (const std::wstring& child : subKeys(path)) snapshotKey(path + L"\\" + child, snapshot);
}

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
    const BOOL started = CreateProcessW(toolPath().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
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

void Plugreg::SetUp() {
    if (!runningUnderWine()) GTEST_SKIP() << "runs only in the private Wine prefix";
    deleteTree(L"Software\\Quillmarsh");
}

void Plugreg::TearDown() {
    if (runningUnderWine()) deleteTree(L"Software\\Quillmarsh");
}

Plugreg::~Plugreg() {
    for (const auto& file : files_) DeleteFileW(file.c_str());
}

std::wstring Plugreg::scratchPath(const std::wstring& name) {
    wchar_t directory[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    const std::wstring path = std::wstring(directory) + name;
    DeleteFileW(path.c_str());
    files_.push_back(path);
    return path;
}

std::wstring Plugreg::fileWith(const std::wstring& name, const std::string& text) {
    const std::wstring path = scratchPath(name);
    std::ofstream(path.c_str(), std::ios::binary) << text;
    return path;
}

std::wstring Plugreg::existingFile(const std::wstring& name) {
    // A real x86 DLL that needs only the system, so that check finds nothing in it.
    const std::wstring path = scratchPath(name);
    CopyFileW((programDirectory() + L"images\\plugreg-fixture-x86.dll").c_str(), path.c_str(), FALSE);
    return path;
}

}  // namespace testreg
