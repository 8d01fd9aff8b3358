#pragma once
// Follows the plugin list in the registry: a worker thread waits for a change
// anywhere below the root key (or, while the root is missing, below the
// nearest key above it that exists) and posts `message` to the window after
// each one, then waits again.

#include <windows.h>

namespace plugreg::manager {

class RegistryWatcher {
public:
    RegistryWatcher(HWND window, UINT message);
    // Stops the thread and waits for it.
    ~RegistryWatcher();
    RegistryWatcher(const RegistryWatcher&) = delete;
    RegistryWatcher& operator=(const RegistryWatcher&) = delete;

    bool running() const { return thread_ != nullptr; }

private:
    static DWORD WINAPI threadMain(void* self);
    void watch();

    HWND window_;
    UINT message_;
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
};

}  // namespace plugreg::manager
