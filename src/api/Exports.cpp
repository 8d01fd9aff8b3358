// The six exported functions. Each is one registry transaction of its own and
// lets no C++ exception out. Those that change or list the order list hold the
// user's order-list lock for the whole of their work: a change that cannot
// have it changes nothing and fails with the lock's reason as last error; a
// listing goes on without it.

#include <windows.h>

#include <vector>

#include "CallerList.h"
#include "ExportGuard.h"
#include "Listing.h"
#include "PathNames.h"
#include "PluginRegistry.h"
#include "Registration.h"
#include "Unregistration.h"
#include "registry/OrderListLock.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/WideCast.h"

using namespace plugreg;

namespace {

// Runs `change` under the lock; without the lock, 0 and the lock's reason as
// the thread's last error. With it, the last error is the change's own.
template <typename Change>
int underChangeLock(Change&& change) {
    const OrderListLock lock(LockUse::Change);
    if (!lock.held()) {
        SetLastError(static_cast<DWORD>(lock.status()));
        return 0;
    }
    return change();
}

}  // namespace

extern "C" {

int PLUGIN_REGISTRY_CALL getPlugins(PluginList* plugins) {
    // A null list, or one without its sentinel, is not a list to fill.
    if (plugins == nullptr || plugins->sentinel == nullptr) return 0;
    clearPluginList(plugins);
    const int result = guardExport(0, [&] {
        std::vector<WideString> paths;
        {
            // One listing sees one state of the order list and the keys.
            const OrderListLock lock(LockUse::Read);
            if (!listPluginPaths(paths)) return 0;
        }
        appendToCallerList(*plugins, paths);
        return 1;
    });
    // A failure returns the list empty, also after part of it was filled.
    if (result == 0) clearPluginList(plugins);
    return result;
}

int PLUGIN_REGISTRY_CALL getPluginsCount(void) {
    return guardExport(0, [] {
        RegistryKey root;
        if (root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) != ERROR_SUCCESS) return 0;
        DWORD count = 0;
        if (root.countSubKeys(count) != ERROR_SUCCESS) return 0;
        return static_cast<int>(count);
    });
}

int PLUGIN_REGISTRY_CALL registPlugin(int index, const wchar_t* path) {
    return guardExport(0, [&] {
        return underChangeLock([&] { return registerPlugin(index, path); });
    });
}

int PLUGIN_REGISTRY_CALL registPluginA(int index, const char* path) {
    return guardExport(0, [&] {
        const WideString wide = widenPath(path);
        return underChangeLock([&] { return registerPlugin(index, asWide(wide.c_str())); });
    });
}

int PLUGIN_REGISTRY_CALL unRegistPlugin(const wchar_t* path) {
    return guardExport(0, [&] {
        return underChangeLock([&] { return unregisterPlugin(path); });
    });
}

int PLUGIN_REGISTRY_CALL unRegistPluginA(const char* path) {
    return guardExport(0, [&] {
        const WideString wide = widenPath(path);
        return underChangeLock([&] { return unregisterPlugin(asWide(wide.c_str())); });
    });
}

}  // extern "C"
