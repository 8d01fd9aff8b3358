/*
 * Answers questions about the plugin tree in the current user's registry and words the outcome
 * when its lock cannot be had. The functions that read the registry open the root key afresh on
 * each call and keep nothing between calls, so a caller that needs several answers to agree holds
 * ChangeLock or ReadLock around them. listedPosition gathers keys, order list and paths and leaves
 * the counting to listedPositionIn, which, like keyNamedByArgument, works only on what it is
 * given.
 */
#include "PluginTree.h"

#include <algorithm>

#include "ToolText.h"
#include "api/Listing.h"
#include "api/PathNames.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/RegistryLink.h"
#include "registry/WideCast.h"

namespace plugreg::tool {

RootState rootState() {
    RegistryKey root;
    const Status opened = root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess);
    if (opened == ERROR_SUCCESS) return RootState::Present;
    // Refused covers every failure other than a missing key, not just a denied right.
    return opened == ERROR_FILE_NOT_FOUND ? RootState::Missing : RootState::Refused;
}

// Only tries the open with write access; nothing is written, and the handle goes when the function
// returns.
bool rootOpensForWriting() {
    RegistryKey root;
    return root.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess) == ERROR_SUCCESS;
}

KeyPresence pluginKeyPresence(const WideString& name) {
    RegistryKey root;
    const Status rootOpened = root.open(HKEY_CURRENT_USER, kPluginsRootPath, KEY_WOW64_64KEY);
    // Without a root there can be no key below it, so the answer is certain. Any other failure
    // leaves the question open.
    if (rootOpened == ERROR_FILE_NOT_FOUND) return KeyPresence::Absent;
    if (rootOpened != ERROR_SUCCESS) return KeyPresence::Unknown;
    RegistryKey plugin;
    // Opening asks for no right at all beyond the view, so a DACL on the key
    // does not hide that it exists.
    const Status opened = plugin.openItself(root.handle(), name.c_str(), KEY_WOW64_64KEY);
    if (opened == ERROR_SUCCESS || opened == ERROR_ACCESS_DENIED) return KeyPresence::Present;
    return opened == ERROR_FILE_NOT_FOUND ? KeyPresence::Absent : KeyPresence::Unknown;
}

// False also covers a root that does not open, a failed query and a key that does not exist, so it
// does not prove that an ordinary key is there.
bool isRegistryLinkBelowRoot(const WideString& name) {
    RegistryKey root;
    if (root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) != ERROR_SUCCESS) return false;
    SubKeyKind kind = SubKeyKind::Absent;
    return querySubKeyKind(root.handle(), name.c_str(), root.view(), kind) == ERROR_SUCCESS && kind == SubKeyKind::Link;
}

StoredPluginPath readPluginPathOf(const WideString& name) {
    RegistryKey root;
    // Carries the status of whichever open fails first. Once both keys are open it is dropped, and
    // readStoredPluginPath decides the outcome.
    StoredPluginPath unreadable;
    unreadable.outcome = StoredPluginPath::Outcome::Unreadable;
    unreadable.status = root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess);
    if (unreadable.status != ERROR_SUCCESS) return unreadable;
    RegistryKey plugin;
    unreadable.status = plugin.openItself(root.handle(), name.c_str(), kPluginReadAccess);
    if (unreadable.status != ERROR_SUCCESS) return unreadable;
    return readStoredPluginPath(plugin.handle());
}

PluginPathMap listablePaths(const PluginKeySet& keys) {
    RegistryKey root;
    // An empty map makes listedPositionIn find nothing, as if no key were listable.
    if (root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) != ERROR_SUCCESS) return PluginPathMap();
    return listablePluginPaths(root, std::vector<WideString>(keys.begin(), keys.end()));
}

// Nothing is also the answer when the keys or the order list cannot be read, so callers cannot
// tell that from a key that is not shown.
std::optional<std::size_t> listedPosition(const WideString& name) {
    PluginKeySet keys;
    if (!collectPluginKeyNames(keys)) return std::nullopt;
    PluginSeq order;
    if (!readPluginsSeq(order)) return std::nullopt;
    return listedPositionIn(order, listablePaths(keys), name);
}

// An entry's place is the number of entries shown before it, not its index in the order list. With
// the order A, B, C and no listable path for A, B has index 1, but the listing of A is empty and
// that of A and B holds one, so the result is 0. If adding the entry does not lengthen the
// listing, it is not shown. Of duplicates, the first counts.
std::optional<std::size_t> listedPositionIn(const PluginSeq& order, const PluginPathMap& paths, const WideString& name) {
    const auto entry = std::find_if(order.begin(), order.end(),
                                    [&](const WideString& each) { return sameKeyName(each, name); });
    if (entry == order.end()) return std::nullopt;
    // The listing of the entries up to and including this one, by the library's own assembly.
    const PluginSeq upTo(order.begin(), entry + 1);
    const PluginSeq before(order.begin(), entry);
    const std::size_t shown = assembleListing(upTo, paths).size();
    const std::size_t shownBefore = assembleListing(before, paths).size();
    if (shown == shownBefore) return std::nullopt;
    return shownBefore;
}

// Tries the argument as a key name first, unless it has a separator, then as a file name or path.
// Alpha.dll, when no key is called that, becomes plugin.Alpha.dll and is looked up again. Either
// way the result is the stored spelling, so callers may compare it exactly.
std::optional<WideString> keyNamedByArgument(const std::wstring& argument, const PluginKeySet& keys) {
    const bool hasSeparator = argument.find_first_of(L"\\/") != std::wstring::npos;
    if (!hasSeparator) {
        if (auto asKeyName = storedKeySpelling(keys, codeUnits(argument))) return asKeyName;
    }
    // It names a key that exists, so it may be one that registration would refuse today.
    const std::optional<WideString> derived = pluginKeyNameFromPath(argument.c_str(), KeyNameUse::Removal);
    if (!derived) return std::nullopt;
    return storedKeySpelling(keys, *derived);
}

namespace {

// Why the lock with `status` was not had, as the end of a sentence.
std::wstring whyTheLockWasNotHad(Status status, DWORD boundMs) {
    if (status == ERROR_TIMEOUT) {
        // Whole seconds, with any remainder dropped: 2500 ms would read as 2 s.
        return L"another program of this user has held it for " + std::to_wstring(boundMs / 1000) + L" s";
    }
    return L"objects that are not this user's have its names: " + statusText(status);
}

}  // namespace

// The message promises that nothing was changed, so this may be called only before the command's
// first write.
int ChangeLock::refuse(const std::wstring& action) const {
    return fail(L"cannot " + action + L": the plugin list's lock could not be had (" +
                whyTheLockWasNotHad(lock_.status(), kChangeLockWaitMs) + L"); nothing was changed");
}

// Waits for the lock while being constructed and holds it until destroyed, so the object must be a
// named local that lives as long as the reading. Failure brings only a warning, and the caller has
// no held() to ask.
ReadLock::ReadLock() : lock_(LockUse::Read) {
    if (!lock_.held()) {
        warn(L"the plugin list's lock could not be had (" + whyTheLockWasNotHad(lock_.status(), kReadLockWaitMs) +
             L"); reading without it");
    }
}

}  // namespace plugreg::tool
