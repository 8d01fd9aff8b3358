#pragma once
// RegistryKey: the owner of at most one open registry key.
//
// Move-only; the held key is closed when the owner's scope ends. Every
// operation returns the platform's registry status (0 is ERROR_SUCCESS) and
// none throws, except the enumeration, whose list of names may fail to grow.
// The library adds ERROR_INVALID_DATA and ERROR_INSUFFICIENT_BUFFER of its own.

#include <windows.h>

#include <vector>

#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg {

class RegistryKey {
public:
    RegistryKey() noexcept = default;
    ~RegistryKey() { (void)close(); }

    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;

    // Opens parent\path with `access`. On success the key held before, if any,
    // is closed and the status of that close returned; on failure this is
    // unchanged.
    [[nodiscard]] Status open(HKEY parent, const CodeUnit* path, REGSAM access) noexcept;

    // Opens HKEY_CURRENT_USER\path with kWriteAccess, creating it and every
    // missing key above it. Success and failure as for open().
    [[nodiscard]] Status create(const CodeUnit* path) noexcept;

    // As create(path), with `access`; `created` tells whether the last key of
    // the path was made by this call.
    [[nodiscard]] Status create(const CodeUnit* path, REGSAM access, bool& created) noexcept;

    // Opens the direct subkey `name` of parent itself: a registry link is
    // opened as the link, never followed to its target. As open() otherwise.
    [[nodiscard]] Status openItself(HKEY parent, const CodeUnit* name, REGSAM access) noexcept;

    // Opens or creates the direct subkey `name` of parent itself (a link is
    // opened, not followed); `created` tells whether this call made it.
    [[nodiscard]] Status createItself(HKEY parent, const CodeUnit* name, REGSAM access, bool& created) noexcept;

    // Whether the held key is a registry link (opened itself, with KEY_QUERY_VALUE).
    [[nodiscard]] Status queryIsLink(bool& isLink) const noexcept;

    // Closes the held key, if any; holds nothing and has no view afterwards.
    Status close() noexcept;

    // Deletes the direct subkey `name` of the held key itself, with its values,
    // in the held view: a registry link is deleted, never the key it points
    // to. A key with subkeys of its own is refused by the platform.
    [[nodiscard]] Status deleteSubKey(const CodeUnit* name) noexcept;

    // Reads PluginsSeq into buffer. count: in, the capacity in code units (at
    // least 2); out, the units read, both final NULs included, or 0 on failure.
    // On ERROR_MORE_DATA, *requiredCount (when given) gets the units needed.
    [[nodiscard]] Status queryPluginsSeq(CodeUnit* buffer, DWORD& count, DWORD* requiredCount = nullptr) const noexcept;

    // Reads PluginPath (REG_SZ or REG_EXPAND_SZ) into buffer. count as above,
    // the NUL included; an empty value reads as count 0.
    [[nodiscard]] Status queryPluginPath(CodeUnit* buffer, DWORD& count, DWORD* requiredCount = nullptr) const noexcept;

    // Writes PluginPath as `type` (REG_SZ, or REG_EXPAND_SZ for an import that
    // keeps it): text up to its first NUL, and the NUL.
    [[nodiscard]] Status setPluginPath(const CodeUnit* text, DWORD type = REG_SZ) noexcept;

    // Writes PluginsSeq as REG_MULTI_SZ: block up to and including its first
    // empty string.
    [[nodiscard]] Status setPluginsSeq(const CodeUnit* block) noexcept;

    // As setPluginsSeq(block), for a block whose `units` code units (its
    // final empty string included) are known.
    [[nodiscard]] Status setPluginsSeq(const CodeUnit* block, std::size_t units) noexcept;

    // The names of the direct subkeys, in the platform's order. A name that
    // does not fit the registry's longest (ERROR_MORE_DATA) is skipped; the
    // enumeration ends at ERROR_NO_MORE_ITEMS (success) or at another error,
    // which is returned with the names found before it.
    [[nodiscard]] Status enumerateSubKeyNames(std::vector<WideString>& names) const;

    // As enumerateSubKeyNames, handing each name to visit(WideStringView).
    template <typename Visit>
    [[nodiscard]] Status forEachSubKeyName(Visit&& visit) const;

    // The number of direct subkeys.
    [[nodiscard]] Status countSubKeys(DWORD& count) const noexcept;

    HKEY handle() const noexcept { return handle_; }
    REGSAM view() const noexcept { return view_; }

private:
    // One enumeration step into a buffer of kMaxKeyNameUnitsWithNul units.
    Status enumerateAt(DWORD index, CodeUnit* name, DWORD& length) const noexcept;
    Status hold(HKEY fresh, REGSAM view) noexcept;
    Status createUnder(HKEY parent, const CodeUnit* path, DWORD options, REGSAM access, bool& created) noexcept;
    using ValueValidator = Status (*)(ValueType, const CodeUnit*, std::uint32_t, std::uint32_t&) noexcept;
    // Reads a value and judges it with `validate`; count as for the reads above.
    Status queryValidated(const CodeUnit* valueName, ValueValidator validate, CodeUnit* buffer, DWORD& count,
                          DWORD* requiredCount) const noexcept;
    Status queryTextValue(const CodeUnit* valueName, CodeUnit* buffer, DWORD capacityUnits, DWORD& type,
                          DWORD& byteLength, DWORD* requiredCount) const noexcept;

    HKEY handle_ = nullptr;
    REGSAM view_ = 0;
};

template <typename Visit>
Status RegistryKey::forEachSubKeyName(Visit&& visit) const {
    // Room for the registry's longest key name and its NUL.
    CodeUnit name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 0;
        const Status status = enumerateAt(index, name, length);
        if (status == ERROR_SUCCESS) {
            visit(WideStringView(name, length));
        } else if (status != ERROR_MORE_DATA) {
            // A name too long even for that is passed over; anything else ends the walk.
            return status == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : status;
        }
    }
}

}  // namespace plugreg
