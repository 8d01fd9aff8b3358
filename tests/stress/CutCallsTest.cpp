// A call cut at any point loses nothing: a child process registering and
// unregistering through the DLL is killed (TerminateProcess) at a random
// moment, round after round, from wherever the last round left the registry.
// After each kill: every plugin key, also one cut before its path was written,
// is named by the order list (no registered plugin unlisted), the order list
// is well formed, and the listing shows exactly the named keys that hold a path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <random>
#include <set>

#include "ChildProcess.h"
#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

using Names = std::vector<std::wstring>;

struct OwnedEvent {
    HANDLE handle;
    ~OwnedEvent() { CloseHandle(handle); }
};

std::wstring upper(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t unit) { return std::towupper(unit); });
    return text;
}

class CutCalls : public RegistryTest {};

TEST_F(CutCalls, AKilledWriterLeavesNoKeyUnlisted) {
    constexpr int kRounds = 150;
    createKey(kRoot);
    (void)dll();
    std::mt19937 random(20261223);
    const std::wstring eventName = L"plugreg-test-cut-ready-" + std::to_wstring(GetCurrentProcessId());
    OwnedEvent ready{CreateEventW(nullptr, TRUE, FALSE, eventName.c_str())};
    int keysSeen = 0;
    int staleEntriesSeen = 0;
    int keysWithoutPathSeen = 0;
    for (int round = 0; round < kRounds; ++round) {
        ResetEvent(ready.handle);
        {
            ChildProcess child(L"--cycle \"" + scratch().path() + L"\" " + eventName + L" " +
                               std::to_wstring(random()));
            ASSERT_TRUE(child.started());
            ASSERT_EQ(WaitForSingleObject(ready.handle, 30000), WAIT_OBJECT_0) << "the child made no call";
            // A registration takes about a millisecond here: kill within the next few calls.
            Sleep(random() % 4);
            child.kill();
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const auto stored = readRaw(kRoot, L"PluginsSeq");
        ASSERT_TRUE(stored.has_value());
        ASSERT_TRUE(stored->isValidOrderList());
        std::set<std::wstring> named;
        for (const std::wstring& entry : stored->multiString()) named.insert(upper(entry));

        Names expectedListing;
        for (const std::wstring& key : subKeys(kRoot)) {
            // Also a key cut before its path was written: the order list named it first.
            EXPECT_EQ(named.count(upper(key)), 1u) << "plugin key " << std::string(key.begin(), key.end())
                                                   << " is not named by the order list";
            if (!readRaw(underRoot(key), L"PluginPath")) {
                ++keysWithoutPathSeen;
                continue;
            }
            ++keysSeen;
        }
        for (const std::wstring& entry : stored->multiString()) {
            const auto path = readRaw(underRoot(entry), L"PluginPath");
            if (!path) {
                ++staleEntriesSeen;
                continue;
            }
            expectedListing.push_back(path->units().substr(0, path->units().find(L'\0')));
        }
        EXPECT_EQ(listPlugins().paths, expectedListing);
    }
    std::printf("cut calls: %d rounds, %d plugin keys checked, %d keys cut before their path, %d entries without a "
                "key or path seen\n",
                kRounds, keysSeen, keysWithoutPathSeen, staleEntriesSeen);
    EXPECT_GT(keysSeen, kRounds) << "the child registered too little to test anything";
}

}  // namespace
