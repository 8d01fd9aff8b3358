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

}  // namespace
