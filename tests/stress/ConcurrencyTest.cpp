// Eight processes and eight threads at once, each registering its own plugins
// at random indexes and unregistering only its own. After every call of every
// writer, its registered plugins are in the order list and its unregistered
// ones are not: overlapping writers lose nothing, also when another owner has
// taken the lock's Global name first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "support/NameSquatting.h"
#include "OwnPluginsWorker.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

// Whether another owner holds the lock's Global name throughout.
class ConcurrentWriters : public RegistryTest, public ::testing::WithParamInterface<bool> {};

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
    constexpr int kProcesses = 8;
    constexpr int kThreads = 8;
    constexpr int kCalls = 150;
    createKey(kRoot);  // unregistration of a plugin needs the root key to exist
    (void)dll();       // loaded before the threads start

    std::vector<std::unique_ptr<ChildProcess>> processes;
    for (int id = 0; id < kProcesses; ++id) {
        processes.push_back(std::make_unique<ChildProcess>(
            L"\"" + scratch().path() + L"\" " + std::to_wstring(id) + L" " + std::to_wstring(kCalls), true));
        ASSERT_TRUE(processes.back()->started());
    }
    for (auto& process : processes) process->resume();
    std::vector<WorkerTally> tallies(kThreads);
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) {
        threads.emplace_back([&tallies, id] { tallies[id] = runOwnPluginsWorker(100 + id, kCalls); });
    }
    for (auto& thread : threads) thread.join();
    for (int id = 0; id < kThreads; ++id) {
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

INSTANTIATE_TEST_SUITE_P(GlobalName, ConcurrentWriters, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "squatted" : "free"); });

}  // namespace
