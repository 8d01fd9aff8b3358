// plugreg's writing commands without the user's order-list lock: held past
// the writers' bound by another process, or both of its names taken. They
// change nothing and say why; the reading commands go on.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"
#include "registry/OrderListLock.h"
#include "support/NameSquatting.h"
#include "support/RawRegistry.h"

using namespace testreg;

namespace {

// The commands that write, each with what it is given, and those that only read.
std::vector<std::vector<std::wstring>> writingCommands(const std::wstring& importFile) {
    return {{L"add", L"C:\\new.dll"}, {L"remove", L"a.dll"}, {L"repair"}, {L"move", L"b.dll", L"--to", L"0"},
            {L"import", importFile}, {L"import", importFile, L"--replace"}};
}
const std::vector<std::vector<std::wstring>> kReadingCommands{{L"list"}, {L"export"}, {L"repair", L"--dry-run"}};

class PlugregWithoutTheLock : public Plugreg {
protected:
    void SetUp() override {
        Plugreg::SetUp();
        addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
        addPluginKey(L"plugin.b.dll", L"C:\\b.dll");
        writeOrder({L"plugin.a.dll", L"plugin.stale.dll"});
        importFile_ = fileWith(L"plugreg-locked-import.json",
                               "{\"format\": \"plugreg-plugins\", \"version\": 1, \"plugins\": "
                               "[{\"name\": \"plugin.c.dll\", \"path\": \"C:\\\\c.dll\"}]}");
    }
    std::wstring importFile_;
};

// Held past the writers' bound by another process of the user (this one):
// every writing command gives up after 30 s, says so and changes nothing;
// the reading ones go on. All run at once, so the test costs one bound.
TEST_F(PlugregWithoutTheLock, HeldPastTheBoundWritingCommandsChangeNothing) {
    const RootSnapshot before = snapshotRoot();
    const plugreg::OrderListLock held(plugreg::LockUse::Change);
    ASSERT_TRUE(held.held());
    std::vector<std::vector<std::wstring>> commands = writingCommands(importFile_);
    const std::size_t writers = commands.size();
    commands.insert(commands.end(), kReadingCommands.begin(), kReadingCommands.end());
    std::vector<ToolRun> runs(commands.size());
    std::vector<long long> tookMs(commands.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        threads.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            runs[i] = runTool(commands[i]);
            tookMs[i] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string command = utf8(commands[i][0]) + (commands[i].size() > 1 ? " " + utf8(commands[i][1]) : "");
        if (i < writers) {
            EXPECT_EQ(runs[i].exitCode, 1u) << command;
            EXPECT_EQ(runs[i].err, "plugreg: cannot " + utf8(commands[i][0]) +
                                       ": the plugin list's lock could not be had (another program of this user has "
                                       "held it for 30 s); nothing was changed\n")
                << command;
            EXPECT_TRUE(runs[i].out.empty()) << command << runs[i].out;
            EXPECT_GE(tookMs[i], 30000 - 150) << command;
            // One wait, not the command's and then the export's.
            EXPECT_LT(tookMs[i], 30000 + 5000) << command;
        } else {
            // (Their times are not told apart: the pipes of the runs started
            // beside them stay open until those end.)
            EXPECT_EQ(runs[i].exitCode, 0u) << command << runs[i].err;
        }
    }
    // export says it read without the lock; list does as getPlugins does, silently.
    EXPECT_NE(runs[writers + 1].err.find("the plugin list's lock could not be had (another program of this user has "
                                         "held it for 5 s); reading without it"),
              std::string::npos)
        << runs[writers + 1].err;
    EXPECT_EQ(snapshotRoot(), before);
}

// Both of the lock's names taken by objects that are not the user's mutex:
// no lock can be had at all, so the writing commands fail at once.
TEST_F(PlugregWithoutTheLock, NamesTakenWritingCommandsFailAtOnce) {
    const NameSquatter global(SquatKind::Event, orderListMutexName(L"Global"));
    const NameSquatter session(SquatKind::Event, orderListMutexName(L"Local"));
    ASSERT_TRUE(global.made() && session.made());
    const RootSnapshot before = snapshotRoot();
    for (const std::vector<std::wstring>& command : writingCommands(importFile_)) {
        const ToolRun run = runTool(command);
        EXPECT_EQ(run.exitCode, 1u) << utf8(command[0]);
        const std::string start = "plugreg: cannot " + utf8(command[0]) +
                                  ": the plugin list's lock could not be had (objects that are not this user's have "
                                  "its names: ";
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("); nothing was changed\n"), std::string::npos) << run.err;
    }
    EXPECT_EQ(snapshotRoot(), before);
    for (const std::vector<std::wstring>& command : kReadingCommands) {
        EXPECT_EQ(runTool(command).exitCode, 0u) << utf8(command[0]);
    }
}

}  // namespace
