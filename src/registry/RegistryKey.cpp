/*
 * Wraps the Win32 registry calls around one owned handle. The open and create variants obtain the
 * new handle first and then pass it to hold, which closes the previous one, so a refused open
 * leaves the object as it was. Value reads are layered: queryTextValue fetches raw bytes and
 * converts sizes, queryValidated judges them, and the two public queries choose the value name and
 * the validator. Writes check that the byte size fits a DWORD before they reach the platform.
 */
#include "RegistryKey.h"

#include <algorithm>

#include "RegistryLayout.h"
#include "RegistryLink.h"
#include "WideCast.h"
#include "core/StoredOrderList.h"
#include "core/ValueValidation.h"

namespace plugreg {

namespace {

constexpr DWORD kZeroOptions = 0;
constexpr DWORD kZeroReserved = 0;
constexpr LPWSTR kNoClass = nullptr;
constexpr LPSECURITY_ATTRIBUTES kDefaultSecurity = nullptr;

// Byte capacity of a buffer of `units` code units, kept even and in range.
DWORD byteCapacity(DWORD units) noexcept {
    // The cap keeps the product from wrapping: MAXDWORD / 2 is 2147483647 units, which makes
    // 4294967294 bytes.
    constexpr DWORD kMaxUnits = MAXDWORD / sizeof(CodeUnit);
    return std::min(units, kMaxUnits) * sizeof(CodeUnit);
}

}  // namespace

// The source gives up its handle, so its destructor closes nothing and the key is closed only
// once.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept : handle_(other.handle_), view_(other.view_) {
    other.handle_ = nullptr;
    other.view_ = 0;
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    // Without this test, assigning an object to itself would close its key and leave it holding
    // nothing.
    if (this != &other) {
        (void)close();
        handle_ = other.handle_;
        view_ = other.view_;
        other.handle_ = nullptr;
        other.view_ = 0;
    }
    return *this;
}

// Takes over fresh even when closing the old key fails, so a caller can get an error status and
// still hold the new key. Because fresh is opened before the old key is closed, the parent of an
// open may be the very key this object holds.
Status RegistryKey::hold(HKEY fresh, REGSAM view) noexcept {
    const Status closed = close();
    handle_ = fresh;
    view_ = view;
    return closed;
}

Status RegistryKey::open(HKEY parent, const CodeUnit* path, REGSAM access) noexcept {
    HKEY fresh = nullptr;
    const Status status = RegOpenKeyExW(parent, asWide(path), kZeroOptions, access, &fresh);
    if (status != ERROR_SUCCESS) return status;
    // Of the access mask only the view bits are kept; deleteSubKey passes them on so that it
    // deletes in the view the key was opened in.
    return hold(fresh, access & kViewBits);
}

Status RegistryKey::create(const CodeUnit* path) noexcept {
    bool created = false;
    return create(path, kWriteAccess, created);
}

Status RegistryKey::create(const CodeUnit* path, REGSAM access, bool& created) noexcept {
    return createUnder(HKEY_CURRENT_USER, path, REG_OPTION_NON_VOLATILE, access, created);
}

Status RegistryKey::openItself(HKEY parent, const CodeUnit* name, REGSAM access) noexcept {
    HKEY fresh = nullptr;
    const Status status = RegOpenKeyExW(parent, asWide(name), kOpenLinkItself, access, &fresh);
    if (status != ERROR_SUCCESS) return status;
    return hold(fresh, access & kViewBits);
}

Status RegistryKey::createItself(HKEY parent, const CodeUnit* name, REGSAM access, bool& created) noexcept {
    return createUnder(parent, name, REG_OPTION_NON_VOLATILE | kOpenLinkItself, access, created);
}

Status RegistryKey::createUnder(HKEY parent, const CodeUnit* path, DWORD options, REGSAM access,
                                bool& created) noexcept {
    created = false;
    HKEY fresh = nullptr;
    DWORD disposition = 0;
    const Status status = RegCreateKeyExW(parent, asWide(path), kZeroReserved, kNoClass, options, access,
                                          kDefaultSecurity, &fresh, &disposition);
    if (status != ERROR_SUCCESS) return status;
    // A key that was already there is merely opened and leaves this false. It is set before hold,
    // so it is right even when closing the old key fails.
    created = disposition == REG_CREATED_NEW_KEY;
    return hold(fresh, access & kViewBits);
}

Status RegistryKey::queryIsLink(bool& isLink) const noexcept { return queryIsRegistryLink(handle_, isLink); }

Status RegistryKey::close() noexcept {
    view_ = 0;
    if (handle_ == nullptr) return ERROR_SUCCESS;
    // A close inside a caller's call should not change what GetLastError says.
    const DWORD lastError = GetLastError();
    const Status status = RegCloseKey(handle_);
    // The handle is forgotten whatever RegCloseKey returned, so the destructor does not try a
    // failed close again.
    handle_ = nullptr;
    SetLastError(lastError);
    return status;
}

Status RegistryKey::deleteSubKey(const CodeUnit* name) noexcept {
    return deleteSubKeyItself(handle_, name, view_);
}

Status RegistryKey::queryTextValue(const CodeUnit* valueName, CodeUnit* buffer, DWORD capacityUnits, DWORD& type,
                                   DWORD& byteLength, DWORD* requiredCount) const noexcept {
    const DWORD capacity = byteCapacity(capacityUnits);
    type = REG_NONE;
    byteLength = capacity;
    const Status status = RegQueryValueExW(handle_, asWide(valueName), nullptr, &type,
                                           reinterpret_cast<BYTE*>(buffer), &byteLength);
    // The platform reports the needed size in bytes, and an odd size rounds up: 7 bytes give 3 + 1
    // = 4 units, since 3 units would hold only 6.
    if (status == ERROR_MORE_DATA && requiredCount != nullptr) {
        *requiredCount = byteLength / sizeof(CodeUnit) + byteLength % sizeof(CodeUnit);
    }
    if (status != ERROR_SUCCESS) return status;
    // The platform never reports more than it was given room for; never trust that blindly.
    if (byteLength > capacity) return ERROR_MORE_DATA;
    return ERROR_SUCCESS;
}

Status RegistryKey::queryValidated(const CodeUnit* valueName, ValueValidator validate, CodeUnit* buffer,
                                   DWORD& count, DWORD* requiredCount) const noexcept {
    // count carries the capacity in and the result out. It is saved and zeroed first, so that each
    // failure below returns 0.
    const DWORD capacityUnits = count;
    count = 0;
    DWORD type = REG_NONE;
    DWORD byteLength = 0;
    const Status status = queryTextValue(valueName, buffer, capacityUnits, type, byteLength, requiredCount);
    if (status != ERROR_SUCCESS) return status;
    std::uint32_t units = 0;
    // The bytes are in buffer before they are judged, so a rejected value has overwritten it
    // although count stays 0.
    const Status valid = validate(type, buffer, byteLength, units);
    if (valid != kStatusSuccess) return valid;
    count = units;
    return ERROR_SUCCESS;
}

Status RegistryKey::queryPluginsSeq(CodeUnit* buffer, DWORD& count, DWORD* requiredCount) const noexcept {
    // Fewer than two units could not hold even the two NULs that end a list, so the registry is
    // not asked.
    if (count < 2) return ERROR_INSUFFICIENT_BUFFER;
    return queryValidated(kPluginsSeqValueName, validateOrderListValue, buffer, count, requiredCount);
}

Status RegistryKey::queryPluginPath(CodeUnit* buffer, DWORD& count, DWORD* requiredCount) const noexcept {
    // queryValidated overwrites count, and the capacity is still needed to tell whether buffer[0]
    // may be written.
    const DWORD capacityUnits = count;
    const Status status = queryValidated(kPluginPathValueName, validatePluginPathValue, buffer, count, requiredCount);
    // An empty value reads as an empty text; a buffer of no units gets no NUL.
    if (status == ERROR_SUCCESS && count == 0 && capacityUnits > 0) buffer[0] = u'\0';
    return status;
}

Status RegistryKey::setPluginPath(const CodeUnit* text, DWORD type) noexcept {
    if (text == nullptr) return ERROR_INVALID_DATA;
    // The terminating NUL is stored with the text: "a.dll" has 5 units and is written as (5 + 1) *
    // 2 = 12 bytes.
    const std::size_t bytes = (std::char_traits<CodeUnit>::length(text) + 1) * sizeof(CodeUnit);
    if (bytes > MAXDWORD) return ERROR_INVALID_DATA;
    return RegSetValueExW(handle_, asWide(kPluginPathValueName), kZeroReserved, type,
                          reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(bytes));
}

Status RegistryKey::setPluginsSeq(const CodeUnit* block) noexcept {
    if (block == nullptr) return ERROR_INVALID_DATA;
    // The measured length is in bytes, the overload takes units. The block must contain an empty
    // string, as nothing else is passed that could bound the measuring.
    return setPluginsSeq(block, measureStringBlock(block) / sizeof(CodeUnit));
}

Status RegistryKey::setPluginsSeq(const CodeUnit* block, std::size_t units) noexcept {
    // Only the count is checked here; including the final empty string in the block and in units
    // is up to the caller.
    if (block == nullptr || units == 0 || units > MAXDWORD / sizeof(CodeUnit)) return ERROR_INVALID_DATA;
    const std::size_t bytes = units * sizeof(CodeUnit);
    return RegSetValueExW(handle_, asWide(kPluginsSeqValueName), kZeroReserved, REG_MULTI_SZ,
                          reinterpret_cast<const BYTE*>(block), static_cast<DWORD>(bytes));
}

Status RegistryKey::enumerateAt(DWORD index, CodeUnit* name, DWORD& length) const noexcept {
    // The header spells its buffer size as 256, while the next line tells the platform that there
    // is room for kMaxKeyNameUnitsWithNul units. If the two drifted apart, names could be written
    // past the buffer, so the build stops instead.
    static_assert(kMaxKeyNameUnitsWithNul == 256, "forEachSubKeyName's buffer");
    length = kMaxKeyNameUnitsWithNul;
    const Status status = RegEnumKeyExW(handle_, index, asWide(name), &length, nullptr, kNoClass, nullptr, nullptr);
    // A returned length leaves out the NUL, so 255 is the most that fits. The cap keeps the view
    // that forEachSubKeyName builds inside its buffer.
    length = std::min<DWORD>(length, kMaxKeyNameUnitsWithNul - 1);
    return status;
}

Status RegistryKey::enumerateSubKeyNames(std::vector<WideString>& names) const {
    names.clear();
    // Each name is copied, because the view points into a buffer that the next step overwrites.
    return forEachSubKeyName([&names](WideStringView name) { names.emplace_back(name); });
}

Status RegistryKey::countSubKeys(DWORD& count) const noexcept {
    count = 0;
    // The other results are optional and passed as null, so only the number of subkeys is fetched.
    return RegQueryInfoKeyW(handle_, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
}

}  // namespace plugreg
