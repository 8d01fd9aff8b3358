/*
 * Occupies the name of a kernel object, so that other code asking for that name meets a mutex that
 * denies access, a mutex with another owner, or an object of another type. The constructor creates
 * the object and, for the mutex kinds, starts a thread that takes the mutex; the destructor
 * signals that thread to release it and waits for it to end.
 */
#include "NameSquatting.h"

#include <sddl.h>

#include <vector>

namespace testreg {

namespace {

// A descriptor whose DACL denies everything to the current user.
struct DenyingSecurity {
    SECURITY_DESCRIPTOR descriptor{};
    alignas(DWORD) BYTE acl[256]{};
    // This points at the descriptor, which in turn points at the ACL in the same object, so a copy
    // would still refer to the original's memory.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};

    DenyingSecurity() {
        HANDLE token = nullptr;
        alignas(TOKEN_USER) BYTE user[512];
        DWORD size = 0;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        GetTokenInformation(token, TokenUser, user, sizeof user, &size);
        CloseHandle(token);
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        InitializeAcl(reinterpret_cast<PACL>(acl), sizeof acl, ACL_REVISION);
        AddAccessDeniedAce(reinterpret_cast<PACL>(acl), ACL_REVISION, GENERIC_ALL | MUTEX_ALL_ACCESS,
                           reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
        SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl), FALSE);
    }
};

// A descriptor that makes Local System the owner and lets everyone in.
struct ForeignOwnerSecurity {
    // The descriptor stores only a pointer to this SID, so the buffer has to live as long as the
    // descriptor.
    alignas(DWORD) BYTE system[SECURITY_MAX_SID_SIZE]{};
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};

    ForeignOwnerSecurity() {
        DWORD systemSize = sizeof system;
        CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize);
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorOwner(&descriptor, system, FALSE);
        // A DACL that is present but null grants all access, whereas an empty one would grant
        // none.
        SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    }
};

// The local descriptors may go out of scope on return, because the system keeps its own copy with
// the new object.
HANDLE makeObject(SquatKind kind, const wchar_t* name) {
    switch (kind) {
        case SquatKind::DenyingMutex: {
            DenyingSecurity security;
            return CreateMutexW(&security.attributes, FALSE, name);
        }
        case SquatKind::ForeignOwnedMutex: {
            ForeignOwnerSecurity security;
            return CreateMutexW(&security.attributes, FALSE, name);
        }
        case SquatKind::Event: return CreateEventW(nullptr, TRUE, FALSE, name);
    }
    return nullptr;
}

}  // namespace

std::wstring orderListMutexName(const wchar_t* space) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    std::vector<BYTE> buffer(512);
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    CloseHandle(token);
    if (!read) return L"";
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return L"";
    // With the space Local and the SID S-1-5-18 this gives
    // Local\PluginRegistry.OrderList.S-1-5-18; a failure before this point gives an empty string
    // instead.
    std::wstring name = std::wstring(space) + L"\\PluginRegistry.OrderList." + std::wstring(text);
    LocalFree(text);
    return name;
}

const char* squatKindName(SquatKind kind) {
    switch (kind) {
        case SquatKind::DenyingMutex: return "denying_mutex";
        case SquatKind::ForeignOwnedMutex: return "foreign_owned_mutex";
        case SquatKind::Event: return "event";
    }
    return "?";
}

NameSquatter::NameSquatter(SquatKind kind, const std::wstring& name) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        HANDLE object = makeObject(kind, name.c_str());
        // Creating a mutex or event whose name is taken by the same type can still return a
        // handle, but to the existing object. That handle is closed and creation tried again after
        // 5 ms, up to 2000 times, or about ten seconds. The error code must be read before another
        // call can change it.
        if (object != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) {
            object_.handle = object;
            break;
        }
        if (object != nullptr) CloseHandle(object);
        Sleep(5);
    }
    if (object_.handle == nullptr || kind == SquatKind::Event) return;
    HANDLE mutex = object_.handle;
    // A mutex belongs to the thread that waited for it, so this same thread must also release it.
    // The constructor waits for holding_, so the mutex is already taken when the caller goes on.
    holder_ = std::thread([this, mutex] {
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(holding_.handle);
        WaitForSingleObject(stop_.handle, INFINITE);
        ReleaseMutex(mutex);
    });
    WaitForSingleObject(holding_.handle, INFINITE);
}

NameSquatter::~NameSquatter() {
    // No thread was started for the event kind or when no object could be created, so there is
    // nothing to stop.
    if (!holder_.joinable()) return;
    SetEvent(stop_.handle);
    holder_.join();
}

}  // namespace testreg
