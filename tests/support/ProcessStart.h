#pragma once
// Starting a program from a test.

#include <windows.h>

#include <string>

namespace testreg {

// CreateProcessW with `program` as the application, tried up to twice more
// when Wine failed to start it at all: under heavy load Wine now and then
// answers ERROR_INTERNAL_ERROR before any of the program has run. Any other
// failure is returned at once, for the test to see.
inline BOOL startProgram(const std::wstring& program, std::wstring& commandLine, BOOL inheritHandles, DWORD flags,
                         STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, inheritHandles, flags, nullptr,
                           nullptr, &startup, &process)) {
            return TRUE;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) return FALSE;
        Sleep(200);
    }
}

}  // namespace testreg
