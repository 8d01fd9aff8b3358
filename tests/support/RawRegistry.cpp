/*
 * Builds registry states byte by byte and reads them back, always asking for the 64-bit view, so
 * that a 32-bit and a 64-bit test program work on the same keys. Writers funnel into writeRaw and
 * throw on failure; readers answer a missing key with false, nothing or an empty list instead.
 * Links are the special case: deletion, snapshots and isRegistryLink open the link itself, while
 * the other functions follow it. The paths of the public functions are relative to
 * HKEY_CURRENT_USER, so a redirection has to be in place before they are called.
 */
#include "RawRegistry.h"

#include <sddl.h>

#include <algorithm>
#include <stdexcept>

namespace testreg {

const std::wstring kRoot = L"Software\\Quillmarsh\\QuillDeskCare\\FunctionalPlugins";

namespace {

// Without the view flag a 32-bit program would be sent to the 32-bit view wherever the two differ.
constexpr REGSAM kAll = KEY_ALL_ACCESS | KEY_WOW64_64KEY;

void check(LSTATUS status, const char* what) {
    if (status != ERROR_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
}

// Has the layout of the native UNICODE_STRING: both lengths count bytes, not characters, and no
// terminating NUL is needed.
struct CountedUnicodeString {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
using NtSetValueKeyFunction = LONG(NTAPI*)(HANDLE, CountedUnicodeString*, ULONG, ULONG, PVOID, ULONG);

NtSetValueKeyFunction ntSetValueKey() {
    // Looked up once, on first use; ntdll.dll is loaded in every Win32 process, so
    // GetModuleHandleW is enough and nothing has to be released.
    static const auto entry = reinterpret_cast<NtSetValueKeyFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
    return entry;
}

// The SID of the process's user, in a buffer of its own.
std::vector<BYTE> currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) throw std::runtime_error("OpenProcessToken");
    DWORD size = 0;
    // This call is expected to fail: with no buffer it only reports the size needed, which depends
    // on the length of the SID.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    const BOOL ok = GetTokenInformation(token, TokenUser, info.data(), size, &size);
    CloseHandle(token);
    if (!ok) throw std::runtime_error("GetTokenInformation");
    PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    // The SID found above points into info, which is gone after the return, so the caller gets its
    // own copy.
    std::vector<BYTE> copy(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
    return copy;
}

using NtDeleteKeyFunction = LONG(NTAPI*)(HANDLE);

NtDeleteKeyFunction ntDeleteKey() {
    static const auto entry = reinterpret_cast<NtDeleteKeyFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    return entry;
}

// Passing no data buffer asks for type and size only. The key must have been opened with
// REG_OPTION_OPEN_LINK, or the question goes to the link's target.
bool holdsLinkValue(HKEY key) {
    DWORD type = REG_NONE, size = 0;
    const LSTATUS status = RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, &size);
    return (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && type == REG_LINK;
}

std::wstring currentUserSidText() {
    std::vector<BYTE> sid = currentUserSid();
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid.data(), &text)) throw std::runtime_error("ConvertSidToStringSidW");
    std::wstring copy(text);
    LocalFree(text);
    return copy;
}

// Replaces the key's whole DACL with a single entry for the current user, so rights that came from
// other entries are gone too. Only WRITE_DAC is needed to open the key, which is why a restricted
// key can still be changed back.
void setDacl(const std::wstring& path, DWORD allowed) {
    std::vector<BYTE> sid = currentUserSid();
    // ACCESS_ALLOWED_ACE already includes the first four bytes of the SID, so this is four bytes
    // more than needed: a SID of 28 bytes gives 8 + 12 + 28 = 48, where 44 would do.
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(sid.size());
    std::vector<BYTE> aclBuffer(aclSize);
    ACL* acl = reinterpret_cast<ACL*>(aclBuffer.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, allowed, sid.data())) {
        throw std::runtime_error("building the DACL");
    }
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    OwnedKey key;
    check(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, &key.handle), "open for DACL");
    check(RegSetKeySecurity(key.handle, DACL_SECURITY_INFORMATION, &descriptor), "RegSetKeySecurity");
}

}  // namespace

std::wstring underRoot(const std::wstring& name) { return kRoot + L"\\" + name; }

void createKey(const std::wstring& path) {
    OwnedKey key;
    check(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, kAll, nullptr, &key.handle, nullptr),
          "RegCreateKeyExW");
}

bool keyExists(const std::wstring& path) {
    OwnedKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key.handle) ==
           ERROR_SUCCESS;
}

void deleteTree(const std::wstring& path) { deleteTreeIn64BitView(HKEY_CURRENT_USER, path); }

// Works depth first, because RegDeleteKeyExW refuses a key that still has subkeys. A key that
// cannot be opened ends the call quietly, so deleting what is not there is no error. The inner
// block closes the handle before the key itself is deleted; a key deleted while open lingers until
// its last handle closes.
void deleteTreeIn64BitView(HKEY parent, const std::wstring& path) {
    {
        OwnedKey key;
        // Opened itself: a registry link goes as a link, its target stays.
        if (RegOpenKeyExW(parent, path.c_str(), REG_OPTION_OPEN_LINK, KEY_READ | DELETE | KEY_WOW64_64KEY,
                          &key.handle) != ERROR_SUCCESS) {
            return;
        }
        if (holdsLinkValue(key.handle)) {
            // NtDeleteKey acts on the open handle, so it removes the link that was opened and no
            // path is resolved again.
            ntDeleteKey()(key.handle);
            return;
        }
        // The names are gathered before anything is deleted, since deleting during the enumeration
        // would shift the indexes and skip keys.
        std::vector<std::wstring> children;
        std::vector<wchar_t> name(32768);
        for (DWORD index = 0;; ++index) {
            DWORD length = static_cast<DWORD>(name.size());
            if (RegEnumKeyExW(key.handle, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            children.emplace_back(name.data(), length);
        }
        for (const std::wstring& child : children) deleteTreeIn64BitView(key.handle, child);
    }
    RegDeleteKeyExW(parent, path.c_str(), KEY_WOW64_64KEY, 0);
}

// Creates the key if it is missing. The native call is used because it stores the byte count as
// given, so a test can plant strings without a NUL or with an odd number of bytes.
void writeRaw(const std::wstring& keyPath, const std::wstring& valueName, DWORD type, const void* data, DWORD bytes) {
    OwnedKey key;
    check(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, kAll, nullptr, &key.handle, nullptr),
          "RegCreateKeyExW");
    // The counted string wants a writable pointer, hence the copy. Its lengths are in bytes:
    // PluginsSeq has 10 units and gives 20.
    std::wstring name = valueName;
    CountedUnicodeString counted{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                                 name.data()};
    const LONG status = ntSetValueKey()(key.handle, &counted, 0, type, const_cast<void*>(data), bytes);
    if (status != 0) throw std::runtime_error("NtSetValueKey failed");
}

void writeString(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& text, DWORD type) {
    // c_str() guarantees the NUL that the extra unit counts: "ab" is stored as 6 bytes.
    writeRaw(keyPath, valueName, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

void writeMultiString(const std::wstring& keyPath, const std::wstring& valueName,
                      const std::vector<std::wstring>& names) {
    // The names a and b become a, NUL, b, NUL, NUL: 5 units, 10 bytes. No names at all leave the
    // single NUL, 2 bytes.
    std::wstring block;
    for (const std::wstring& name : names) {
        block += name;
        block += L'\0';
    }
    block += L'\0';
    writeRaw(keyPath, valueName, REG_MULTI_SZ, block.data(), static_cast<DWORD>(block.size() * 2));
}

std::wstring RawValue::units() const {
    // The division drops an odd last byte: 5 bytes give 2 units. The bytes are copied rather than
    // read through a cast pointer, as a byte buffer is no array of wchar_t.
    std::wstring text(bytes.size() / 2, L'\0');
    std::copy(bytes.begin(), bytes.begin() + text.size() * 2, reinterpret_cast<BYTE*>(text.data()));
    return text;
}

bool RawValue::isValidOrderList() const {
    // The stored form, decoded here from the bytes: REG_MULTI_SZ of whole
    // code units, non-empty names each ended by one NUL, then one more NUL and
    // nothing after it. An empty list is the single NUL.
    if (type != REG_MULTI_SZ || bytes.size() < 2 || bytes.size() % 2 != 0) return false;
    // For a, NUL, b, NUL, NUL the position goes 0, 2, 4, finds the final NUL there, and 4 + 1
    // equals the 5 units. With an empty name in between, as in a, NUL, NUL, b, NUL, NUL, the loop
    // stops at 2 and 3 is not 6, so the list is refused.
    const std::wstring all = units();
    std::size_t position = 0;
    while (all[position] != L'\0') {
        const std::size_t end = all.find(L'\0', position);
        if (end == std::wstring::npos) return false;
        position = end + 1;
        // This check also keeps the loop condition from looking past the last unit.
        if (position == all.size()) return false;  // no final NUL after the last name
    }
    return position + 1 == all.size();
}

// More lenient than isValidOrderList, so that damaged lists can be read too: a last name without
// its NUL runs to the end of the data, and whatever follows an empty name is ignored.
std::vector<std::wstring> RawValue::multiString() const {
    const std::wstring all = units();
    std::vector<std::wstring> names;
    std::size_t position = 0;
    while (position < all.size() && all[position] != L'\0') {
        std::size_t end = all.find(L'\0', position);
        if (end == std::wstring::npos) end = all.size();
        names.push_back(all.substr(position, end - position));
        position = end + 1;
    }
    return names;
}

std::optional<RawValue> readRaw(const std::wstring& keyPath, const std::wstring& valueName) {
    OwnedKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key.handle) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    RawValue value;
    DWORD size = 0;
    // The first query only learns the size. When a later one answers ERROR_MORE_DATA it has put
    // the new size into size, and the next round makes room for that.
    LSTATUS status = RegQueryValueExW(key.handle, valueName.c_str(), nullptr, &value.type, nullptr, &size);
    // Another process may change the value in between: read again while it grows.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        // Room for one more unit than reported, and a size that says what was stored.
        value.bytes.resize(size + 2);
        size = static_cast<DWORD>(value.bytes.size());
        status = RegQueryValueExW(key.handle, valueName.c_str(), nullptr, &value.type, value.bytes.data(), &size);
        if (status == ERROR_SUCCESS) break;
    }
    // A missing value and a missing key give the same answer, nothing.
    if (status != ERROR_SUCCESS) return std::nullopt;
    // Cuts off the spare room, so that bytes holds exactly what is stored and comparisons of two
    // values are exact.
    value.bytes.resize(size);
    return value;
}

std::vector<std::wstring> subKeys(const std::wstring& path) {
    OwnedKey key;
    std::vector<std::wstring> names;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &key.handle) !=
        ERROR_SUCCESS) {
        return names;
    }
    // Key names have at most 255 units on Windows; the larger buffer also takes the 256-unit name
    // that createOverlongSubkeyFirst makes.
    wchar_t name[300];
    for (DWORD index = 0;; ++index) {
        DWORD length = 300;
        if (RegEnumKeyExW(key.handle, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Adds the key at path and then everything below it. Each level opens its full path from the same
// parent, and that path is also the map key, so two snapshots can be compared entry by entry.
void snapshotKey(HKEY parent, const std::wstring& path, TreeSnapshot& snapshot) {
    OwnedKey key;
    // A link is taken as itself (its SymbolicLinkValue); its target is taken where it stands.
    if (RegOpenKeyExW(parent, path.c_str(), REG_OPTION_OPEN_LINK, KEY_READ | KEY_WOW64_64KEY, &key.handle) !=
        ERROR_SUCCESS) {
        // Indexing the map creates an entry without values, so a key that becomes unreadable
        // between two snapshots shows as a difference.
        snapshot[path + L" (unreadable)"];
        return;
    }
    auto& values = snapshot[path];
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data;
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0, size = 0;
        if (RegEnumValueW(key.handle, index, name.data(), &nameLength, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        RawValue value;
        value.type = type;
        value.bytes.resize(size + 2);
        // The sizing call has overwritten nameLength with the length of the name; the full
        // capacity has to be given again or the second call finds no room for the NUL.
        nameLength = static_cast<DWORD>(name.size());
        RegEnumValueW(key.handle, index, name.data(), &nameLength, nullptr, &value.type, value.bytes.data(), &size);
        value.bytes.resize(size);
        values[std::wstring(name.data(), nameLength)] = value;
    }
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key.handle, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        // The top key has the empty path, so its children get no leading backslash: first
        // Software, then Software\Name.
        snapshotKey(parent, path.empty() ? std::wstring(name.data(), nameLength)
                                         : path + L"\\" + std::wstring(name.data(), nameLength),
                    snapshot);
    }
}

}  // namespace

TreeSnapshot snapshotTree() {
    TreeSnapshot snapshot;
    snapshotKey(HKEY_CURRENT_USER, L"", snapshot);
    return snapshot;
}

void addPluginKey(const std::wstring& name, const std::wstring& path) {
    writeString(underRoot(name), L"PluginPath", path);
}

bool createOverlongSubkeyFirst() {
    createKey(kRoot);
    {
        // The block closes the new key again; only its place in the enumeration matters from here
        // on.
        OwnedKey key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, underRoot(std::wstring(256, L'a')).c_str(), 0, nullptr, 0, kAll,
                            nullptr, &key.handle, nullptr) != ERROR_SUCCESS) {
            return false;
        }
    }
    OwnedKey root;
    check(RegOpenKeyExW(HKEY_CURRENT_USER, kRoot.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &root.handle),
          "open root");
    // Room for 255 units and a NUL, so the 256-unit name cannot fit: ERROR_MORE_DATA at index 0
    // proves that it comes first, and a shorter name there would succeed.
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(root.handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_MORE_DATA) {
        throw std::runtime_error("the overlong subkey is not enumerated first");
    }
    return true;
}

void createRegistryLink(const std::wstring& linkPath, const std::wstring& targetPath, const std::wstring& redirectedTo) {
    // A link holds an absolute NT path, which the redirection of HKEY_CURRENT_USER does not touch,
    // so the scratch key has to be spelled out: redirectedTo S and targetPath T give
    // \Registry\User\, the SID, then \S\T.
    std::wstring target = L"\\Registry\\User\\" + currentUserSidText() + L"\\";
    if (!redirectedTo.empty()) target += redirectedTo + L"\\";
    target += targetPath;
    OwnedKey link;
    check(RegCreateKeyExW(HKEY_CURRENT_USER, linkPath.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                          KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &link.handle, nullptr),
          "creating the link");
    // The target's NT path without a NUL in the byte count.
    check(RegSetValueExW(link.handle, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
                         static_cast<DWORD>(target.size() * sizeof(wchar_t))),
          "setting the link's target");
}

bool isRegistryLink(const std::wstring& path) {
    OwnedKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key.handle) != ERROR_SUCCESS) {
        return false;
    }
    return holdsLinkValue(key.handle);
}

void writeOrder(const std::vector<std::wstring>& names) { writeMultiString(kRoot, L"PluginsSeq", names); }

// An absent list gives nothing, a stored empty one an empty vector; the two stay distinct for the
// tests.
std::optional<std::vector<std::wstring>> storedOrder() {
    const std::optional<RawValue> value = readRaw(kRoot, L"PluginsSeq");
    if (!value) return std::nullopt;
    return value->multiString();
}

AccessRestriction::AccessRestriction(const std::wstring& path, DWORD allowed) : path_(path) {
    setDacl(path_, allowed | READ_CONTROL | WRITE_DAC);
}

AccessRestriction::~AccessRestriction() {
    // An exception leaving a destructor would end the program, so a failure is dropped, for
    // instance when the test has deleted the key meanwhile.
    try {
        setDacl(path_, KEY_ALL_ACCESS);
    } catch (...) {
    }
}

}  // namespace testreg
