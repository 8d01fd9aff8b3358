// make bench: PluginManager.exe's start-up to a drawn list of 1,000 plugins,
// against `plugreg list` of the same list (a process of its own that lists
// them), in the private prefix's own plugin list, which is emptied after.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "manager/WindowDriver.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "tool/ToolRun.h"

namespace {

constexpr int kPlugins = 1000;
constexpr int kRounds = 5;

// From the start of the process to its window showing every row, drawn;
// then to the rows showing the check's findings too.
void windowStartUs(double& drawnUs, double& checkedUs) {
    drawnUs = checkedUs = -1;
    const double start = bench::nowUs();
    testreg::ManagerWindow window;
    if (!window.started()) return;
    const HWND list = window.control(101);
    const bool drawn = testreg::eventually([&] {
        return window.rowCount() == kPlugins && window.responsive() && !GetUpdateRect(window.window(), nullptr, FALSE) &&
               !GetUpdateRect(list, nullptr, FALSE);
    }, std::chrono::seconds(30));
    if (drawn) drawnUs = bench::nowUs() - start;
    if (window.waitUntilChecked()) checkedUs = bench::nowUs() - start;
}

}  // namespace

int main() {
    using namespace testreg;
    deleteTree(L"Software\\Quillmarsh");
    // Plugin files that exist, in a folder of their own, as an application's are.
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    const std::wstring folder = std::wstring(temporary) + L"manager-bench\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<std::wstring> names, files;
    for (int i = 0; i < kPlugins; ++i) {
        names.push_back(L"plugin.P" + std::to_wstring(i) + L".dll");
        files.push_back(folder + L"P" + std::to_wstring(i) + L".dll");
        CopyFileW((programDirectory() + L"images\\plugreg-fixture-x86.dll").c_str(), files.back().c_str(), FALSE);
        addPluginKey(names.back(), files.back());
    }
    writeOrder(names);

    std::vector<double> listing, window, checked;
    for (int round = 0; round < kRounds; ++round) {
        listing.push_back(bench::timed([] { (void)runTool({L"list"}); }));
        double drawnUs = 0, checkedUs = 0;
        windowStartUs(drawnUs, checkedUs);
        window.push_back(drawnUs);
        checked.push_back(checkedUs);
    }
    deleteTree(L"Software\\Quillmarsh");
    for (const std::wstring& file : files) DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
    for (double sample : checked) window.push_back(sample);
    for (double sample : window) {
        if (sample < 0) {
            std::printf("bench: PluginManager.exe did not show %d drawn rows\n", kPlugins);
            return 1;
        }
    }
    window.resize(checked.size());
    const double list = bench::median(listing) / 1e6, shown = bench::median(window) / 1e6,
                 withCheck = bench::median(checked) / 1e6;
    std::printf("bench manager N=%d plugreg_list_s=%.3f window_drawn_s=%.3f beyond_listing_s=%.3f goal_s=0.5 "
                "with_check_s=%.3f\n",
                kPlugins, list, shown, shown - list, withCheck);
    return 0;
}
