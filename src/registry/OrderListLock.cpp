#include "OrderListLock.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstddef>
#include <cwchar>
#include <initializer_list>
#include <utility>

#include "ComputedOnce.h"

namespace plugreg {

namespace {

constexpr wchar_t kGlobalNamespace[] = L"Global\\";
constexpr wchar_t kSessionNamespace[] = L"Local\\";
constexpr wchar_t kLockName[] = L"PluginRegistry.OrderList.";
constexpr DWORD kLockAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;
constexpr DWORD kNotInitiallyOwned = 0;
constexpr std::size_t kNameUnits = 256;

// Who this process runs as: the SID and the lock's two names derived from it.
// The process's user never changes, so it is read once; it is plain data, so
// nothing runs when the library is unloaded.
struct UserIdentity {
    alignas(DWORD) BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    wchar_t globalName[kNameUnits] = {};
    wchar_t sessionName[kNameUnits] = {};
    Status unknownBecause = ERROR_SUCCESS;  // why the user could not be read
};

// Frees memory the platform gave with LocalAlloc.
struct LocalMemory {
    HLOCAL memory = nullptr;
    ~LocalMemory() { LocalFree(memory); }
};

struct TokenHandle {
    HANDLE handle = nullptr;
    ~TokenHandle() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

// Writes `space`, the lock's name and `sid` into `name`; false when it does not fit.
bool composeName(wchar_t (&name)[kNameUnits], const wchar_t* space, const wchar_t* sid) noexcept {
    const std::size_t spaceUnits = std::wcslen(space);
    const std::size_t lockUnits = std::wcslen(kLockName);
    const std::size_t sidUnits = std::wcslen(sid);
    if (spaceUnits + lockUnits + sidUnits + 1 > kNameUnits) return false;
    std::wmemcpy(name, space, spaceUnits);
    std::wmemcpy(name + spaceUnits, kLockName, lockUnits);
    std::wmemcpy(name + spaceUnits + lockUnits, sid, sidUnits + 1);
    return true;
}

UserIdentity readUserIdentity() noexcept {
    UserIdentity identity;
    identity.unknownBecause = ERROR_ACCESS_DENIED;
    TokenHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.handle)) return identity;
    // TOKEN_USER is followed by the SID it points to.
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token.handle, TokenUser, buffer, sizeof buffer, &size)) return identity;
    const PSID user = reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid;
    if (!IsValidSid(user) || !CopySid(sizeof identity.sid, identity.sid, user)) return identity;

    LocalMemory text;
    if (!ConvertSidToStringSidW(identity.sid, reinterpret_cast<LPWSTR*>(&text.memory))) return identity;
    const auto* sidText = static_cast<const wchar_t*>(text.memory);
    if (!composeName(identity.globalName, kGlobalNamespace, sidText) ||
        !composeName(identity.sessionName, kSessionNamespace, sidText)) {
        return identity;
    }
    identity.unknownBecause = ERROR_SUCCESS;
    return identity;
}

const UserIdentity& userIdentity() noexcept { return ComputedOnce<UserIdentity, readUserIdentity>::get(); }

// A descriptor that makes the user the owner and grants the user alone.
class UserOnlySecurity {
public:
    explicit UserOnlySecurity(PSID user) noexcept {
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
        ready_ = aclSize <= sizeof acl_ && InitializeAcl(reinterpret_cast<PACL>(acl_), aclSize, ACL_REVISION) &&
                 AddAccessAllowedAce(reinterpret_cast<PACL>(acl_), ACL_REVISION, MUTEX_ALL_ACCESS, user) &&
                 InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorOwner(&descriptor_, user, FALSE) &&
                 SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<PACL>(acl_), FALSE);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    SECURITY_ATTRIBUTES* attributes() noexcept { return ready_ ? &attributes_ : nullptr; }

private:
    alignas(DWORD) BYTE acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE] = {};
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
    bool ready_ = false;
};

// True when the object's owner is `user`: a mutex of our name that someone
// else made first is not ours to wait on.
bool ownedBy(HANDLE object, PSID user) noexcept {
    PSID owner = nullptr;
    LocalMemory descriptor;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        reinterpret_cast<PSECURITY_DESCRIPTOR*>(&descriptor.memory)) != ERROR_SUCCESS) {
        return false;
    }
    return owner != nullptr && EqualSid(owner, user);
}

// Opens or creates the user's mutex of `name`; nullptr, with the reason in
// `why`, when there is none we can trust.
HANDLE openUserMutex(const wchar_t* name, PSID user, Status& why) noexcept {
    UserOnlySecurity security(user);
    if (security.attributes() == nullptr) {
        why = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    HANDLE mutex = CreateMutexExW(security.attributes(), name, kNotInitiallyOwned, kLockAccess);
    if (mutex == nullptr) {
        // ERROR_INVALID_HANDLE: an object of another type has the name. Like
        // a mutex that refuses us, it is a name taken from us.
        why = static_cast<Status>(GetLastError());
        if (why == ERROR_INVALID_HANDLE || why == ERROR_SUCCESS) why = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS && !ownedBy(mutex, user)) {
        CloseHandle(mutex);
        why = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    why = ERROR_SUCCESS;
    return mutex;
}

// Waits for `mutex` until `deadline` (GetTickCount64); ERROR_SUCCESS once it
// is ours, ERROR_INVALID_HANDLE when the handle is no longer a mutex we may wait on.
Status waitUntil(HANDLE mutex, ULONGLONG deadline) noexcept {
    const ULONGLONG now = GetTickCount64();
    const DWORD remaining = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    switch (WaitForSingleObject(mutex, remaining)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // its owner died holding it; it is ours now
            return ERROR_SUCCESS;
        case WAIT_TIMEOUT:
            return ERROR_TIMEOUT;
        default: {
            const Status why = static_cast<Status>(GetLastError());
            return why == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : why;
        }
    }
}

enum class BothWait { Taken, TimedOut, Failed };

// Waits for both mutexes at once until `deadline`: one request takes both, and
// a caller never holds one while it waits for the other. A mutex whose owner
// died is taken over like a free one.
BothWait waitForBoth(HANDLE global, HANDLE session, ULONGLONG deadline) noexcept {
    const ULONGLONG now = GetTickCount64();
    const DWORD remaining = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    const HANDLE both[] = {global, session};
    const DWORD waited = WaitForMultipleObjects(2, both, TRUE, remaining);
    if (waited < WAIT_OBJECT_0 + 2 || (waited >= WAIT_ABANDONED_0 && waited < WAIT_ABANDONED_0 + 2)) {
        return BothWait::Taken;
    }
    return waited == WAIT_TIMEOUT ? BothWait::TimedOut : BothWait::Failed;
}

// The process keeps one handle per name, opened (and its owner checked) by the
// first call that needs it and shared by every call after it, so that a call
// only waits and releases. A name that could not be used is tried again by the
// next call: a squatter may let go. Plain data and a static SRW lock, so
// nothing runs when the library is unloaded but closeKeptHandles.
}  // namespace

struct KeptMutex {
    HANDLE handle = nullptr;
    unsigned users = 0;       // calls between acquire and letGo: the handle is not closed under them
    unsigned generation = 0;  // moves on when the handle is dropped, so a late drop drops nothing newer
};

namespace {

SRWLOCK keptGuard = SRWLOCK_INIT;
KeptMutex keptGlobal;
KeptMutex keptSession;

struct GuardedKept {
    GuardedKept() noexcept { AcquireSRWLockExclusive(&keptGuard); }
    ~GuardedKept() { ReleaseSRWLockExclusive(&keptGuard); }
    GuardedKept(const GuardedKept&) = delete;
    GuardedKept& operator=(const GuardedKept&) = delete;
};

// Opens the kept handle of `kept` when there is none; false, with the reason
// in `why`, when the name cannot be used now. The guard is held.
bool openKept(KeptMutex& kept, const wchar_t* name, PSID user, Status& why) noexcept {
    if (kept.handle == nullptr) kept.handle = openUserMutex(name, user, why);
    return kept.handle != nullptr;
}

using Use = OrderListLock::Use;

// Counts the call among the users of the name's kept handle, opening it first
// when needed; false, with the reason in `why`, when the name cannot be used.
bool acquire(Use& use, KeptMutex& kept, const wchar_t* name, PSID user, Status& why) noexcept {
    const GuardedKept guard;
    if (!openKept(kept, name, user, why)) return false;
    ++kept.users;
    use.kept = &kept;
    use.handle = kept.handle;
    use.generation = kept.generation;
    return true;
}

// The handle of `use` failed a wait: no longer ours (closed behind our back, its
// value perhaps another object's now), so it is forgotten, never closed, and
// the name opened again for this call and the later ones.
bool reopen(Use& use, const wchar_t* name, PSID user, Status& why) noexcept {
    const GuardedKept guard;
    KeptMutex& kept = *use.kept;
    if (kept.generation == use.generation) {
        kept.handle = nullptr;
        ++kept.generation;
    }
    if (!openKept(kept, name, user, why)) return false;
    use.handle = kept.handle;
    use.generation = kept.generation;
    return true;
}

void letGo(Use& use) noexcept {
    if (use.kept == nullptr) return;
    const GuardedKept guard;
    --use.kept->users;
    use.kept = nullptr;
}

// Waits for the mutex of `use` until `deadline`, opening the name once more
// when its kept handle turns out unusable.
Status waitFor(Use& use, const wchar_t* name, PSID user, ULONGLONG deadline) noexcept {
    Status waited = waitUntil(use.handle, deadline);
    if (waited == ERROR_INVALID_HANDLE || waited == ERROR_ACCESS_DENIED) {
        Status why = ERROR_SUCCESS;
        waited = reopen(use, name, user, why) ? waitUntil(use.handle, deadline) : why;
    }
    return waited;
}

}  // namespace

OrderListLock::OrderListLock(LockUse use) noexcept {
    const DWORD lastError = GetLastError();
    status_ = take(use == LockUse::Change ? kChangeLockWaitMs : kReadLockWaitMs);
    SetLastError(lastError);
}

OrderListLock::~OrderListLock() {
    const DWORD lastError = GetLastError();
    release();
    SetLastError(lastError);
}

Status OrderListLock::take(DWORD boundMs) noexcept {
    const ULONGLONG deadline = GetTickCount64() + boundMs;
    const UserIdentity& identity = userIdentity();
    if (identity.unknownBecause != ERROR_SUCCESS) return identity.unknownBecause;
    PSID user = const_cast<BYTE*>(identity.sid);
    Status globalUnusableBecause = ERROR_SUCCESS;
    Status sessionUnusableBecause = ERROR_SUCCESS;
    const bool haveGlobal = acquire(global_, keptGlobal, identity.globalName, user, globalUnusableBecause);
    const bool haveSession = acquire(session_, keptSession, identity.sessionName, user, sessionUnusableBecause);
    // When neither can be used, the session name's reason is the one given.
    if (!haveGlobal && !haveSession) return sessionUnusableBecause;
    if (haveGlobal && haveSession) {
        switch (waitForBoth(global_.handle, session_.handle, deadline)) {
            case BothWait::Taken:
                global_.held = true;
                session_.held = true;
                return ERROR_SUCCESS;
            case BothWait::TimedOut:
                release();
                return ERROR_TIMEOUT;
            case BothWait::Failed:
                break;  // one name at a time, opening an unusable handle again
        }
    }
    // Always Global before the session's, so that no two callers each hold
    // one and wait for the other.
    for (auto [use, name] : {std::pair{&global_, identity.globalName}, std::pair{&session_, identity.sessionName}}) {
        if (use->kept == nullptr) continue;
        const Status waited = waitFor(*use, name, user, deadline);
        if (waited != ERROR_SUCCESS) {
            release();
            return waited;
        }
        use->held = true;
    }
    return ERROR_SUCCESS;
}

void OrderListLock::release() noexcept {
    for (Use* use : {&session_, &global_}) {
        if (use->held) ReleaseMutex(use->handle);
        use->held = false;
        letGo(*use);
    }
}

void OrderListLock::closeKeptHandles() noexcept {
    const DWORD lastError = GetLastError();
    const GuardedKept guard;
    for (KeptMutex* kept : {&keptGlobal, &keptSession}) {
        if (kept->handle == nullptr || kept->users != 0) continue;
        CloseHandle(kept->handle);
        kept->handle = nullptr;
        ++kept->generation;
    }
    SetLastError(lastError);
}

}  // namespace plugreg
