// What every export owes its host: no handle left open. (No exception let
// out: ExportFailureTest makes the real exports throw.)
#include <gtest/gtest.h>

#include <algorithm>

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

// The handles of `before` that are no longer free in `after`.
std::size_t handlesTaken(const std::vector<ULONG_PTR>& before, const std::vector<ULONG_PTR>& after) {
    std::size_t taken = 0;
    for (ULONG_PTR value : before) {
        if (std::find(after.begin(), after.end(), value) == after.end()) ++taken;
    }
    return taken;
}

// The lock's handles, kept by the process from its first call, go when the
// host unloads the library. A copy of the DLL under another name is a module
// of its own, loaded and freed again and again: cycles that call the exports
// (and so open the lock's handles) leave no more handles behind than cycles
// that do not (the runtime and Wine keep a few at every load either way).
TEST_F(ExportHygiene, UnloadingTheLibraryClosesTheLocksKeptHandles) {
    const std::wstring copy = programDirectory() + L"PluginRegistryUnloaded.dll";
    ASSERT_TRUE(CopyFileW(PluginRegistryDll::instance().path().c_str(), copy.c_str(), FALSE));
    auto loadAndFree = [&](bool call) {
        HMODULE module = LoadLibraryW(copy.c_str());
        ASSERT_NE(module, nullptr);
        if (call) {
            auto* registPlugin = reinterpret_cast<int(__cdecl*)(int, const wchar_t*)>(
                reinterpret_cast<void (*)()>(GetProcAddress(module, "registPlugin")));
            auto* unRegistPlugin = reinterpret_cast<int(__cdecl*)(const wchar_t*)>(
                reinterpret_cast<void (*)()>(GetProcAddress(module, "unRegistPlugin")));
            ASSERT_NE(registPlugin, nullptr);
            ASSERT_NE(unRegistPlugin, nullptr);
            EXPECT_EQ(registPlugin(0, L"C:\\p\\unloaded.dll"), 1);
            EXPECT_EQ(unRegistPlugin(L"C:\\p\\unloaded.dll"), 1);
        }
        EXPECT_TRUE(FreeLibrary(module));
    };
    loadAndFree(true);  // first-use allocations of the runtime and of Wine
    loadAndFree(false);
    const std::vector<ULONG_PTR> start = freeHandleValues();
    for (int round = 0; round < 5; ++round) loadAndFree(false);
    const std::vector<ULONG_PTR> afterBareLoads = freeHandleValues();
    for (int round = 0; round < 5; ++round) loadAndFree(true);
    const std::vector<ULONG_PTR> afterUsedLoads = freeHandleValues();
    EXPECT_EQ(handlesTaken(afterBareLoads, afterUsedLoads), handlesTaken(start, afterBareLoads))
        << "a kept handle outlived the library";
    DeleteFileW(copy.c_str());
}

}  // namespace
