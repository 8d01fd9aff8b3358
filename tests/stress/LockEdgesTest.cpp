// The order-list lock at its edges: an owner that died, an owner that holds it
// too long, and a name that someone else made first. In each case the call
// succeeds; only a living owner makes it wait, and then only for the bound.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ChildProcess.h"
#include "OwnPluginsWorker.h"
#include "registry/OrderListLock.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;
using Clock = std::chrono::steady_clock;

namespace {

// The bound the README promises, written here and not taken from the
// library's constant, so that a changed constant fails these tests.
constexpr auto kBound = std::chrono::milliseconds(5000);

struct OwnedHandle {
    HANDLE handle = nullptr;
    ~OwnedHandle() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

class OrderListLockEdges : public RegistryTest {
protected:
    // Registers a plugin and returns how long the call took.
    Clock::duration timedRegistration(const wchar_t* path) {
        const auto start = Clock::now();
        EXPECT_EQ(dll().registPlugin(0, path), 1);
        return Clock::now() - start;
    }

    // A child process that holds the lock until it is killed, or for the
    // time given.
    std::unique_ptr<ChildProcess> childHoldingTheLock(std::chrono::milliseconds forTime = {}) {
        const std::wstring eventName = L"plugreg-test-lock-held-" + std::to_wstring(GetCurrentProcessId());
        OwnedHandle ready{CreateEventW(nullptr, TRUE, FALSE, eventName.c_str())};
        std::wstring arguments = L"--hold-lock " + eventName;
        if (forTime.count() > 0) arguments += L" " + std::to_wstring(forTime.count());
        auto child = std::make_unique<ChildProcess>(arguments);
        EXPECT_TRUE(child->started());
        EXPECT_EQ(WaitForSingleObject(ready.handle, 30000), WAIT_OBJECT_0) << "the child did not take the lock";
        return child;
    }

    void expectRegisteredAndListed(const std::wstring& name) {
        const auto order = storedOrder();
        ASSERT_TRUE(order.has_value());
        EXPECT_EQ(order->front(), name);
    }
};

TEST_F(OrderListLockEdges, AbandonedByAKilledOwnerIsTakenOverAtOnce) {
    auto child = childHoldingTheLock();
    // A handle of our own keeps the mutex alive after the call closes its
    // handle, so that a call that took it over and kept it would show.
    OwnedHandle keep{OpenMutexW(SYNCHRONIZE, FALSE, orderListMutexName().c_str())};
    ASSERT_NE(keep.handle, nullptr);
    child->kill();
    // Far below the bound: the call did not wait for a dead owner.
    EXPECT_LT(timedRegistration(L"C:\\p\\abandoned.dll"), kBound / 2);
    expectRegisteredAndListed(L"plugin.abandoned.dll");
    // And it released what it took over: the next owner gets it at once.
    const auto start = Clock::now();
    auto next = childHoldingTheLock();
    EXPECT_LT(Clock::now() - start, kBound / 2);
}

TEST_F(OrderListLockEdges, HeldPastTheBoundLetsTheCallGoOnAfterTheBound) {
    auto child = childHoldingTheLock();
    const auto took = timedRegistration(L"C:\\p\\patient.dll");
    EXPECT_GE(took, kBound - std::chrono::milliseconds(100));
    EXPECT_LT(took, kBound + std::chrono::milliseconds(2000)) << "it waited past the bound";
    expectRegisteredAndListed(L"plugin.patient.dll");
}

TEST_F(OrderListLockEdges, HeldForLessThanTheBoundIsWaitedOut) {
    // A holder that lets go after two seconds, well inside the bound: the call
    // waits for it, then makes its change under the lock.
    constexpr auto kHeld = std::chrono::milliseconds(2000);
    auto child = childHoldingTheLock(kHeld);
    const auto took = timedRegistration(L"C:\\p\\waited.dll");
    EXPECT_GE(took, kHeld - std::chrono::milliseconds(300)) << "it did not wait for the holder";
    EXPECT_EQ(child->wait(), 0u) << "the holder did not hold the lock to its end";
    EXPECT_LT(took, kBound) << "it waited as long as the bound";
    expectRegisteredAndListed(L"plugin.waited.dll");
}

// Makes an object of the lock's name first, as another user could; keeps
// trying while some other test process holds the name for a moment.
template <typename Make>
HANDLE squat(Make make) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        HANDLE object = make(orderListMutexName().c_str());
        if (object != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) return object;
        if (object != nullptr) CloseHandle(object);
        Sleep(5);
    }
    return nullptr;
}

// Holds a squatted mutex on a thread of its own, so that a wait on it would
// last the whole bound (the mutex is recursive for the thread that owns it).
class SquatterThread {
public:
    explicit SquatterThread(HANDLE mutex) : mutex_(mutex) {
        thread_ = std::thread([this] {
            WaitForSingleObject(mutex_, INFINITE);
            SetEvent(holding_.handle);
            WaitForSingleObject(stop_.handle, INFINITE);
            ReleaseMutex(mutex_);
        });
        WaitForSingleObject(holding_.handle, INFINITE);
    }
    ~SquatterThread() {
        SetEvent(stop_.handle);
        thread_.join();
    }

private:
    HANDLE mutex_;
    OwnedHandle holding_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OwnedHandle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread thread_;
};

// A descriptor whose DACL denies everything to the current user.
struct DenyingSecurity {
    SECURITY_DESCRIPTOR descriptor{};
    alignas(DWORD) BYTE acl[256]{};
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};

    DenyingSecurity() {
        HANDLE token = nullptr;
        BYTE user[512];
        DWORD size = 0;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        EXPECT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
        CloseHandle(token);
        EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        EXPECT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl), sizeof acl, ACL_REVISION));
        EXPECT_TRUE(AddAccessDeniedAce(reinterpret_cast<PACL>(acl), ACL_REVISION, GENERIC_ALL | MUTEX_ALL_ACCESS,
                                       reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
        EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl), FALSE));
    }
};

TEST_F(OrderListLockEdges, SquattedWithADescriptorThatDeniesUsDoesNotStopOrSlowTheCall) {
    DenyingSecurity security;
    OwnedHandle squatter{squat([&](const wchar_t* name) { return CreateMutexW(&security.attributes, FALSE, name); })};
    ASSERT_NE(squatter.handle, nullptr);
    SquatterThread holding(squatter.handle);
    // Opening it for the rights a wait and a release need is refused.
    OwnedHandle probe{OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, orderListMutexName().c_str())};
    ASSERT_EQ(probe.handle, nullptr);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_LT(timedRegistration(L"C:\\p\\squatted.dll"), kBound / 2);
    expectRegisteredAndListed(L"plugin.squatted.dll");
}

TEST_F(OrderListLockEdges, SquattedByAnotherOwnerThatLetsUsInIsNotWaitedOn) {
    // Owned by Local System and open to all (a null DACL): we could wait on
    // it, but a mutex that is not our SID's is not ours to wait on.
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, system, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    SECURITY_ATTRIBUTES security{sizeof security, &descriptor, FALSE};
    OwnedHandle squatter{squat([&](const wchar_t* name) { return CreateMutexW(&security, FALSE, name); })};
    if (squatter.handle == nullptr) GTEST_SKIP() << "this platform refuses to make an object owned by another user";
    OwnedHandle probe{OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, orderListMutexName().c_str())};
    ASSERT_NE(probe.handle, nullptr) << "the squatter's mutex should be open to us";
    SquatterThread holding(squatter.handle);
    EXPECT_LT(timedRegistration(L"C:\\p\\foreign.dll"), kBound / 2);
    expectRegisteredAndListed(L"plugin.foreign.dll");
}

TEST_F(OrderListLockEdges, NameTakenByAnObjectOfAnotherTypeDoesNotStopOrSlowTheCall) {
    // The mutex cannot be made or opened at all: the path that gives up at once.
    OwnedHandle squatter{squat([](const wchar_t* name) { return CreateEventW(nullptr, TRUE, FALSE, name); })};
    ASSERT_NE(squatter.handle, nullptr);
    OwnedHandle probe{CreateMutexW(nullptr, FALSE, orderListMutexName().c_str())};
    ASSERT_EQ(probe.handle, nullptr) << "the name should be unusable for a mutex";
    EXPECT_LT(timedRegistration(L"C:\\p\\event.dll"), kBound / 2);
    expectRegisteredAndListed(L"plugin.event.dll");
}

TEST_F(OrderListLockEdges, LockTakenAsTheLibraryTakesItMakesTheCallWait) {
    // The counterpart of the squatting cases: a mutex of the user's own making
    // is waited on. Without it, a squat test would pass with no lock at all.
    createKey(kRoot);
    auto child = childHoldingTheLock();
    const auto start = Clock::now();
    PluginRegistry::OwnedPluginList list;
    EXPECT_EQ(dll().getPlugins(list.get()), 1);
    EXPECT_GE(Clock::now() - start, kBound - std::chrono::milliseconds(100));
}

}  // namespace

namespace {

// The lock adds no error of its own to what the exports leave in GetLastError,
// whether it is taken or the name is squatted and it is not.
TEST_F(OrderListLockEdges, TakingAndReleasingLeavesLastErrorAlone) {
    for (const bool squatted : {false, true}) {
        OwnedHandle event{squatted ? squat([](const wchar_t* name) { return CreateEventW(nullptr, TRUE, FALSE, name); })
                                   : nullptr};
        if (squatted) {
            ASSERT_NE(event.handle, nullptr);
        }
        SetLastError(0xBEEF);
        {
            const plugreg::OrderListLock lock;
            EXPECT_EQ(lock.held(), !squatted);
            EXPECT_EQ(GetLastError(), 0xBEEFu) << "taking, squatted " << squatted;
            SetLastError(0xCAFE);
        }
        EXPECT_EQ(GetLastError(), 0xCAFEu) << "releasing, squatted " << squatted;
    }
}

}  // namespace
