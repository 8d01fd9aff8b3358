// The six exported functions. Each is one registry transaction of its own and
// lets no C++ exception out. Those that change or list the order list hold the
// user's order-list lock for the whole of their work: a change that cannot
// have it changes nothing and fails with the lock's reason; a listing goes on
// without it. A failure leaves its reason as the thread's last error; a
// success leaves the last error as it was.

#include <windows.h>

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

// Runs `change` under the lock; without the lock, the lock's reason.
template <typename Change>
Status underChangeLock(Change&& change) {
    const OrderListLock lock(LockUse::Change);
    if (!lock.held()) return lock.status();
    return change();
}

}  // namespace

extern "C" {

int PLUGIN_REGISTRY_CALL getPlugins(PluginList* plugins) {
    // A null list, or one without its sentinel, is not a list to fill.
    if (plugins == nullptr || plugins->sentinel == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    clearPluginList(plugins);
    const Status status = guardExport([&] {
        // One listing sees one state of the order list and the keys. Each
        // path goes straight into the caller's list: no second copy of all.
        const OrderListLock lock(LockUse::Read);
        return listPluginPaths([plugins](WideStringView path) { appendToCallerList(*plugins, path); });
    });
    // A failure returns the list empty, also after part of it was filled.
    if (status != ERROR_SUCCESS) {
        clearPluginList(plugins);
        SetLastError(static_cast<DWORD>(status));
    }
    return exportResult(status);
}

int PLUGIN_REGISTRY_CALL getPluginsCount(void) {
    DWORD count = 0;
    const Status status = guardExport([&] {
        RegistryKey root;
        const Status opened = root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess);
        if (opened != ERROR_SUCCESS) return opened;
        return root.countSubKeys(count);
    });
    return status == ERROR_SUCCESS ? static_cast<int>(count) : 0;
}

int PLUGIN_REGISTRY_CALL registPlugin(int index, const wchar_t* path) {
    return exportResult(guardExport([&] { return underChangeLock([&] { return registerPlugin(index, path); }); }));
}

int PLUGIN_REGISTRY_CALL registPluginA(int index, const char* path) {
    return exportResult(guardExport([&] {
        WideString wide;
        const Status widened = widenPath(path, wide);
        if (widened != ERROR_SUCCESS) return widened;
        return underChangeLock([&] { return registerPlugin(index, asWide(wide.c_str())); });
    }));
}

int PLUGIN_REGISTRY_CALL unRegistPlugin(const wchar_t* path) {
    return exportResult(guardExport([&] { return underChangeLock([&] { return unregisterPlugin(path); }); }));
}

int PLUGIN_REGISTRY_CALL unRegistPluginA(const char* path) {
    return exportResult(guardExport([&] {
        WideString wide;
        const Status widened = widenPath(path, wide);
        if (widened != ERROR_SUCCESS) return widened;
        return underChangeLock([&] { return unregisterPlugin(asWide(wide.c_str())); });
    }));
}

}  // extern "C"
