#include "LoadBench.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"

namespace bench {

namespace {

// Loads the DLL at `path`, counts the plugins through it and unloads it again;
// returns the count, or -1 when a step failed.
int loadCountUnload(const std::wstring& path) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) return -1;
    int count = -1;
    if (FARPROC entry = GetProcAddress(module, "getPluginsCount"))
        count = reinterpret_cast<int(PLUGIN_REGISTRY_CALL*)()>(reinterpret_cast<void (*)()>(entry))();
    FreeLibrary(module);
    return count;
}

}  // namespace

void runLoadBench(int rounds) {
    using namespace testreg;
    deleteTree(L"Software\\Quillmarsh");
    for (int i = 0; i < 10; ++i) {
        const std::wstring file = L"load-plugin-" + std::to_wstring(i) + L".dll";
        addPluginKey(L"plugin." + file, L"C:\\Bench\\Plugins\\" + file);
    }
    // A cold load: this program holds nothing loaded that either DLL brings
    // beyond the system DLLs every process has (kernel32, advapi32, msvcrt).

    const std::wstring library = programDirectory() + L"PluginRegistry.dll";
    const std::wstring minimal = programDirectory() + L"bench_minimal.dll";
    std::vector<double> librarySamples, minimalSamples;
    bool countsAgree = true;
    auto libraryRound = [&] { librarySamples.push_back(timed([&] { countsAgree &= loadCountUnload(library) == 10; })); };
    auto minimalRound = [&] { minimalSamples.push_back(timed([&] { countsAgree &= loadCountUnload(minimal) == 10; })); };
    // Interleaved, each side first every other round.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            libraryRound();
            minimalRound();
        } else {
            minimalRound();
            libraryRound();
        }
    }
    if (!countsAgree) std::printf("bench: a load or count failed\n");
    const double libraryUs = median(librarySamples), minimalUs = median(minimalSamples);
    std::printf("bench load+getPluginsCount+unload library_us=%.1f floor_us=%.1f ratio=%.3f\n",
                libraryUs, minimalUs, libraryUs / minimalUs);
    std::fflush(stdout);
}

}  // namespace bench
