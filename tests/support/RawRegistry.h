#pragma once
// Raw registry states for the tests, set up and read back with the Win32 API
// (and NtSetValueKey where the exact bytes matter), all below the redirected
// HKEY_CURRENT_USER.

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testreg {

// An open key, closed when it goes.
struct OwnedKey {
    HKEY handle = nullptr;
    OwnedKey() = default;
    OwnedKey(const OwnedKey&) = delete;
    OwnedKey& operator=(const OwnedKey&) = delete;
    ~OwnedKey() {
        if (handle) RegCloseKey(handle);
    }
};

extern const std::wstring kRoot;  // the plugin list's root key, without its trailing backslash

std::wstring underRoot(const std::wstring& name);

void createKey(const std::wstring& path);
bool keyExists(const std::wstring& path);  // follows a registry link
void deleteTree(const std::wstring& path);
// The key parent\path and all below it, every step in the 64-bit view: under
// WoW64 RegDeleteTreeW opens in the 32-bit view and misses keys that a
// Wow6432Node subkey redirects.
void deleteTreeIn64BitView(HKEY parent, const std::wstring& path);

// Stores exactly `bytes` bytes, with no NUL added.
void writeRaw(const std::wstring& keyPath, const std::wstring& valueName, DWORD type, const void* data, DWORD bytes);
// The text and its NUL.
void writeString(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& text,
                 DWORD type = REG_SZ);
// The names in the stored form: each with a NUL, then one more NUL.
void writeMultiString(const std::wstring& keyPath, const std::wstring& valueName,
                      const std::vector<std::wstring>& names);

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;

    std::wstring units() const;                     // every code unit, NULs included
    std::vector<std::wstring> multiString() const;  // names up to the first empty string

    bool operator==(const RawValue& other) const { return type == other.type && bytes == other.bytes; }

    // Whether it is an order list in the stored form that the library writes,
    // judged from the bytes alone (not with the library's own validator).
    bool isValidOrderList() const;
};
std::optional<RawValue> readRaw(const std::wstring& keyPath, const std::wstring& valueName);

// Direct subkey names, sorted by code units.
std::vector<std::wstring> subKeys(const std::wstring& path);

// Every key below HKEY_CURRENT_USER with every value, to prove that a call
// changed nothing.
using TreeSnapshot = std::map<std::wstring, std::map<std::wstring, RawValue>>;
TreeSnapshot snapshotTree();

// A subkey of the root whose name, 256 units of 'a', is one unit longer than
// Windows allows and sorts before every "plugin." name, so that enumerating
// the root meets it first (checked; create it after the other keys). Wine
// accepts such a name; false where the registry refuses it.
bool createOverlongSubkeyFirst();

// A plugin key `name` below the root holding `path` as REG_SZ.
void addPluginKey(const std::wstring& name, const std::wstring& path);
void writeOrder(const std::vector<std::wstring>& names);

// Makes `linkPath` a registry link (REG_OPTION_CREATE_LINK) to the key
// `targetPath`, both below HKEY_CURRENT_USER as this process sees it;
// `redirectedTo` is the scratch key HKEY_CURRENT_USER is redirected to, or
// empty when it is the user's own. Every open that does not ask for the link
// itself then lands in the target.
void createRegistryLink(const std::wstring& linkPath, const std::wstring& targetPath, const std::wstring& redirectedTo);
// Whether the key at path, opened itself, is a registry link.
bool isRegistryLink(const std::wstring& path);
std::optional<std::vector<std::wstring>> storedOrder();  // nothing when PluginsSeq is absent

// For its life, the key's DACL grants the current user only `allowed`
// (READ_CONTROL and WRITE_DAC are added so that it can be restored).
class AccessRestriction {
public:
    AccessRestriction(const std::wstring& path, DWORD allowed);
    ~AccessRestriction();
    AccessRestriction(const AccessRestriction&) = delete;
    AccessRestriction& operator=(const AccessRestriction&) = delete;

private:
    std::wstring path_;
};

}  // namespace testreg
