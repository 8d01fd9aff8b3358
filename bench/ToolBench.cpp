// plugreg add and plugreg remove against the exports they call: the registry
// and lock requests of each, with N plugins registered. The tool's own code is
// linked in here, as in plugreg.exe, and the DLL is the shipped one, so both
// are counted through their imports. Prints one line per figure:
//   bench requests plugreg-add N=... tool=... export=... ratio=...
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Commands.h"
#include "PluginRegistry.h"
#include "RequestCounter.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

const std::wstring kNewPath = L"C:\\Bench\\bench-new.dll";

long requestsOf(const std::function<void()>& call) {
    bench::resetRequestCounts();
    call();
    if (_wgetenv(L"PLUGREG_BENCH_BY_FUNCTION")) std::fprintf(stderr, "  [%s]\n", bench::requestsByFunction().c_str());
    return bench::requestsSinceReset().total();
}

void registerPlugins(int n) {
    deleteTree(L"Software\\Quillmarsh");
    std::vector<std::wstring> names;
    for (int i = 0; i < n; ++i) {
        const std::wstring file = L"bench-plugin-" + std::to_wstring(100000 + i) + L".dll";
        names.push_back(L"plugin." + file);
        addPluginKey(names.back(), L"C:\\Bench\\Plugins\\" + file);
    }
    writeOrder(names);
}

void report(const char* what, int n, long tool, long exported) {
    std::printf("bench requests %s N=%d tool=%ld export=%ld ratio=%.2f\n", what, n, tool, exported,
                static_cast<double>(tool) / static_cast<double>(exported));
    std::fflush(stdout);
}

}  // namespace

int wmain() {
    ScratchRegistry scratch;  // never the user's own registry
    bench::countRequestsOf(GetModuleHandleW(L"PluginRegistry.dll"));
    bench::countRequestsOf(GetModuleHandleW(nullptr));
    // The tool prints what it did; these lines are not the figures.
    std::FILE* quiet = _wfopen(L"NUL", L"w");
    for (int n : {10, 1000}) {
        registerPlugins(n);
        for (const bool front : {true, false}) {
            const std::optional<std::int32_t> position = front ? std::optional<std::int32_t>(0) : std::nullopt;
            // A first round does the process's one-time work.
            registPlugin(position.value_or(-1), kNewPath.c_str());
            unRegistPlugin(kNewPath.c_str());
            const long exportAdd = requestsOf([&] { registPlugin(position.value_or(-1), kNewPath.c_str()); });
            const long exportRemove = requestsOf([&] { unRegistPlugin(kNewPath.c_str()); });
            long toolAdd = 0, toolRemove = 0;
            std::fflush(stdout);
            const int out = _dup(1);
            _dup2(_fileno(quiet), 1);
            // A plugreg process pays the lock's one-time work (its own and the
            // DLL's) once more at each command; counted here is what follows it.
            plugreg::tool::addCommand(kNewPath, position);
            plugreg::tool::removeCommand(kNewPath);
            toolAdd = requestsOf([&] { plugreg::tool::addCommand(kNewPath, position); });
            toolRemove = requestsOf([&] { plugreg::tool::removeCommand(kNewPath); });
            std::fflush(stdout);
            _dup2(out, 1);
            _close(out);
            report(front ? "plugreg-add(--at 0)" : "plugreg-add(at the end)", n, toolAdd, exportAdd);
            report("plugreg-remove", n, toolRemove, exportRemove);
        }
    }
    return 0;
}
