#pragma once
// One lock per user around every change of the order list made through this
// library, so that overlapping writers do not lose each other's changes.
//
// It is a named kernel mutex in the Global namespace, named after the user's
// SID: every thread and process of that user takes the same one, in every
// logon session. Its security descriptor names the user as owner and grants
// only the user; an object of that name that another user made first is not
// waited on. The wait is bounded: after kOrderListLockWaitMs the call goes on
// without the lock. A lock whose owner died is taken over at once. The mutex
// is recursive within a thread, so code holding it may call the exports.

#include <windows.h>

namespace plugreg {

// How long a call waits for the lock before it goes on without it.
inline constexpr DWORD kOrderListLockWaitMs = 5000;

class OrderListLock {
public:
    // Takes the lock, waiting at most kOrderListLockWaitMs. GetLastError is
    // left as it was.
    OrderListLock() noexcept;
    // Releases it, if held. GetLastError is left as it was.
    ~OrderListLock();

    OrderListLock(const OrderListLock&) = delete;
    OrderListLock& operator=(const OrderListLock&) = delete;

    bool held() const noexcept { return mutex_ != nullptr; }

private:
    HANDLE mutex_ = nullptr;  // only while the lock is held
};

}  // namespace plugreg
