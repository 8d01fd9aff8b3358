#include "RegistryWatcher.h"

#include <string>

#include "ToolText.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"

namespace plugreg::manager {

namespace {

constexpr REGSAM kWatchAccess = KEY_NOTIFY | KEY_QUERY_VALUE | KEY_WOW64_64KEY;
// How often the watch looks whether its key went or the root came, which the
// registry does not always report as a change below the key.
constexpr DWORD kLookAgainMs = 1000;

// The root key, or the nearest key above it that exists, opened for change
// notification below the user's own hive; its path.
std::wstring openNearest(HKEY user, RegistryKey& key) {
    std::wstring path = tool::wide(WideStringView(kPluginsRootPath));
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    for (;;) {
        if (key.open(user, tool::codeUnits(path).c_str(), kWatchAccess) == ERROR_SUCCESS) return path;
        if (path.empty()) return path;
        const std::size_t separator = path.rfind(L'\\');
        path.erase(separator == std::wstring::npos ? 0 : separator);
    }
}

// Whether the watch must be made anew: its key was deleted (a deleted key
// reports no change below it), or a key nearer the root exists now.
bool watchIsStale(HKEY user, const RegistryKey& key, const std::wstring& watched) {
    if (RegQueryInfoKeyW(key.handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) == ERROR_KEY_DELETED) {
        return true;
    }
    RegistryKey nearest;
    return openNearest(user, nearest) != watched;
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
    // A change is posted once the watch is armed again, so that the window's
    // reading of the list comes after it: a change in between is not missed.
    bool changeToPost = false;
    // Whether the last round had no watch armed: whatever changed then (the
    // list made anew while its deleted key could not be watched) is posted
    // once a watch is armed again.
    bool unwatched = false;
    for (;;) {
        // Opened anew for each wait: the root may have been created or deleted meanwhile.
        RegistryKey key;
        const std::wstring watched = openNearest(user, key);
        const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_ATTRIBUTES |
                             REG_NOTIFY_CHANGE_SECURITY;
        const bool armed =
            key.handle() && RegNotifyChangeKeyValue(key.handle(), TRUE, filter, changed, TRUE) == ERROR_SUCCESS;
        if (changeToPost || (armed && unwatched)) PostMessageW(window_, message_, 0, 0);
        changeToPost = false;
        unwatched = !armed;
        if (!armed) {
            // Nothing to watch for now: look again in a while.
            if (WaitForSingleObject(stop_, 500) == WAIT_OBJECT_0) break;
            continue;
        }
        DWORD woke = WAIT_TIMEOUT;
        while ((woke = WaitForMultipleObjects(2, waits, FALSE, kLookAgainMs)) == WAIT_TIMEOUT) {
            if (watchIsStale(user, key, watched)) break;
        }
        if (woke != WAIT_OBJECT_0 + 1 && woke != WAIT_TIMEOUT) break;
        changeToPost = true;
    }
    CloseHandle(changed);
    RegCloseKey(user);
}

}  // namespace plugreg::manager
