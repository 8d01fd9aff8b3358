#include "Listing.h"

#include "EnvironmentExpansion.h"
#include "core/StoredOrderList.h"
#include "registry/OrderListSize.h"
#include "registry/OrderListStore.h"
#include "registry/PluginPathReader.h"
#include "registry/RegistryLayout.h"

namespace plugreg {

namespace {

// Buffers that one listing reuses from one plugin to the next.
struct PathScratch {
    WideString text;
    std::vector<CodeUnit> read;
    std::vector<CodeUnit> expansion;
};

// The listable path of the key `name` below `root`, in scratch.text; false
// when it yields nothing (cannot be opened or read, empty, cannot be expanded
// whole). Opened itself: a registry link holds no PluginPath and yields nothing.
bool readListablePath(const RegistryKey& root, const CodeUnit* name, PathScratch& scratch) {
    {
        RegistryKey plugin;
        if (plugin.openItself(root.handle(), name, kPluginReadAccess) != ERROR_SUCCESS) return false;
        if (readPluginPath(plugin, scratch.text, scratch.read) != ERROR_SUCCESS) return false;
    }
    if (scratch.text.empty()) return false;
    return expandEnvironmentInPlace(scratch.text, scratch.expansion) == ExpansionStatus::Expanded &&
           !scratch.text.empty();
}

}  // namespace

bool couldNameSubKey(WideStringView entry) noexcept {
    return !entry.empty() && entry.size() < kMaxKeyNameUnitsWithNul && entry.find(u'\\') == WideStringView::npos;
}

PluginPathMap listablePluginPaths(const RegistryKey& root, const std::vector<WideString>& names) {
    PluginPathMap pathsByName;
    pathsByName.reserve(names.size());
    PathScratch scratch;
    for (const WideString& name : names) {
        if (readListablePath(root, name.c_str(), scratch)) pathsByName[name] = scratch.text;
    }
    return pathsByName;
}

bool orderListEntryListed(const RegistryKey& root, WideStringView entry, bool terminated) {
    PathScratch scratch;
    return terminated && couldNameSubKey(entry) && readListablePath(root, entry.data(), scratch);
}

Status listPluginPaths(const ListedPathSink& append) {
    RegistryKey root;
    const Status opened = root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess);
    if (opened != ERROR_SUCCESS) return opened;

    OrderListMemory memory;
    std::vector<CodeUnit>& order = memory.units();
    DWORD units = 0;
    if (readOrderListBlock(root, order, units) != OrderListState::Read) return ERROR_SUCCESS;
    PathScratch scratch;
    forEachOrderListEntry(WideStringView(order.data(), units), [&](WideStringView entry, bool terminated) {
        if (terminated && couldNameSubKey(entry) && readListablePath(root, entry.data(), scratch)) append(scratch.text);
    });
    return ERROR_SUCCESS;
}

}  // namespace plugreg
