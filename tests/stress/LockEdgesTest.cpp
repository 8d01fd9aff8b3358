// The order-list lock at its edges: an owner that died, owners that hold it for
// a while, past a reader's bound and past a writer's, and names that someone
// else made first. A writer never changes anything without the lock; a reader
// goes on without it after its bound. The bounds are the documented ones,
// written here, not the library's constants.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "support/NameSquatting.h"
#include "OwnPluginsWorker.h"
#include "registry/OrderListLock.h"
#include "support/ImportRedirection.h"
#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;
using Clock = std::chrono::steady_clock;

namespace {

// Durations in milliseconds. The bounds as the README gives them:
constexpr long long kWriterBound = 30000;
constexpr long long kReaderBound = 5000;
// Far below either bound: the call did not wait for anyone.
constexpr long long kAtOnce = 2000;
// A wait measured from the holder's signal may end this much before the bound
// (the tick's granularity and the signal's delay).
constexpr long long kEarly = 150;
// A holder of 2 s, waited out: measured from its signal, at least this.
constexpr long long kTwoSecondHolder = 2000 - 500;

long long timed(const std::function<void()>& call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool contains(const std::vector<std::wstring>& names, const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class OrderListLockEdges : public RegistryTest {
protected:
    // A child process that holds the lock for `holdMs`, or until it is killed.
    std::unique_ptr<ChildProcess> childHoldingTheLock(DWORD holdMs = INFINITE) {
        const std::wstring eventName = L"plugreg-test-lock-held-" + std::to_wstring(GetCurrentProcessId());
        OwnedHandle ready{CreateEventW(nullptr, TRUE, FALSE, eventName.c_str())};
        std::wstring arguments = L"--hold-lock " + eventName;
        if (holdMs != INFINITE) arguments += L" " + std::to_wstring(holdMs);
        auto child = std::make_unique<ChildProcess>(arguments);
        EXPECT_TRUE(child->started());
        EXPECT_EQ(WaitForSingleObject(ready.handle, 30000), WAIT_OBJECT_0) << "the child did not take the lock";
        return child;
    }

    // Registers a plugin and returns how long the call took.
    long long timedRegistration(const wchar_t* path) {
        return timed([&] { EXPECT_EQ(dll().registPlugin(0, path), 1) << "last error " << GetLastError(); });
    }

    void expectRegisteredAndListed(const std::wstring& name) {
        const auto order = storedOrder();
        ASSERT_TRUE(order.has_value());
        ASSERT_FALSE(order->empty());
        EXPECT_EQ(order->front(), name);
    }
};

TEST_F(OrderListLockEdges, AbandonedByAKilledOwnerIsTakenOverAtOnce) {
    auto child = childHoldingTheLock();
    // Handles of our own keep the mutexes alive after the call closes its
    // handles, so that a call that took them over and kept them would show.
    OwnedHandle keepGlobal{OpenMutexW(SYNCHRONIZE, FALSE, orderListMutexName(L"Global").c_str())};
    OwnedHandle keepSession{OpenMutexW(SYNCHRONIZE, FALSE, orderListMutexName(L"Local").c_str())};
    ASSERT_NE(keepGlobal.handle, nullptr);
    ASSERT_NE(keepSession.handle, nullptr);
    child->kill();
    EXPECT_LT(timedRegistration(L"C:\\p\\abandoned.dll"), kAtOnce);
    expectRegisteredAndListed(L"plugin.abandoned.dll");
    // And it released what it took over: the next owner gets it at once.
    EXPECT_LT(timed([&] { auto next = childHoldingTheLock(); }), kAtOnce);
}

TEST_F(OrderListLockEdges, HeldForTwoSecondsIsWaitedOutByAWriterAndAReader) {
    ASSERT_EQ(dll().registPlugin(0, L"C:\\p\\before.dll"), 1);
    auto child = childHoldingTheLock(2000);
    Listing listing{};
    long long readerTook = 0;
    std::thread reader([&] { readerTook = timed([&] { listing = listPlugins(); }); });
    const long long writerTook = timedRegistration(L"C:\\p\\waited.dll");
    reader.join();
    EXPECT_EQ(child->wait(), 0u) << "the holder did not hold the lock to the end";

    EXPECT_GE(writerTook, kTwoSecondHolder) << "the writer did not wait for the holder";
    EXPECT_LT(writerTook, kReaderBound);
    EXPECT_GE(readerTook, kTwoSecondHolder) << "the reader did not wait for the holder";
    EXPECT_LT(readerTook, kReaderBound) << "the reader gave up on a holder that let go in time";
    EXPECT_EQ(listing.result, 1);
    EXPECT_TRUE(contains(listing.paths, L"C:\\p\\before.dll"));
    expectRegisteredAndListed(L"plugin.waited.dll");
}

TEST_F(OrderListLockEdges, HeldPastTheReadersBoundAReaderGoesOnAndAWriterWaits) {
    ASSERT_EQ(dll().registPlugin(0, L"C:\\p\\before.dll"), 1);
    constexpr DWORD kHoldMs = 8000;
    auto child = childHoldingTheLock(kHoldMs);
    Listing listing{};
    long long readerTook = 0;
    std::thread reader([&] { readerTook = timed([&] { listing = listPlugins(); }); });
    const long long writerTook = timedRegistration(L"C:\\p\\patient.dll");
    reader.join();

    // The reader waited its whole bound (a lock the user's own process holds
    // is waited on), then went on without it; not much longer.
    EXPECT_GE(readerTook, kReaderBound - kEarly);
    EXPECT_LT(readerTook, kReaderBound + 2000);
    EXPECT_EQ(listing.result, 1);
    EXPECT_TRUE(contains(listing.paths, L"C:\\p\\before.dll"));
    // The writer waited past the reader's bound until the holder let go.
    EXPECT_GE(writerTook, kHoldMs - 500);
    EXPECT_LT(writerTook, kWriterBound);
    expectRegisteredAndListed(L"plugin.patient.dll");
}

// What one call gave: its result, its last error and how long it took.
struct CallOutcome {
    const char* what;
    int result = -1;
    DWORD lastError = 0;
    long long took = 0;
};

TEST_F(OrderListLockEdges, HungHolderMakesEveryWriterFailAfterItsBoundChangingNothing) {
    for (const wchar_t* path : {L"C:\\p\\one.dll", L"C:\\p\\two.dll", L"C:\\p\\three.dll"}) {
        ASSERT_EQ(dll().registPlugin(-1, path), 1);
    }
    auto child = childHoldingTheLock();
    const TreeSnapshot before = snapshotTree();

    // Every writing export at once, and a reader beside them.
    std::vector<CallOutcome> outcomes{{"registPlugin"}, {"registPluginA"}, {"unRegistPlugin"}, {"unRegistPluginA"}};
    const std::vector<std::function<int()>> calls{
        [] { return dll().registPlugin(0, L"C:\\p\\new.dll"); },
        [] { return dll().registPluginA(0, "C:\\p\\newA.dll"); },
        [] { return dll().unRegistPlugin(L"C:\\p\\two.dll"); },
        [] { return dll().unRegistPluginA("C:\\p\\three.dll"); },
    };
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        writers.emplace_back([&, i] {
            CallOutcome& outcome = outcomes[i];
            outcome.took = timed([&] {
                SetLastError(0);
                outcome.result = calls[i]();
                outcome.lastError = GetLastError();
            });
        });
    }
    Listing listing{};
    const long long readerTook = timed([&] { listing = listPlugins(); });
    for (auto& writer : writers) writer.join();

    for (const CallOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.result, 0) << outcome.what;
        EXPECT_EQ(outcome.lastError, static_cast<DWORD>(ERROR_TIMEOUT)) << outcome.what;
        EXPECT_GE(outcome.took, kWriterBound - kEarly) << outcome.what;
        EXPECT_LT(outcome.took, kWriterBound + 3000) << outcome.what << " waited far past its bound";
    }
    EXPECT_EQ(snapshotTree(), before) << "a writer changed the registry without the lock";
    EXPECT_GE(readerTook, kReaderBound - kEarly);
    EXPECT_LT(readerTook, kReaderBound + 2000);
    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(listing.paths, (std::vector<std::wstring>{L"C:\\p\\one.dll", L"C:\\p\\two.dll", L"C:\\p\\three.dll"}));

    // Once the holder is gone, writers go ahead; nothing was lost meanwhile.
    child->kill();
    EXPECT_LT(timedRegistration(L"C:\\p\\after.dll"), kAtOnce);
    EXPECT_EQ(listPlugins().paths, (std::vector<std::wstring>{L"C:\\p\\after.dll", L"C:\\p\\one.dll",
                                                               L"C:\\p\\two.dll", L"C:\\p\\three.dll"}));
}

// The squatted name's cases, one per kind of object another user could make.
class SquattedLockName : public OrderListLockEdges, public ::testing::WithParamInterface<SquatKind> {
protected:
    void SetUp() override {
        OrderListLockEdges::SetUp();
        global_ = std::make_unique<NameSquatter>(GetParam(), orderListMutexName(L"Global"));
        if (!global_->made()) GTEST_SKIP() << "this platform refuses to make such an object";
    }
    void TearDown() override {
        global_.reset();
        OrderListLockEdges::TearDown();
    }

private:
    std::unique_ptr<NameSquatter> global_;
};

TEST_P(SquattedLockName, GlobalTakenTheSessionNameServesAsTheLock) {
    // The squat is what it should be: a name we cannot use, or (the foreign
    // owner's) one we could wait on but must not.
    const std::wstring global = orderListMutexName(L"Global");
    OwnedHandle probe{OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, global.c_str())};
    const DWORD probeError = GetLastError();
    switch (GetParam()) {
        case SquatKind::DenyingMutex: EXPECT_EQ(probeError, static_cast<DWORD>(ERROR_ACCESS_DENIED)); break;
        case SquatKind::ForeignOwnedMutex: EXPECT_NE(probe.handle, nullptr) << "it should be open to us"; break;
        case SquatKind::Event: {
            OwnedHandle asMutex{CreateMutexW(nullptr, FALSE, global.c_str())};
            EXPECT_EQ(asMutex.handle, nullptr) << "the name should be unusable for a mutex";
            break;
        }
    }

    // Not stopped or slowed by the squatter's object.
    EXPECT_LT(timedRegistration(L"C:\\p\\squatted.dll"), kAtOnce);
    expectRegisteredAndListed(L"plugin.squatted.dll");

    // The lock is the session's mutex: taken here, another thread finds it owned.
    const auto sessionOwnedElsewhere = [] {
        bool owned = false;
        std::thread([&] {
            OwnedHandle mutex{OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, orderListMutexName(L"Local").c_str())};
            if (mutex.handle == nullptr) return;
            owned = WaitForSingleObject(mutex.handle, 0) == WAIT_TIMEOUT;
            if (!owned) ReleaseMutex(mutex.handle);
        }).join();
        return owned;
    };
    {
        const plugreg::OrderListLock lock(plugreg::LockUse::Change);
        ASSERT_TRUE(lock.held()) << "status " << lock.status();
        EXPECT_TRUE(sessionOwnedElsewhere());
    }
    EXPECT_FALSE(sessionOwnedElsewhere());

    // And it serialises processes: one that holds it makes a writer wait.
    auto child = childHoldingTheLock(2000);
    EXPECT_GE(timedRegistration(L"C:\\p\\after-holder.dll"), kTwoSecondHolder);
    expectRegisteredAndListed(L"plugin.after-holder.dll");
}

TEST_P(SquattedLockName, BothNamesTakenAWriterFailsAtOnceAndAReaderGoesOn) {
    NameSquatter session(GetParam(), orderListMutexName(L"Local"));
    ASSERT_TRUE(session.made());
    addPluginKey(L"plugin.kept.dll", L"C:\\p\\kept.dll");
    writeOrder({L"plugin.kept.dll"});
    const TreeSnapshot before = snapshotTree();

    const std::vector<std::pair<const char*, std::function<int()>>> writers{
        {"registPlugin", [] { return dll().registPlugin(0, L"C:\\p\\new.dll"); }},
        {"registPluginA", [] { return dll().registPluginA(0, "C:\\p\\newA.dll"); }},
        {"unRegistPlugin", [] { return dll().unRegistPlugin(L"C:\\p\\kept.dll"); }},
        {"unRegistPluginA", [] { return dll().unRegistPluginA("C:\\p\\kept.dll"); }},
    };
    for (const auto& [what, call] : writers) {
        int result = -1;
        DWORD lastError = 0;
        EXPECT_LT(timed([&] {
                      SetLastError(0);
                      result = call();
                      lastError = GetLastError();
                  }),
                  kAtOnce)
            << what;
        EXPECT_EQ(result, 0) << what;
        EXPECT_EQ(lastError, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << what;
    }
    EXPECT_EQ(snapshotTree(), before);

    Listing listing{};
    EXPECT_LT(timed([&] { listing = listPlugins(); }), kAtOnce);
    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(listing.paths, std::vector<std::wstring>{L"C:\\p\\kept.dll"});
}

// A writer that took the lock while the Global name was taken holds the session
// name alone. When the squatter lets go meanwhile, the next writer finds the
// Global name free, and must still wait for the first: a lock made of either
// name alone would let both write at once.
TEST_F(OrderListLockEdges, SquatterLettingGoMeanwhileStillLeavesOneWriterAtATime) {
    std::unique_ptr<ChildProcess> child;
    {
        const NameSquatter global(SquatKind::ForeignOwnedMutex, orderListMutexName(L"Global"));
        ASSERT_TRUE(global.made());
        child = childHoldingTheLock(2000);
    }
    OwnedHandle probe{OpenMutexW(SYNCHRONIZE, FALSE, orderListMutexName(L"Global").c_str())};
    ASSERT_EQ(probe.handle, nullptr) << "the Global name should be free now";
    EXPECT_GE(timedRegistration(L"C:\\p\\second.dll"), kTwoSecondHolder)
        << "the second writer did not wait for the first";
    expectRegisteredAndListed(L"plugin.second.dll");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SquattedLockName,
                         ::testing::Values(SquatKind::DenyingMutex, SquatKind::ForeignOwnedMutex, SquatKind::Event),
                         [](const auto& info) { return std::string(squatKindName(info.param)); });

TEST_F(OrderListLockEdges, SessionNameTakenTheGlobalNameServesAsTheLock) {
    NameSquatter session(SquatKind::Event, orderListMutexName(L"Local"));
    ASSERT_TRUE(session.made());
    EXPECT_LT(timedRegistration(L"C:\\p\\global.dll"), kAtOnce);
    expectRegisteredAndListed(L"plugin.global.dll");
    auto child = childHoldingTheLock(2000);
    EXPECT_GE(timedRegistration(L"C:\\p\\after-holder.dll"), kTwoSecondHolder);
    expectRegisteredAndListed(L"plugin.after-holder.dll");
}

// The lock adds no error of its own to what the exports leave in GetLastError,
// whether it is taken or both names are squatted and it is not.
TEST_F(OrderListLockEdges, TakingAndReleasingLeavesLastErrorAlone) {
    // Squatted first: once taken, the process keeps its handles, and with
    // them the names, which no squatter can make then.
    for (const bool squatted : {true, false}) {
        std::unique_ptr<NameSquatter> global, session;
        if (squatted) {
            global = std::make_unique<NameSquatter>(SquatKind::Event, orderListMutexName(L"Global"));
            session = std::make_unique<NameSquatter>(SquatKind::Event, orderListMutexName(L"Local"));
            ASSERT_TRUE(global->made() && session->made());
        }
        for (const plugreg::LockUse use : {plugreg::LockUse::Change, plugreg::LockUse::Read}) {
            SetLastError(0xBEEF);
            {
                const plugreg::OrderListLock lock(use);
                EXPECT_EQ(lock.held(), !squatted);
                EXPECT_EQ(lock.status(), squatted ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
                EXPECT_EQ(GetLastError(), 0xBEEFu) << "taking, squatted " << squatted;
                SetLastError(0xCAFE);
            }
            EXPECT_EQ(GetLastError(), 0xCAFEu) << "releasing, squatted " << squatted;
        }
    }
}

}  // namespace

namespace {

// Whether another thread finds both of the lock's mutexes free: neither owned,
// nor left abandoned by a thread that ended holding it.
bool lockNamesFree() {
    bool free = true;
    std::thread([&] {
        for (const wchar_t* space : {L"Global", L"Local"}) {
            OwnedHandle mutex{OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, orderListMutexName(space).c_str())};
            if (mutex.handle == nullptr) continue;
            const DWORD waited = WaitForSingleObject(mutex.handle, 0);
            if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(mutex.handle);
            if (waited != WAIT_OBJECT_0) free = false;
        }
    }).join();
    return free;
}

// Whether another thread finds both of the lock's mutexes owned, through
// handles of its own: the lock as another process would meet it.
bool lockNamesOwnedElsewhere() {
    bool owned = true;
    std::thread([&] {
        for (const wchar_t* space : {L"Global", L"Local"}) {
            OwnedHandle mutex{OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, orderListMutexName(space).c_str())};
            if (mutex.handle == nullptr) {
                owned = false;
                continue;
            }
            const DWORD waited = WaitForSingleObject(mutex.handle, 0);
            if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(mutex.handle);
            if (waited != WAIT_TIMEOUT) owned = false;
        }
    }).join();
    return owned;
}

}  // namespace

// The calls of one process share its handles of the lock. One call ends while
// another waits on the same handle, and the library's unloading closes the
// handles meanwhile: the waiter still gets the lock when the first lets go,
// holds it against everyone else, both release it for real, and a later call
// takes it at once. Both threads
// stay alive to the end, so that a mutex one failed to release stays owned
// (and shows) instead of being taken over as abandoned.
TEST_F(OrderListLockEdges, ACallEndingWhileAnotherOfTheProcessWaitsLeavesTheLockWhole) {
    OwnedHandle held{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OwnedHandle letGo{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OwnedHandle waiterDone{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OwnedHandle finish{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    bool holderHeld = false;
    bool waiterHeld = false;
    bool waiterExcludes = false;
    std::thread holder([&] {
        {
            const plugreg::OrderListLock lock(plugreg::LockUse::Change);
            holderHeld = lock.held();
            SetEvent(held.handle);
            WaitForSingleObject(letGo.handle, INFINITE);
        }
        WaitForSingleObject(finish.handle, INFINITE);
    });
    ASSERT_EQ(WaitForSingleObject(held.handle, 30000), WAIT_OBJECT_0);
    std::thread waiter([&] {
        {
            const plugreg::OrderListLock lock(plugreg::LockUse::Change);
            waiterHeld = lock.held();
            waiterExcludes = lockNamesOwnedElsewhere();
        }
        SetEvent(waiterDone.handle);
        WaitForSingleObject(finish.handle, INFINITE);
    });
    Sleep(300);  // the waiter waits on the process's handle meanwhile
    plugreg::OrderListLock::closeKeptHandles();
    SetEvent(letGo.handle);
    const bool waiterFinished = WaitForSingleObject(waiterDone.handle, kWriterBound + 5000) == WAIT_OBJECT_0;
    EXPECT_TRUE(waiterFinished);
    EXPECT_TRUE(holderHeld);
    EXPECT_TRUE(waiterHeld) << "the waiter did not get the lock once the holder let go";
    EXPECT_TRUE(waiterExcludes) << "the waiter held the lock, yet another could take its mutexes";
    EXPECT_TRUE(lockNamesFree()) << "a call that ended left a mutex of the lock owned";
    EXPECT_LT(timed([] {
                  const plugreg::OrderListLock lock(plugreg::LockUse::Change);
                  EXPECT_TRUE(lock.held());
              }),
              kAtOnce);
    SetEvent(finish.handle);
    holder.join();
    waiter.join();
}

namespace {

using WaitFunction = DWORD(WINAPI*)(HANDLE, DWORD);
using WaitForAllFunction = DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD);
WaitFunction realWait = nullptr;
WaitForAllFunction realWaitForAll = nullptr;
int failingWaits = 0;

// Whether this wait fails, as a wait on a handle that is no longer there.
bool failThisWait() {
    if (failingWaits == 0) return false;
    --failingWaits;
    SetLastError(ERROR_INVALID_HANDLE);
    return true;
}

// The next `failingWaits` waits fail, of either kind.
DWORD WINAPI waitThatMayFail(HANDLE handle, DWORD milliseconds) {
    return failThisWait() ? WAIT_FAILED : realWait(handle, milliseconds);
}
DWORD WINAPI waitForAllThatMayFail(DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds) {
    return failThisWait() ? WAIT_FAILED : realWaitForAll(count, handles, all, milliseconds);
}

}  // namespace

// A kept handle that turns out unusable (its wait fails) is dropped and the
// name opened again: the call still gets the lock, which still excludes
// others, and lets it go.
TEST_F(OrderListLockEdges, AKeptHandleThatFailsItsWaitIsOpenedAgain) {
    { const plugreg::OrderListLock first(plugreg::LockUse::Change); }  // the handles are kept now
    if (realWait == nullptr) {
        realWait = reinterpret_cast<WaitFunction>(
            redirectImport("kernel32.dll", "WaitForSingleObject", reinterpret_cast<const void*>(&waitThatMayFail)));
        realWaitForAll = reinterpret_cast<WaitForAllFunction>(redirectImport(
            "kernel32.dll", "WaitForMultipleObjects", reinterpret_cast<const void*>(&waitForAllThatMayFail)));
    }
    // Every wait of the call fails once: the one for both names, then the
    // first for a single name, whose handle is then opened again.
    for (const plugreg::LockUse use : {plugreg::LockUse::Change, plugreg::LockUse::Read}) {
        failingWaits = 2;
        {
            const plugreg::OrderListLock lock(use);
            EXPECT_EQ(failingWaits, 0) << "the lock did not wait";
            EXPECT_TRUE(lock.held()) << "status " << lock.status();
            EXPECT_FALSE(lockNamesFree()) << "held, yet another thread could take it";
        }
        EXPECT_TRUE(lockNamesFree());
    }
}
