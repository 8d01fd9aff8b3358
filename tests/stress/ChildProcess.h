#pragma once
// A stress_worker.exe started by a test (this build's, or the other
// architecture's), killed and closed when the owner goes.

#include <windows.h>

#include <string>

#include "support/PluginRegistryDll.h"
#include "support/ProcessStart.h"

namespace testreg {

class ChildProcess {
public:
    // Starts `worker` (this build's stress_worker.exe unless given) with
    // `arguments`, suspended when asked (resume()).
    explicit ChildProcess(const std::wstring& arguments, bool suspended = false,
                          const std::wstring& worker = programDirectory() + L"stress_worker.exe") {
        std::wstring commandLine = L"\"" + worker + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = startProgram(worker, commandLine, FALSE, suspended ? CREATE_SUSPENDED : 0, startup, process_) != FALSE;
    }
    ~ChildProcess() {
        if (!started_) return;
        kill();
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    void resume() { ResumeThread(process_.hThread); }
    void kill() {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, INFINITE);
        }
    }
    // The exit status once it has ended by itself.
    DWORD wait() {
        WaitForSingleObject(process_.hProcess, INFINITE);
        DWORD exitCode = 1;
        GetExitCodeProcess(process_.hProcess, &exitCode);
        return exitCode;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

}  // namespace testreg
