#include "OrderListLock.h"

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>

namespace plugreg {

namespace {

constexpr wchar_t kLockNamePrefix[] = L"Global\\PluginRegistry.OrderList.";
constexpr DWORD kLockAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;
constexpr DWORD kNotInitiallyOwned = 0;

// Who this process runs as: the SID and the lock's name derived from it. The
// process's user never changes, so it is read once; it is plain data, so
// nothing runs when the library is unloaded.
struct UserIdentity {
    alignas(DWORD) BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    wchar_t lockName[256] = {};
    bool known = false;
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

UserIdentity readUserIdentity() noexcept {
    UserIdentity identity;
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
    const std::size_t prefixUnits = std::wcslen(kLockNamePrefix);
    const std::size_t sidUnits = std::wcslen(sidText);
    if (prefixUnits + sidUnits + 1 > sizeof identity.lockName / sizeof(wchar_t)) return identity;
    std::wmemcpy(identity.lockName, kLockNamePrefix, prefixUnits);
    std::wmemcpy(identity.lockName + prefixUnits, sidText, sidUnits + 1);
    identity.known = true;
    return identity;
}

const UserIdentity& userIdentity() noexcept {
    static const UserIdentity identity = readUserIdentity();
    return identity;
}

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

// Opens or creates the user's mutex; nullptr when there is none we can trust.
HANDLE openUserMutex() noexcept {
    const UserIdentity& identity = userIdentity();
    if (!identity.known) return nullptr;
    PSID user = const_cast<BYTE*>(identity.sid);
    UserOnlySecurity security(user);
    if (security.attributes() == nullptr) return nullptr;
    HANDLE mutex = CreateMutexExW(security.attributes(), identity.lockName, kNotInitiallyOwned, kLockAccess);
    if (mutex == nullptr) return nullptr;  // squatted with a descriptor that refuses us, say
    if (GetLastError() == ERROR_ALREADY_EXISTS && !ownedBy(mutex, user)) {
        CloseHandle(mutex);
        return nullptr;
    }
    return mutex;
}

}  // namespace

OrderListLock::OrderListLock() noexcept {
    const DWORD lastError = GetLastError();
    mutex_ = openUserMutex();
    if (mutex_ != nullptr) {
        const DWORD waited = WaitForSingleObject(mutex_, kOrderListLockWaitMs);
        // WAIT_ABANDONED: its owner died holding it; it is ours now.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(mutex_);
            mutex_ = nullptr;
        }
    }
    SetLastError(lastError);
}

OrderListLock::~OrderListLock() {
    if (mutex_ == nullptr) return;
    const DWORD lastError = GetLastError();
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    SetLastError(lastError);
}

}  // namespace plugreg
