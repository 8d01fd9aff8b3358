// plugreg import killed (TerminateProcess) at random points: after each cut the
// listing shows only plugins of the state before or of the state after, and
// all of one of them (so never nothing), no plugin key is left without its
// entry, and the same import, run again, completes it.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/ListedPaths.h"
#include "support/RawRegistry.h"

using namespace testreg;
using nlohmann::json;

namespace {

constexpr int kOldPlugins = 100;

std::wstring oldName(int i) { return L"plugin.p" + std::to_wstring(i) + L".dll"; }
std::wstring oldPath(int i) { return L"C:\\old\\p" + std::to_wstring(i) + L".dll"; }

// The state before: plugin.p0.dll to plugin.p99.dll, all listed.
void plantOldPlugins() {
    deleteTree(L"Software\\Quillmarsh");
    std::vector<std::wstring> order;
    for (int i = 0; i < kOldPlugins; ++i) {
        addPluginKey(oldName(i), oldPath(i));
        order.push_back(oldName(i));
    }
    writeOrder(order);
}

struct CutCase {
    const char* what;
    bool replace;
};

// Without --replace, the file changes the paths of half the old plugins and
// adds 100; with it, the file shares no plugin with the old state, so that a
// listing emptied on the way would show.
std::vector<std::pair<std::string, std::string>> fileOf(const CutCase& c) {
    std::vector<std::pair<std::string, std::string>> plugins;
    if (!c.replace) {
        for (int i = 0; i < kOldPlugins / 2; ++i) {
            plugins.emplace_back(utf8(oldName(i)), "C:\\new\\p" + std::to_string(i) + ".dll");
        }
    }
    for (int i = 0; i < 150; ++i) plugins.emplace_back("plugin.n" + std::to_string(i) + ".dll", "C:\\new\\n" + std::to_string(i) + ".dll");
    return plugins;
}

using Clock = LARGE_INTEGER;
double millisecondsSince(const Clock& start) {
    Clock now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}
Clock now() {
    Clock clock;
    QueryPerformanceCounter(&clock);
    return clock;
}
void spinUntil(const Clock& start, double milliseconds) {
    while (millisecondsSince(start) < milliseconds) YieldProcessor();
}

// An event set at the first change below the root.
class RootChange {
public:
    RootChange() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        RegOpenKeyExW(HKEY_CURRENT_USER, kRoot.c_str(), 0, KEY_NOTIFY | KEY_WOW64_64KEY, &root_.handle);
        RegNotifyChangeKeyValue(root_.handle, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE);
    }
    ~RootChange() { CloseHandle(event_); }
    RootChange(const RootChange&) = delete;
    RootChange& operator=(const RootChange&) = delete;
    bool wait(DWORD milliseconds) const { return WaitForSingleObject(event_, milliseconds) == WAIT_OBJECT_0; }

private:
    OwnedKey root_;
    HANDLE event_;
};

class PlugregImportCut : public Plugreg, public ::testing::WithParamInterface<CutCase> {};

TEST_P(PlugregImportCut, LeavesTheOldOrTheNewPluginsListedAndARunAgainCompletesIt) {
    const CutCase& c = GetParam();
    std::vector<json> entries;
    std::set<std::wstring> allowed;  // every path of the state before or after
    std::set<std::wstring> oldNames, newNames;  // the plugins listed before and after
    for (int i = 0; i < kOldPlugins; ++i) {
        allowed.insert(oldPath(i));
        oldNames.insert(oldName(i));
        // Without --replace the old plugins stay.
        if (!c.replace) newNames.insert(oldName(i));
    }
    for (const auto& [name, path] : fileOf(c)) {
        entries.push_back(json{{"name", name}, {"path", path}});
        allowed.insert(std::wstring(path.begin(), path.end()));
        newNames.insert(std::wstring(name.begin(), name.end()));
    }
    const std::wstring file = fileWith(L"plugreg-cut-import.json",
                                       json{{"format", "plugreg-plugins"}, {"version", 1}, {"plugins", entries}}.dump());
    std::vector<std::wstring> arguments{L"import", file};
    if (c.replace) arguments.push_back(L"--replace");

    // One whole run: the state after, how long the run takes, and how long after its first change it ends.
    plantOldPlugins();
    const RootSnapshot before = snapshotRoot();
    double wholeMs = 0, workMs = 0;
    {
        const RootChange change;
        const Clock start = now();
        HANDLE process = startTool(arguments);
        ASSERT_NE(process, nullptr);
        ASSERT_TRUE(change.wait(30000));
        const double changedAt = millisecondsSince(start);
        WaitForSingleObject(process, INFINITE);
        wholeMs = millisecondsSince(start);
        workMs = wholeMs - changedAt;
        DWORD exitCode = 1;
        GetExitCodeProcess(process, &exitCode);
        CloseHandle(process);
        ASSERT_EQ(exitCode, 0u);
    }
    const RootSnapshot after = snapshotRoot();
    ASSERT_NE(after, before);

    // Cuts at a random time from the start (which may fall before the first
    // change) and at a random time after the first change, in turn, until
    // enough cuts fell midway, within a bound.
    std::mt19937 random(std::random_device{}());
    constexpr int kMinRounds = 16, kMaxRounds = 48, kWantedMidway = 8;
    int untouched = 0, midway = 0, complete = 0, round = 0;
    for (; round < kMaxRounds && (round < kMinRounds || midway < kWantedMidway); ++round) {
        plantOldPlugins();
        {
            const RootChange change;
            const Clock start = now();
            HANDLE process = startTool(arguments);
            ASSERT_NE(process, nullptr);
            if (round % 2 == 0) {
                spinUntil(start, std::uniform_real_distribution<double>(0, wholeMs)(random));
            } else if (change.wait(30000)) {
                const Clock changed = now();
                spinUntil(changed, std::uniform_real_distribution<double>(0, workMs)(random));
            }
            TerminateProcess(process, 99);
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }

        const RootSnapshot cut = snapshotRoot();
        if (cut == before) {
            ++untouched;
        } else if (cut == after) {
            ++complete;
        } else {
            ++midway;
        }
        // Each path listed is one of before or after, and every plugin of one of the two states is listed.
        const Listing listing = listPlugins();
        EXPECT_EQ(listing.result, 1);
        EXPECT_FALSE(listing.paths.empty()) << "round " << round << ": nothing listed";
        std::set<std::wstring> listedNames;
        for (const std::wstring& path : listing.paths) {
            EXPECT_EQ(allowed.count(path), 1u) << "round " << round << ": " << utf8(path);
            listedNames.insert(L"plugin." + path.substr(path.rfind(L'\\') + 1));
        }
        const auto listsAll = [&](const std::set<std::wstring>& names) {
            return std::includes(listedNames.begin(), listedNames.end(), names.begin(), names.end());
        };
        EXPECT_TRUE(listsAll(oldNames) || listsAll(newNames))
            << "round " << round << ": " << listedNames.size() << " listed, neither all plugins before nor all after";
        // Every key there is has its entry: none was written before the order list named it.
        const std::vector<std::wstring> order = storedOrder().value_or(std::vector<std::wstring>{});
        const std::set<std::wstring> named(order.begin(), order.end());
        for (const std::wstring& key : subKeys(kRoot)) {
            EXPECT_EQ(named.count(key), 1u) << "round " << round << ": " << utf8(key) << " is not listed";
        }

        const ToolRun again = runTool(arguments);
        EXPECT_EQ(again.exitCode, 0u) << "round " << round << ": " << again.err;
        EXPECT_EQ(snapshotRoot(), after) << "round " << round << ": the run again did not complete the import";
        if (HasFailure()) {
            ++round;
            break;
        }
    }
    std::printf("%d cuts: %d before the first change, %d midway, %d after the end (a run takes %.0f ms, %.0f ms of it "
                "after the first change)\n",
                round, untouched, midway, complete, wholeMs, workMs);
    EXPECT_GT(midway, 0) << "no cut fell midway: the test proved nothing";
}

INSTANTIATE_TEST_SUITE_P(Table, PlugregImportCut,
                         ::testing::Values(CutCase{"import", false}, CutCase{"import_replace", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
