// What every export owes its host: no handle left open. (No exception let
// out: ExportFailureTest makes the real exports throw.)
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/ListedPaths.h"
#include "support/HandleProbe.h"
#include "support/HeapProbe.h"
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

// What `measure` reads of the process before and after cycles of loading a
// copy of the DLL under another name (a module of its own) and freeing it
// again: at the start, after five cycles that call nothing, and after five
// that hand the module to `use`. The runtime and Wine keep a little at every
// load either way; the first two cycles take what they take once.
template <typename Measure>
struct UnloadCycles {
    Measure start;
    Measure afterBareLoads;
    Measure afterUsedLoads;
};

template <typename MeasureFunction>
auto measureUnloadCycles(const wchar_t* copyName, const std::function<void(HMODULE)>& use, MeasureFunction measure) {
    // Named for this run too: the x86 suite runs in two prefixes at once, from
    // the same folder (each prefix counting its process ids from the same
    // start), and a copy the other run has loaded cannot be replaced.
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::wstring copy = programDirectory() + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(now.QuadPart) + L"-" + copyName;
    EXPECT_TRUE(CopyFileW(PluginRegistryDll::instance().path().c_str(), copy.c_str(), FALSE));
    auto loadAndFree = [&](bool call) {
        HMODULE module = LoadLibraryW(copy.c_str());
        if (module == nullptr) {
            ADD_FAILURE() << "the copy of the DLL does not load";
            return;
        }
        if (call) use(module);
        EXPECT_TRUE(FreeLibrary(module));
    };
    loadAndFree(true);
    loadAndFree(false);
    UnloadCycles<decltype(measure())> cycles{measure(), {}, {}};
    for (int round = 0; round < 5; ++round) loadAndFree(false);
    cycles.afterBareLoads = measure();
    for (int round = 0; round < 5; ++round) loadAndFree(true);
    cycles.afterUsedLoads = measure();
    DeleteFileW(copy.c_str());
    return cycles;
}

template <typename Function>
Function* exportOf(HMODULE module, const char* name) {
    auto* function = reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    EXPECT_NE(function, nullptr) << name;
    return function;
}

// The lock's handles, kept by the process from its first call, go when the
// host unloads the library: cycles that call the exports (and so open the
// lock's handles) leave no more handles behind than cycles that do not.
TEST_F(ExportHygiene, UnloadingTheLibraryClosesTheLocksKeptHandles) {
    const auto cycles = measureUnloadCycles(
        L"PluginRegistryUnloaded.dll",
        [](HMODULE module) {
            auto* registPlugin = exportOf<int __cdecl(int, const wchar_t*)>(module, "registPlugin");
            auto* unRegistPlugin = exportOf<int __cdecl(const wchar_t*)>(module, "unRegistPlugin");
            if (registPlugin == nullptr || unRegistPlugin == nullptr) return;
            EXPECT_EQ(registPlugin(0, L"C:\\p\\unloaded.dll"), 1);
            EXPECT_EQ(unRegistPlugin(L"C:\\p\\unloaded.dll"), 1);
        },
        [] { return freeHandleValues(); });
    EXPECT_EQ(handlesTaken(cycles.afterBareLoads, cycles.afterUsedLoads),
              handlesTaken(cycles.start, cycles.afterBareLoads))
        << "a kept handle outlived the library";
}

// The memory that a long order list was read into, kept by the process for
// the next call, goes with the library too: cycles that read a list of some
// 180 KB hold no more heap afterwards than cycles that read none.
TEST_F(ExportHygiene, UnloadingTheLibraryFreesTheKeptOrderListMemory) {
    std::vector<std::wstring> names;
    for (int i = 0; i < 3000; ++i) {
        names.push_back(L"plugin.kept-memory-" + std::to_wstring(100000 + i) + L".dll");
        addPluginKey(names.back(), L"C:\\p\\" + names.back());
    }
    writeOrder(names);
    const auto cycles = measureUnloadCycles(
        L"PluginRegistryKeptMemory.dll",
        [](HMODULE module) {
            auto* unRegistPlugin = exportOf<int __cdecl(const wchar_t*)>(module, "unRegistPlugin");
            if (unRegistPlugin == nullptr) return;
            EXPECT_EQ(unRegistPlugin(L"C:\\p\\never-registered.dll"), 1);
        },
        [] { return heapInUse(); });
    const std::size_t listBytes = names.size() * (names.front().size() + 1) * sizeof(wchar_t);
    // Five kept lists would be some 900 KB; a tenth of one list is slack enough.
    const auto grown = [](std::size_t from, std::size_t to) { return to > from ? to - from : 0; };
    EXPECT_LT(grown(cycles.afterBareLoads, cycles.afterUsedLoads), grown(cycles.start, cycles.afterBareLoads) + listBytes / 10)
        << "the order list's memory outlived the library";
}

}  // namespace
