// Times getPlugins, registPlugin (one more plugin, at the front) and
// unRegistPlugin with N plugins registered, and beside each the floor: the
// registry calls that the export needs, made directly in the same run,
// interleaved with the library's. Prints one line per figure:
//   bench EXPORT N=... library_us=... floor_us=... ratio=...
// First of all, the cost of loading the DLL beside a minimal C DLL.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "LoadBench.h"
#include "registry/OrderListLock.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;
using bench::median;
using bench::timed;

namespace {

const std::wstring kRootPath = kRoot + L"\\";
constexpr REGSAM kRead = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY;
constexpr REGSAM kWrite = KEY_WRITE | KEY_QUERY_VALUE | KEY_WOW64_64KEY;
const std::wstring kNewName = L"plugin.bench-new.dll";
const std::wstring kNewPath = L"C:\\Bench\\bench-new.dll";

std::wstring block(const std::vector<std::wstring>& names) {
    std::wstring text;
    for (const auto& name : names) text += name + L'\0';
    return text + L'\0';
}

// What the floor reuses between calls: buffers sized once, outside the timing.
struct Floor {
    std::vector<wchar_t> value = std::vector<wchar_t>(1 << 20);
    wchar_t name[256];
    std::wstring withNew;
    std::wstring without;

    // Enumerates every subkey name of root; returns how many.
    int enumerate(HKEY root) {
        int count = 0;
        for (DWORD index = 0;; ++index) {
            DWORD length = 256;
            if (RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            ++count;
        }
        return count;
    }
    void readOrderList(HKEY root) {
        DWORD bytes = static_cast<DWORD>(value.size() * 2);
        RegQueryValueExW(root, L"PluginsSeq", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &bytes);
    }
    void writeOrderList(const std::wstring& text) {
        HKEY root;
        RegCreateKeyExW(HKEY_CURRENT_USER, kRootPath.c_str(), 0, nullptr, 0, kWrite, nullptr, &root, nullptr);
        RegSetValueExW(root, L"PluginsSeq", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size() * 2));
        RegCloseKey(root);
    }
    void readOrderListAndKeys() {
        HKEY root;
        RegOpenKeyExW(HKEY_CURRENT_USER, kRootPath.c_str(), 0, kRead, &root);
        enumerate(root);
        readOrderList(root);
        RegCloseKey(root);
    }

    void list() {
        HKEY root;
        RegOpenKeyExW(HKEY_CURRENT_USER, kRootPath.c_str(), 0, kRead, &root);
        for (DWORD index = 0;; ++index) {
            DWORD length = 256;
            if (RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            HKEY plugin;
            if (RegOpenKeyExW(root, name, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &plugin) != ERROR_SUCCESS) continue;
            DWORD bytes = 512;
            RegQueryValueExW(plugin, L"PluginPath", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &bytes);
            RegCloseKey(plugin);
        }
        readOrderList(root);
        RegCloseKey(root);
    }
    void add() {
        HKEY plugin;
        const std::wstring path = kRootPath + kNewName;
        RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, kWrite, nullptr, &plugin, nullptr);
        RegSetValueExW(plugin, L"PluginPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNewPath.c_str()),
                       static_cast<DWORD>((kNewPath.size() + 1) * 2));
        RegCloseKey(plugin);
        readOrderListAndKeys();
        writeOrderList(withNew);
    }
    void remove() {
        HKEY root;
        RegOpenKeyExW(HKEY_CURRENT_USER, kRootPath.c_str(), 0, kWrite, &root);
        RegDeleteKeyExW(root, kNewName.c_str(), KEY_WOW64_64KEY, 0);
        RegCloseKey(root);
        readOrderListAndKeys();
        writeOrderList(without);
    }
};

void report(const char* name, int n, double library, double floor) {
    std::printf("bench %s N=%d library_us=%.1f floor_us=%.1f ratio=%.3f\n", name, n, library, floor, library / floor);
    std::fflush(stdout);
}

void run(int n, int repetitions) {
    deleteTree(L"Software\\Quillmarsh");
    std::vector<std::wstring> names;
    for (int i = 0; i < n; ++i) {
        const std::wstring file = L"bench-plugin-" + std::to_wstring(100000 + i) + L".dll";
        names.push_back(L"plugin." + file);
        addPluginKey(names.back(), L"C:\\Bench\\Plugins\\" + file);
    }
    writeOrder(names);

    Floor floor;
    floor.without = block(names);
    std::vector<std::wstring> withNew{kNewName};
    withNew.insert(withNew.end(), names.begin(), names.end());
    floor.withNew = block(withNew);

    const PluginRegistryExports& exports = dll();
    PluginRegistry::OwnedPluginList list;
    std::vector<double> libraryList, floorList, libraryAdd, floorAdd, libraryRemove, floorRemove;
    auto libraryRound = [&] {
        clearPluginList(list.get());
        libraryList.push_back(timed([&] { exports.getPlugins(list.get()); }));
        libraryAdd.push_back(timed([&] { exports.registPlugin(0, kNewPath.c_str()); }));
        libraryRemove.push_back(timed([&] { exports.unRegistPlugin(kNewPath.c_str()); }));
    };
    auto floorRound = [&] {
        floorList.push_back(timed([&] { floor.list(); }));
        floorAdd.push_back(timed([&] { floor.add(); }));
        floorRemove.push_back(timed([&] { floor.remove(); }));
    };
    // Interleaved, each side first every other round, so neither gains from what ran before.
    for (int rep = 0; rep < repetitions; ++rep) {
        if (rep % 2 == 0) {
            libraryRound();
            floorRound();
        } else {
            floorRound();
            libraryRound();
        }
    }
    if (list.size() != static_cast<uint32_t>(n)) std::printf("bench: getPlugins listed %u of %d\n", list.size(), n);
    report("getPlugins", n, median(libraryList), median(floorList));
    report("registPlugin", n, median(libraryAdd), median(floorAdd));
    report("unRegistPlugin", n, median(libraryRemove), median(floorRemove));
    std::printf("bench getPlugins N=%d per_plugin_us=%.2f\n", n, median(libraryList) / n);
}

// What each export pays for the per-user lock: taking and releasing it once,
// uncontended, as every export does.
void reportLockCost() {
    std::vector<double> samples;
    for (int round = 0; round < 1001; ++round) {
        samples.push_back(timed([] { const plugreg::OrderListLock lock(plugreg::LockUse::Change); }));
    }
    std::printf("bench lock take_and_release_us=%.1f\n", median(samples));
}

}  // namespace

int main() {
    ScratchRegistry scratch;  // never the user's own registry
    bench::runLoadBench(301);  // before anything else loads the DLL
    for (int n : {10, 100, 1000}) run(n, n == 1000 ? 101 : 301);
    reportLockCost();
    return 0;
}
