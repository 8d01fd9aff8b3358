// One of several processes that register and unregister plugins at the same
// time: its own plugins and some file names it shares with the others.
//   stress_worker.exe SCRATCH_PATH WORKER_ID CALLS
// Exit status 0 when every call reported 1 and every order list it saw was valid.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

bool orderListValidOrAbsent() {
    const auto raw = readRaw(kRoot, L"PluginsSeq");
    return !raw || raw->isValidOrderList();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 || !redirectTo(argv[1])) {
        std::fprintf(stderr, "usage: stress_worker SCRATCH_PATH WORKER_ID CALLS\n");
        return 2;
    }
    const int worker = std::stoi(argv[2]);
    const int calls = std::stoi(argv[3]);
    std::mt19937 random(static_cast<unsigned>(worker) * 7919u + 1u);
    int failedCalls = 0;
    int invalidOrderLists = 0;
    int overwrittenPlacements = 0;  // own registrations whose entry another write dropped at once
    for (int call = 0; call < calls; ++call) {
        const bool shared = random() % 4 == 0;
        const std::wstring path = shared ? L"C:\\shared\\common" + std::to_wstring(random() % 3) + L".dll"
                                         : L"C:\\w" + std::to_wstring(worker) + L"\\w" + std::to_wstring(worker) + L"own" +
                                               std::to_wstring(random() % 8) + L".dll";
        const int index = static_cast<int>(random() % 12) - 2;
        int result = 0;
        switch (random() % 6) {
            case 0:
            case 1:
            case 2: {
                result = dll().registPlugin(index, path.c_str());
                const std::wstring name = L"plugin." + path.substr(path.rfind(L'\\') + 1);
                const auto order = storedOrder();
                if (keyExists(underRoot(name)) && order &&
                    std::find(order->begin(), order->end(), name) == order->end()) {
                    ++overwrittenPlacements;
                }
                break;
            }
            case 3: result = dll().unRegistPlugin(path.c_str()); break;
            case 4: {
                PluginRegistry::OwnedPluginList list;
                result = dll().getPlugins(list.get());
                break;
            }
            default: result = dll().getPluginsCount() >= 0 ? 1 : 0; break;
        }
        if (result != 1) ++failedCalls;
        if (!orderListValidOrAbsent()) ++invalidOrderLists;
    }
    std::printf("worker %d: %d calls, %d reported 0, %d invalid order lists seen, %d placements overwritten at once\n",
                worker, calls, failedCalls, invalidOrderLists, overwrittenPlacements);
    return failedCalls == 0 && invalidOrderLists == 0 ? 0 : 1;
}
