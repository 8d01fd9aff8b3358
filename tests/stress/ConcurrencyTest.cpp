// Many processes and threads at once, each registering its own plugins at
// random indexes and unregistering only its own. After every call of every
// writer, its registered plugins are in the order list and its unregistered
// ones are not: overlapping writers lose nothing, also when another owner has
// taken the lock's Global name first. The writers are of this build's
// architecture, or of both: a 32-bit and a 64-bit build of the library share
// one list and one lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "OwnPluginsWorker.h"
#include "support/ListedPaths.h"
#include "support/NameSquatting.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

constexpr int kCalls = 150;

// Writer processes of one kind: their program and their first worker id.
struct WriterProcesses {
    std::wstring program;
    int firstId;
    int count;
};

class Writers : public RegistryTest {
protected:
    // Runs the processes and `threads` writer threads of this process at once,
    // and checks every writer's tally and the order list left behind.
    void runWriters(const std::vector<WriterProcesses>& kinds, int threads) {
        createKey(kRoot);  // unregistration of a plugin needs the root key to exist
        (void)dll();       // loaded before the threads start

        std::vector<std::unique_ptr<ChildProcess>> processes;
        for (const WriterProcesses& kind : kinds) {
            for (int id = kind.firstId; id < kind.firstId + kind.count; ++id) {
                processes.push_back(std::make_unique<ChildProcess>(
                    L"\"" + scratch().path() + L"\" " + std::to_wstring(id) + L" " + std::to_wstring(kCalls), true,
                    kind.program));
                ASSERT_TRUE(processes.back()->started());
            }
        }
        for (auto& process : processes) process->resume();
        std::vector<WorkerTally> tallies(threads);
        std::vector<std::thread> writers;
        for (int id = 0; id < threads; ++id) {
            writers.emplace_back([&tallies, id] { tallies[id] = runOwnPluginsWorker(100 + id, kCalls); });
        }
        for (auto& writer : writers) writer.join();
        for (int id = 0; id < threads; ++id) {
            std::printf("%s\n", tallies[id].summary(100 + id).c_str());
            EXPECT_EQ(tallies[id].violations(), 0) << tallies[id].summary(100 + id);
            EXPECT_EQ(tallies[id].calls, kCalls);
        }
        for (auto& process : processes) {
            EXPECT_EQ(process->wait(), 0u) << "a worker process saw a violation (its line above says which)";
        }

        // Without any repair, the order list names every key exactly once.
        const auto raw = readRaw(kRoot, L"PluginsSeq");
        ASSERT_TRUE(raw.has_value());
        ASSERT_TRUE(raw->isValidOrderList());
        std::vector<std::wstring> named = raw->multiString();
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, subKeys(kRoot));
        EXPECT_EQ(std::adjacent_find(named.begin(), named.end()), named.end());
    }
};

// Whether another owner holds the lock's Global name throughout.
class ConcurrentWriters : public Writers, public ::testing::WithParamInterface<bool> {};

TEST_P(ConcurrentWriters, EightProcessesAndEightThreadsLoseNoRegistration) {
    std::unique_ptr<NameSquatter> squatter;
    if (GetParam()) {
        // A mutex of another owner that we could wait on; where the platform
        // refuses to make one, a mutex that refuses us.
        squatter = std::make_unique<NameSquatter>(SquatKind::ForeignOwnedMutex, orderListMutexName(L"Global"));
        if (!squatter->made()) {
            squatter = std::make_unique<NameSquatter>(SquatKind::DenyingMutex, orderListMutexName(L"Global"));
        }
        ASSERT_TRUE(squatter->made());
    }
    runWriters({{programDirectory() + L"stress_worker.exe", 0, 8}}, 8);
}

INSTANTIATE_TEST_SUITE_P(GlobalName, ConcurrentWriters, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "squatted" : "free"); });

constexpr bool kSixtyFourBitProgram = sizeof(void*) == 8;

bool runsSixtyFourBitPrograms() {
    BOOL wow64 = FALSE;
    return kSixtyFourBitProgram || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

// The other architecture's stress_worker.exe, which the build names;
// empty when it names none.
std::wstring peerWorker() { return PLUGREG_PEER_WORKER; }

std::string fileText(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the given stress_worker.exe, redirected to the scratch key, sees.
std::string describedBy(const std::wstring& program, const std::wstring& scratchPath, const std::wstring& file) {
    ChildProcess describer(L"--describe \"" + scratchPath + L"\" \"" + file + L"\"", false, program);
    EXPECT_TRUE(describer.started());
    EXPECT_EQ(describer.wait(), 0u) << "describing the list failed";
    const std::string text = fileText(file);
    DeleteFileW(file.c_str());
    return text;
}

class MixedWriters : public Writers {};

TEST_F(MixedWriters, ThirtyTwoAndSixtyFourBitWritersLoseNothingAndSeeTheSameList) {
    if (!runsSixtyFourBitPrograms()) GTEST_SKIP() << "32-bit Windows runs no 64-bit program";
    const std::wstring peer = peerWorker();
    ASSERT_FALSE(peer.empty()) << "the build names no stress_worker.exe of the other architecture (PLUGREG_PEER_BUILD)";
    ASSERT_NE(GetFileAttributesW(peer.c_str()), INVALID_FILE_ATTRIBUTES)
        << "the other architecture's stress_worker.exe is not built (make build builds both)";

    const std::wstring own = programDirectory() + L"stress_worker.exe";
    runWriters({{own, 0, 4}, {peer, 10, 4}}, 4);

    // Both kinds left plugins behind, and the two builds read them alike,
    // byte for byte, the raw values and what getPlugins gives.
    const std::vector<std::wstring> keys = subKeys(kRoot);
    const auto hasKeyOf = [&keys](int worker) {
        const std::wstring prefix = L"plugin.w" + std::to_wstring(worker) + L"own";
        return std::any_of(keys.begin(), keys.end(), [&](const std::wstring& key) { return key.rfind(prefix, 0) == 0; });
    };
    int ownLeft = 0, peerLeft = 0;
    for (int id = 0; id < 4; ++id) {
        ownLeft += hasKeyOf(id) ? 1 : 0;
        peerLeft += hasKeyOf(10 + id) ? 1 : 0;
    }
    EXPECT_GT(ownLeft, 0);
    EXPECT_GT(peerLeft, 0);
    // Paths past ASCII, and one that is expanded when listed, written by this
    // build: the other one lists the same units.
    ASSERT_EQ(dll().registPlugin(0, L"C:\\Pl\u00fcgins\\\u03c8\u4e2d\U0001F600.dll"), 1);
    ASSERT_EQ(dll().registPlugin(1, L"%SystemRoot%\\Expanded.dll"), 1);
    const Listing listed = listPlugins();
    ASSERT_GE(listed.paths.size(), 2u);
    EXPECT_EQ(listed.paths[0], L"C:\\Pl\u00fcgins\\\u03c8\u4e2d\U0001F600.dll");
    EXPECT_EQ(listed.paths[1].find(L'%'), std::wstring::npos) << "the variable is expanded";
    const std::wstring file = programDirectory() + L"described-" + std::to_wstring(GetCurrentProcessId());
    const std::string ownView = describedBy(own, scratch().path(), file + L"-own.txt");
    const std::string peerView = describedBy(peer, scratch().path(), file + L"-peer.txt");
    EXPECT_NE(ownView.find("getPlugins 1\n"), std::string::npos) << ownView;
    EXPECT_EQ(ownView, describeList()) << "a worker of this build sees what this process sees";
    EXPECT_EQ(peerView, ownView) << "the other architecture's build sees another list";
}

}  // namespace
