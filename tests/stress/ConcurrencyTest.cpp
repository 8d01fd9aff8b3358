// Eight processes at once, each registering and unregistering in a loop.
// No call may fail and the order list stays valid; the last write may win in
// between, and one more registration afterwards must name every key once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

class ConcurrentProcesses : public RegistryTest {};

TEST_F(ConcurrentProcesses, EightWritersLeaveARepairableValidOrderList) {
    constexpr int kWorkers = 8;
    constexpr int kCalls = 300;
    createKey(kRoot);  // unregistration of a plugin needs the root key to exist

    const std::wstring worker = programDirectory() + L"stress_worker.exe";
    std::vector<PROCESS_INFORMATION> processes;
    for (int id = 0; id < kWorkers; ++id) {
        std::wstring commandLine = L"\"" + worker + L"\" \"" + scratch().path() + L"\" " + std::to_wstring(id) + L" " +
                                   std::to_wstring(kCalls);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // Suspended, so that all start at once below.
        ASSERT_TRUE(CreateProcessW(worker.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                   nullptr, nullptr, &startup, &process));
        processes.push_back(process);
    }
    for (const auto& process : processes) ResumeThread(process.hThread);
    for (const auto& process : processes) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        EXPECT_EQ(exitCode, 0u) << "a worker saw a failed call or an invalid order list";
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }

    const std::vector<std::wstring> keys = subKeys(kRoot);
    std::vector<std::wstring> named = storedOrder().value_or(std::vector<std::wstring>{});
    std::sort(named.begin(), named.end());
    std::vector<std::wstring> missing;
    std::set_difference(keys.begin(), keys.end(), named.begin(), named.end(), std::back_inserter(missing));
    std::printf("after %d processes x %d calls: %zu plugin keys, %zu of them missing from the order list\n", kWorkers,
                kCalls, keys.size(), missing.size());
    RecordProperty("missing_before_repair", static_cast<int>(missing.size()));

    ASSERT_EQ(dll().registPlugin(0, L"C:\\repair\\repair.dll"), 1);
    std::vector<std::wstring> repaired = storedOrder().value();
    std::sort(repaired.begin(), repaired.end());
    EXPECT_EQ(repaired, subKeys(kRoot));
    EXPECT_EQ(std::adjacent_find(repaired.begin(), repaired.end()), repaired.end());
}

}  // namespace
