#pragma once
// One lock per user around every change of the order list made through this
// library, so that overlapping writers do not lose each other's changes.
//
// It is a pair of named kernel mutexes of one name derived from the user's
// SID: one in the Global namespace, shared by every logon session of the user,
// and one in the session's own (Local) namespace. Each gets a descriptor that
// names the user as owner and grants only the user, and an object of the name
// that is not the user's mutex (made first by another user, of another type,
// refusing us) is not used. The lock takes each of the two that is usable,
// Global first: the session name is what still serialises the user's own
// processes when another user has taken the Global name, and it is taken
// always, so that writers that found the Global name taken and writers that
// did not still exclude each other. It is held when at least one was taken.
//
// A writer waits at most kChangeLockWaitMs and then changes nothing; a reader
// waits at most kReadLockWaitMs and then goes on without it. A mutex whose
// owner died is taken over at once. Both are recursive within a thread, so
// code holding the lock may call the exports.
//
// The process opens each name once and keeps the handle: a call waits on it
// and releases it, nothing more. When both names are usable, one wait takes
// the two at once. A name that could not be used is tried again by the next
// call, and a kept handle that fails a wait is forgotten and the name opened
// again.

#include <windows.h>

#include "core/Status.h"

namespace plugreg {

struct KeptMutex;

// Who takes the lock, and so how long it waits and what a miss means.
enum class LockUse {
    Change,  // waits up to kChangeLockWaitMs; without the lock nothing may be changed
    Read,    // waits up to kReadLockWaitMs; a read may go on without it
};

inline constexpr DWORD kChangeLockWaitMs = 30000;
inline constexpr DWORD kReadLockWaitMs = 5000;

class OrderListLock {
public:
    // Takes the lock, waiting at most the bound of `use`. GetLastError is left
    // as it was: a caller that fails because of the lock reports status().
    explicit OrderListLock(LockUse use) noexcept;
    // Releases it, if held. GetLastError is left as it was.
    ~OrderListLock();

    OrderListLock(const OrderListLock&) = delete;
    OrderListLock& operator=(const OrderListLock&) = delete;

    bool held() const noexcept { return status_ == ERROR_SUCCESS; }
    // ERROR_SUCCESS when held; ERROR_TIMEOUT when a holder kept it past the
    // bound; otherwise why neither name could be used (ERROR_ACCESS_DENIED
    // when objects that are not the user's have both names).
    Status status() const noexcept { return status_; }

    // Closes the kept handles that no call is using: for the library's
    // unloading, when no call can be inside. GetLastError is left as it was.
    static void closeKeptHandles() noexcept;

    // One call's use of one name's kept handle.
    struct Use {
        KeptMutex* kept = nullptr;  // counted among its users while set
        HANDLE handle = nullptr;
        unsigned generation = 0;
        bool held = false;
    };

private:
    // Waits at most `boundMs` in all; the status that status() gives.
    Status take(DWORD boundMs) noexcept;
    void release() noexcept;

    Use global_;
    Use session_;
    Status status_ = ERROR_SUCCESS;
};

}  // namespace plugreg
