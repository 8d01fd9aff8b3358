// What every export owes its host: no handle left open. (No exception let
// out: ExportFailureTest makes the real exports throw.)
#include <gtest/gtest.h>

#include "support/ListedPaths.h"
#include "support/HandleProbe.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

class ExportHygiene : public RegistryTest {};

TEST_F(ExportHygiene, NoExportLeavesAKeyOpenOnAnyPath) {
    auto exerciseAll = [] {
        PluginRegistry::OwnedPluginList list;
        dll().registPlugin(0, L"C:\\p\\a.dll");
        dll().registPluginA(1, "C:\\p\\b.dll");
        dll().getPlugins(list.get());
        dll().getPluginsCount();
        dll().unRegistPlugin(L"C:\\p\\a.dll");
        dll().unRegistPluginA("C:\\p\\missing.dll");
        dll().unRegistPlugin(L"C:\\p\\b.dll");
        deleteTree(kRoot);  // the failure paths: no root key
        dll().getPlugins(list.get());
        dll().getPluginsCount();
        dll().unRegistPlugin(L"C:\\p\\a.dll");
        createKey(underRoot(L"plugin.bad"));  // unreadable values
        writeRaw(underRoot(L"plugin.bad"), L"PluginPath", REG_DWORD, "\1\0\0\0", 4);
        writeRaw(kRoot, L"PluginsSeq", REG_SZ, L"x", 2);
        dll().getPlugins(list.get());
        dll().unRegistPlugin(L"C:\\bad");
        deleteTree(kRoot);
    };
    exerciseAll();  // first-use allocations of the runtime and of Wine
    const std::vector<ULONG_PTR> before = freeHandleValues();
    for (int round = 0; round < 20; ++round) exerciseAll();
    EXPECT_EQ(freeHandleValues(), before);
}

TEST_F(ExportHygiene, HandleProbeSeesAKeyLeakedAboveAFreedSlot) {
    // The shape of a leak on a listing's error path: the root key takes the
    // lowest free slot and frees it again, the plugin key above it stays open.
    createKey(underRoot(L"plugin.a"));
    const std::vector<ULONG_PTR> before = freeHandleValues();
    HKEY root = nullptr;
    HKEY plugin = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRoot.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &root), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(root, L"plugin.a", 0, KEY_READ | KEY_WOW64_64KEY, &plugin), ERROR_SUCCESS);
    RegCloseKey(root);
    const std::vector<ULONG_PTR> during = freeHandleValues();
    RegCloseKey(plugin);
    EXPECT_EQ(during.front(), before.front()) << "the lowest free slot alone does not show this leak";
    EXPECT_NE(during, before);
    EXPECT_EQ(freeHandleValues(), before);
}

}  // namespace
