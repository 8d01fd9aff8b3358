// What each export costs, in the registry requests it makes and in time, with
// N plugins registered, beside a floor: the fewest requests that give the
// same result, made with raw calls in the same run, interleaved with the
// library's. Prints one line per figure:
//   bench requests EXPORT N=... library=... floor=... (lock ...)
//   bench time EXPORT N=... library_us=... floor_us=... ratio=...
// First of all, the cost of loading the DLL beside a minimal C DLL; last, the
// peak heap of a listing of 20,000 plugins beside what its result needs.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BenchPlugins.h"
#include "BenchTiming.h"
#include "LoadBench.h"
#include "RequestCounter.h"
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
constexpr REGSAM kRegistrationRoot = kWrite | KEY_ENUMERATE_SUB_KEYS;
const std::wstring kNewName = L"plugin.bench-new.dll";
const std::wstring kNewPath = L"C:\\Bench\\bench-new.dll";

std::wstring block(const std::vector<std::wstring>& names) {
    std::wstring text;
    for (const auto& name : names) text += name + L'\0';
    return text + L'\0';
}

using NtDeleteKeyFunction = LONG(NTAPI*)(HANDLE);

// The lock at its floor: two mutexes (the Global and the session name), opened
// once, then one wait for both and a release of each per call.
struct FloorLock {
    HANDLE global = CreateMutexW(nullptr, FALSE, L"Local\\plugreg-bench-floor-global");
    HANDLE session = CreateMutexW(nullptr, FALSE, L"Local\\plugreg-bench-floor-session");
    void take() {
        const HANDLE both[] = {global, session};
        WaitForMultipleObjects(2, both, TRUE, INFINITE);
    }
    void release() {
        ReleaseMutex(session);
        ReleaseMutex(global);
    }
};

// The floor of each export: the requests it needs for its result, no more.
// Buffers are sized once, outside the timing.
struct Floor {
    std::vector<wchar_t> value = std::vector<wchar_t>(1 << 20);
    std::vector<wchar_t> path = std::vector<wchar_t>(4096);
    wchar_t name[256];
    std::wstring withNew;
    std::wstring without;
    FloorLock lock;
    NtDeleteKeyFunction deleteKey = nullptr;

    void lookUp() {
        deleteKey = reinterpret_cast<NtDeleteKeyFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    }
    DWORD readOrderList(HKEY root) {
        DWORD bytes = static_cast<DWORD>(value.size() * 2);
        RegQueryValueExW(root, L"PluginsSeq", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &bytes);
        return bytes;
    }
    void writeOrderList(HKEY root, const std::wstring& text) {
        RegSetValueExW(root, L"PluginsSeq", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size() * 2));
    }

    // Open the root, read the order list, open, read and close each entry, close.
    int list() {
        lock.take();
        HKEY root;
        RegOpenKeyExW(HKEY_CURRENT_USER, kRootPath.c_str(), 0, kRead, &root);
        const DWORD bytes = readOrderList(root);
        int listed = 0;
        for (const wchar_t* entry = value.data(); entry < value.data() + bytes / 2 && *entry != L'\0';
             entry += std::wcslen(entry) + 1) {
            HKEY plugin;
            if (RegOpenKeyExW(root, entry, REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &plugin) !=
                ERROR_SUCCESS) {
                continue;
            }
            DWORD pathBytes = static_cast<DWORD>(path.size() * 2);
            if (RegQueryValueExW(plugin, L"PluginPath", nullptr, nullptr, reinterpret_cast<BYTE*>(path.data()),
                                 &pathBytes) == ERROR_SUCCESS) {
                ++listed;
            }
            RegCloseKey(plugin);
        }
        RegCloseKey(root);
        lock.release();
        return listed;
    }
    DWORD count() {
        HKEY root;
        DWORD subKeys = 0;
        RegOpenKeyExW(HKEY_CURRENT_USER, kRootPath.c_str(), 0, kRead, &root);
        RegQueryInfoKeyW(root, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(root);
        return subKeys;
    }
    // Create the root, learn the keys and the order list, write the list
    // naming the new plugin, then its key and path.
    void add() {
        lock.take();
        HKEY root;
        RegCreateKeyExW(HKEY_CURRENT_USER, kRootPath.c_str(), 0, nullptr, 0, kRegistrationRoot, nullptr, &root,
                        nullptr);
        for (DWORD index = 0;; ++index) {
            DWORD length = 256;
            if (RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        }
        readOrderList(root);
        writeOrderList(root, withNew);
        HKEY plugin;
        RegCreateKeyExW(root, kNewName.c_str(), 0, nullptr, REG_OPTION_OPEN_LINK, kWrite, nullptr, &plugin, nullptr);
        RegSetValueExW(plugin, L"PluginPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNewPath.c_str()),
                       static_cast<DWORD>((kNewPath.size() + 1) * 2));
        RegCloseKey(plugin);
        RegCloseKey(root);
        lock.release();
    }
    // Open the root, delete the key itself, read and write the order list.
    void remove() {
        lock.take();
        HKEY root;
        RegOpenKeyExW(HKEY_CURRENT_USER, kRootPath.c_str(), 0, kWrite, &root);
        HKEY plugin;
        if (RegOpenKeyExW(root, kNewName.c_str(), REG_OPTION_OPEN_LINK, DELETE | KEY_WOW64_64KEY, &plugin) ==
            ERROR_SUCCESS) {
            deleteKey(plugin);
            RegCloseKey(plugin);
        }
        readOrderList(root);
        writeOrderList(root, without);
        RegCloseKey(root);
        lock.release();
    }
};

// The requests one call makes, counted through the stubs.
bench::RequestCounts requestsOf(const std::function<void()>& call) {
    bench::resetRequestCounts();
    call();
    const bench::RequestCounts counts = bench::requestsSinceReset();
    if (std::getenv("PLUGREG_BENCH_BY_FUNCTION")) std::printf("  [%s]\n", bench::requestsByFunction().c_str());
    return counts;
}

void reportRequests(const char* name, int n, const bench::RequestCounts& library, const bench::RequestCounts& floor) {
    // Counts that were not taken are not printed as zeros.
    if (!bench::canCountRequests()) return;
    std::printf("bench requests %s N=%d library=%ld floor=%ld (lock: library %ld, floor %ld)\n", name, n,
                library.total(), floor.total(), library.lock, floor.lock);
}

void reportTime(const char* name, int n, double library, double floor) {
    std::printf("bench time %s N=%d library_us=%.1f floor_us=%.1f ratio=%.3f\n", name, n, library, floor,
                library / floor);
    std::fflush(stdout);
}


void run(int n, int repetitions, Floor& floor) {
    const std::vector<std::wstring> names = bench::registerPlugins(n);
    floor.without = block(names);
    std::vector<std::wstring> withNew{kNewName};
    withNew.insert(withNew.end(), names.begin(), names.end());
    floor.withNew = block(withNew);

    const PluginRegistryExports& exports = dll();
    PluginRegistry::OwnedPluginList list;
    auto listWithLibrary = [&] {
        clearPluginList(list.get());
        exports.getPlugins(list.get());
    };
    auto addWithLibrary = [&] { exports.registPlugin(0, kNewPath.c_str()); };
    auto removeWithLibrary = [&] { exports.unRegistPlugin(kNewPath.c_str()); };
    auto countWithLibrary = [&] { exports.getPluginsCount(); };

    // Requests, once each after a first round (the process's one-time work done).
    listWithLibrary();
    // The calls must do their work, or their figures say nothing.
    if (exports.registPlugin(0, kNewPath.c_str()) != 1 || exports.unRegistPlugin(kNewPath.c_str()) != 1) {
        std::printf("bench: registPlugin or unRegistPlugin failed (last error %lu)\n", GetLastError());
    }
    // One after the other, the library's first: each call starts from the state it needs.
    const bench::RequestCounts listLibrary = requestsOf(listWithLibrary);
    const bench::RequestCounts listFloor = requestsOf([&] { floor.list(); });
    const bench::RequestCounts countLibrary = requestsOf(countWithLibrary);
    const bench::RequestCounts countFloor = requestsOf([&] { floor.count(); });
    const bench::RequestCounts addLibrary = requestsOf(addWithLibrary);
    const bench::RequestCounts removeLibrary = requestsOf(removeWithLibrary);
    const bench::RequestCounts addFloor = requestsOf([&] { floor.add(); });
    const bench::RequestCounts removeFloor = requestsOf([&] { floor.remove(); });
    reportRequests("getPlugins", n, listLibrary, listFloor);
    reportRequests("getPluginsCount", n, countLibrary, countFloor);
    reportRequests("registPlugin", n, addLibrary, addFloor);
    reportRequests("unRegistPlugin", n, removeLibrary, removeFloor);

    std::vector<double> libraryList, floorList, libraryCount, floorCount, libraryAdd, floorAdd, libraryRemove,
        floorRemove;
    auto libraryRound = [&] {
        libraryList.push_back(timed(listWithLibrary));
        libraryCount.push_back(timed(countWithLibrary));
        libraryAdd.push_back(timed(addWithLibrary));
        libraryRemove.push_back(timed(removeWithLibrary));
    };
    auto floorRound = [&] {
        floorList.push_back(timed([&] { floor.list(); }));
        floorCount.push_back(timed([&] { floor.count(); }));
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
    reportTime("getPlugins", n, median(libraryList), median(floorList));
    reportTime("getPluginsCount", n, median(libraryCount), median(floorCount));
    reportTime("registPlugin", n, median(libraryAdd), median(floorAdd));
    reportTime("unRegistPlugin", n, median(libraryRemove), median(floorRemove));
}

// The per-user lock, uncontended, as every export that changes or lists
// takes it: its requests and its time against the floor's wait and release.
void reportLock(Floor& floor) {
    auto libraryLock = [] { const plugreg::OrderListLock lock(plugreg::LockUse::Change); };
    auto floorLock = [&] {
        floor.lock.take();
        floor.lock.release();
    };
    libraryLock();
    const bench::RequestCounts library = requestsOf(libraryLock);
    const bench::RequestCounts floorCounts = requestsOf(floorLock);
    reportRequests("lock", 0, library, floorCounts);
    std::vector<double> librarySamples, floorSamples;
    for (int round = 0; round < 1001; ++round) {
        if (round % 2 == 0) {
            librarySamples.push_back(timed(libraryLock));
            floorSamples.push_back(timed(floorLock));
        } else {
            floorSamples.push_back(timed(floorLock));
            librarySamples.push_back(timed(libraryLock));
        }
    }
    reportTime("lock", 0, median(librarySamples), median(floorSamples));
}

// The heap a listing of n plugins holds at its peak, beside what its result
// needs: the caller's list (nodes and texts) and one buffer of the order list.
void reportListingHeap(int n) {
    bench::registerPlugins(n);
    const std::optional<RawValue> order = readRaw(kRoot, L"PluginsSeq");
    const long long orderBytes = order ? static_cast<long long>(order->bytes.size()) : 0;
    // The first listing of the process reads the order list into new memory,
    // which later calls reuse: its peak holds the list and that memory.
    for (const char* call : {"first", "next"}) {
        PluginRegistry::OwnedPluginList list;
        bench::resetHeapPeak();
        dll().getPlugins(list.get());
        const bench::HeapFigures heap = bench::heapSinceReset();
        long long listBytes = 0;
        const PluginListNode* sentinel = list.get()->sentinel;
        for (const PluginListNode* node = sentinel->next; node != sentinel; node = node->next) {
            listBytes += static_cast<long long>(HeapSize(GetProcessHeap(), 0, node) +
                                                HeapSize(GetProcessHeap(), 0, node->units));
        }
        std::printf("bench heap getPlugins(%s call) N=%d listed=%u peak_bytes=%lld needed_bytes=%lld (list %lld + "
                    "order list %lld) ratio=%.2f allocations_per_plugin=%.2f\n",
                    call, n, list.size(), heap.peak, listBytes + orderBytes, listBytes, orderBytes,
                    static_cast<double>(heap.peak) / static_cast<double>(listBytes + orderBytes),
                    static_cast<double>(heap.blocks) / n);
        std::fflush(stdout);
    }
}

}  // namespace

int main() {
    ScratchRegistry scratch;  // never the user's own registry
    bench::runLoadBench(301);  // before anything else loads the DLL
    if (!bench::canCountRequests()) std::printf("bench: requests are counted in the 32-bit build only\n");
    // The stubs go in before the DLL's first call and before the floor looks up NtDeleteKey.
    bench::countRequestsOf(PluginRegistryDll::instance().module());
    bench::countRequestsOf(GetModuleHandleW(nullptr));
    bench::trackHeapOf(PluginRegistryDll::instance().module());
    reportListingHeap(20000);  // before any other call has read an order list
    Floor floor;
    floor.lookUp();
    for (const auto& [n, repetitions] : {std::pair{10, 201}, std::pair{100, 101}, std::pair{1000, 31}, std::pair{5000, 7}}) {
        run(n, repetitions, floor);
    }
    reportLock(floor);
    return 0;
}
