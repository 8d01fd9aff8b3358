// Eight processes and eight threads at once, each registering its own plugins
// at random indexes and unregistering only its own. After every call of every
// writer, its registered plugins are in the order list and its unregistered
// ones are not: overlapping writers lose nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "OwnPluginsWorker.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

class ConcurrentWriters : public RegistryTest {};

TEST_F(ConcurrentWriters, EightProcessesAndEightThreadsLoseNoRegistration) {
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

}  // namespace
