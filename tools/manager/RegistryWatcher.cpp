#include "RegistryWatcher.h"

#include <string>

#include "ToolText.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"

namespace plugreg::manager {

namespace {

// The root key, or the nearest key above it that exists, opened for change
// notification below the user's own hive.
void openNearest(HKEY user, RegistryKey& key) {
    std::wstring path = tool::wide(WideStringView(kPluginsRootPath));
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    for (;;) {
        if (key.open(user, tool::codeUnits(path).c_str(), KEY_NOTIFY | KEY_WOW64_64KEY) == ERROR_SUCCESS) return;
        if (path.empty()) return;
        const std::size_t separator = path.rfind(L'\\');
        path.erase(separator == std::wstring::npos ? 0 : separator);
    }
}

}  // namespace

RegistryWatcher::RegistryWatcher(HWND window, UINT message) : window_(window), message_(message) {
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_) thread_ = CreateThread(nullptr, 0, &RegistryWatcher::threadMain, this, 0, nullptr);
}

RegistryWatcher::~RegistryWatcher() {
    if (thread_) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (stop_) CloseHandle(stop_);
}

DWORD WINAPI RegistryWatcher::threadMain(void* self) {
    static_cast<RegistryWatcher*>(self)->watch();
    return 0;
}

void RegistryWatcher::watch() {
    // The user's own hive, opened once: a redirection of HKEY_CURRENT_USER
    // elsewhere in the process (the import's rehearsal) does not move the watch.
    HKEY user = nullptr;
    if (RegOpenCurrentUser(KEY_NOTIFY | KEY_WOW64_64KEY, &user) != ERROR_SUCCESS) return;
    HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!changed) {
        RegCloseKey(user);
        return;
    }
    const HANDLE waits[] = {stop_, changed};
    for (;;) {
        // Opened anew for each wait: the root may have been created or deleted meanwhile.
        RegistryKey key;
        openNearest(user, key);
        const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_ATTRIBUTES |
                             REG_NOTIFY_CHANGE_SECURITY;
        if (!key.handle() || RegNotifyChangeKeyValue(key.handle(), TRUE, filter, changed, TRUE) != ERROR_SUCCESS) {
            // Nothing to watch for now: look again in a while.
            if (WaitForSingleObject(stop_, 500) == WAIT_OBJECT_0) break;
            continue;
        }
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
        PostMessageW(window_, message_, 0, 0);
    }
    CloseHandle(changed);
    RegCloseKey(user);
}

}  // namespace plugreg::manager
