// A helper process for the concurrency tests.
//   stress_worker SCRATCH_PATH WORKER_ID CALLS   one writer (see OwnPluginsWorker.h);
//                                                exit 0 when it saw no violation
//   stress_worker --hold-lock READY_EVENT [MS]   takes the order-list lock as the
//                                                library does, sets the event, and
//                                                holds it for MS milliseconds (then
//                                                releases it and exits 0), or until
//                                                killed
//   stress_worker --describe SCRATCH_PATH FILE   writes describeList() to FILE
//   stress_worker --cycle SCRATCH_PATH READY_EVENT SEED
//                                                registers and unregisters a few
//                                                plugins at random through the DLL
//                                                until killed; sets the event after
//                                                its first call
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "OwnPluginsWorker.h"
#include "registry/OrderListLock.h"
#include "support/PluginRegistryDll.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

// The cycling worker's file names: C:\cut\p0.dll to p5.dll.
constexpr unsigned kCutPlugins = 6;

int holdLock(const wchar_t* readyEvent, DWORD milliseconds) {
    const plugreg::OrderListLock lock(plugreg::LockUse::Change);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyEvent);
    if (!lock.held() || ready == nullptr) return 2;
    SetEvent(ready);
    CloseHandle(ready);
    Sleep(milliseconds);
    return 0;
}

int cycleUntilKilled(const wchar_t* scratchPath, const wchar_t* readyEvent, unsigned seed) {
    if (!redirectTo(scratchPath)) return 2;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyEvent);
    if (ready == nullptr) return 2;
    std::mt19937 random(seed);
    for (unsigned call = 0;; ++call) {
        const std::wstring path = L"C:\\cut\\p" + std::to_wstring(random() % kCutPlugins) + L".dll";
        const int index = static_cast<int>(random() % (kCutPlugins + 1)) - 1;
        if (random() % 3 == 0) {
            dll().unRegistPlugin(path.c_str());
        } else {
            dll().registPlugin(index, path.c_str());
        }
        if (call == 0) SetEvent(ready);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 5 && std::wstring(argv[1]) == L"--cycle") {
        return cycleUntilKilled(argv[2], argv[3], static_cast<unsigned>(std::stoul(argv[4])));
    }
    if ((argc == 3 || argc == 4) && std::wstring(argv[1]) == L"--hold-lock") {
        return holdLock(argv[2], argc == 4 ? static_cast<DWORD>(std::stoul(argv[3])) : INFINITE);
    }
    if (argc == 4 && std::wstring(argv[1]) == L"--describe") {
        if (!redirectTo(argv[2])) return 2;
        std::ofstream out(argv[3], std::ios::binary);
        out << describeList();
        return out.good() ? 0 : 3;
    }
    if (argc != 4 || !redirectTo(argv[1])) {
        std::fprintf(stderr,
                     "usage: stress_worker SCRATCH_PATH WORKER_ID CALLS | --hold-lock READY_EVENT [MS]"
                     " | --describe SCRATCH_PATH FILE\n");
        return 2;
    }
    const int worker = std::stoi(argv[2]);
    const WorkerTally tally = runOwnPluginsWorker(worker, std::stoi(argv[3]));
    std::printf("%s\n", tally.summary(worker).c_str());
    return tally.violations() == 0 ? 0 : 1;
}
