// plugreg add and plugreg remove: registPlugin and unRegistPlugin, with what
// they did said in words.

#include <windows.h>

#include <optional>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "KeyNameWords.h"
#include "ListPositions.h"
#include "PathWarnings.h"
#include "PluginRegistry.h"
#include "PluginTree.h"
#include "ToolText.h"
#include "WrittenSoFar.h"
#include "api/Listing.h"
#include "api/PathNames.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "core/StoredOrderList.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/StoredKeyName.h"
#include "registry/RegistryLink.h"

namespace plugreg::tool {

namespace {

// The stored spelling of the key that `name` names, or `name` itself, from
// every key's name: for the rare answers only, as it asks for every key.
WideString storedSpellingOf(const WideString& name) {
    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);
    return storedKeySpelling(keys, name).value_or(name);
}

// Where a registration left the plugin, read from the order list it wrote:
// the first entry naming the plugin holds the key's stored spelling, and its
// position in the listing counts the entries before it that list a path.
struct PlaceInList {
    std::optional<WideString> entry;       // the first entry naming the plugin
    std::optional<std::size_t> listedAt;   // where the listing shows it, if it does
};

PlaceInList placeInList(const WideString& name) {
    PlaceInList place;
    RegistryKey root;
    if (root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) != ERROR_SUCCESS) return place;
    std::vector<CodeUnit> block;
    DWORD units = 0;
    if (readOrderListBlock(root, block, units) != OrderListState::Read) return place;
    std::size_t listedBefore = 0;
    forEachOrderListEntry(WideStringView(block.data(), units), [&](WideStringView entry, bool terminated) {
        if (place.entry) return;
        const bool names = sameKeyName(entry, name);
        const bool listed = orderListEntryListed(root, entry, terminated);
        if (names) {
            place.entry = WideString(entry);
            if (listed) place.listedAt = listedBefore;
        } else if (listed) {
            ++listedBefore;
        }
    });
    return place;
}

// Where a registration at a line that the order list reaches left the plugin:
// after exactly the entries walked to find the line, so at entry `index`,
// shown at that line. Read back to be sure; otherwise the whole walk.
PlaceInList placeAtLine(const WideString& name, const ListLinePlacement& placement, std::int32_t line) {
    RegistryKey root;
    if (root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) == ERROR_SUCCESS) {
        std::vector<CodeUnit> block;
        DWORD units = 0;
        if (readOrderListBlock(root, block, units) == OrderListState::Read) {
            std::int32_t at = 0;
            PlaceInList place;
            bool sure = false;
            forEachOrderListEntry(WideStringView(block.data(), units), [&](WideStringView entry, bool terminated) {
                if (at++ != placement.index || !sameKeyName(entry, name)) return;
                sure = true;
                place.entry = WideString(entry);
                if (orderListEntryListed(root, entry, terminated)) place.listedAt = static_cast<std::size_t>(line);
            });
            if (sure) return place;
        }
    }
    return placeInList(name);
}

// Whether the plugin key `name` is there, and its stored spelling, from the
// key itself: opened with no right beyond the view, so that a DACL on it
// does not hide it, and as itself, so that a link is the link.
struct PluginKeyLook {
    KeyPresence presence = KeyPresence::Unknown;
    WideString stored;
};

PluginKeyLook lookAtPluginKey(const WideString& name) {
    PluginKeyLook look{KeyPresence::Unknown, name};
    const WideString path = WideString(kPluginsRootPath) + name;
    RegistryKey plugin;
    const Status opened = plugin.openItself(HKEY_CURRENT_USER, path.c_str(), KEY_WOW64_64KEY);
    if (opened == ERROR_FILE_NOT_FOUND) {
        look.presence = KeyPresence::Absent;
        return look;
    }
    look.presence = opened == ERROR_SUCCESS || opened == ERROR_ACCESS_DENIED ? KeyPresence::Present : KeyPresence::Unknown;
    WideString stored;
    if (opened == ERROR_SUCCESS && queryStoredKeyName(plugin.handle(), stored) == ERROR_SUCCESS && sameKeyName(stored, name)) {
        look.stored = std::move(stored);
    } else {
        look.stored = storedSpellingOf(name);
    }
    return look;
}


// The path that the key `name` holds now, when it holds a usable one.
WideString currentPathOf(const WideString& name) {
    const StoredPluginPath path = readPluginPathOf(name);
    return path.outcome == StoredPluginPath::Outcome::Usable ? path.text : WideString();
}

// After a registration: what may go wrong later, on standard error.
void warnAboutAddedPath(const WideString& name, const WideString& previousPath, const std::wstring& path) {
    const WideString units = codeUnits(path);
    if (!previousPath.empty() && !sameKeyName(previousPath, units)) {
        warn(wide(name) + L": replaced its path " + inQuotes(previousPath) + L" with " + inQuotes(path) +
             L" (a plugin's file name names it, in any folder)");
    }
    for (const std::wstring& sentence : pathWarnings(name, units)) warn(sentence);
}

// What `remove` takes: a key name (plugin.Alpha.dll, as check and move show
// it), a file name or a path. The name the messages use, and the path that
// unRegistPlugin is given for it.
struct RemovalTarget {
    WideString name;
    std::wstring path;
};

std::optional<RemovalTarget> removalTarget(const std::wstring& argument) {
    if (argument.find_first_of(L"\\/") == std::wstring::npos && hasPluginKeyPrefix(codeUnits(argument))) {
        PluginKeySet keys;
        (void)collectPluginKeyNames(keys);
        if (const std::optional<WideString> key = storedKeySpelling(keys, codeUnits(argument))) {
            // Its file-name part gives the key back, whatever path the key holds.
            return RemovalTarget{*key, wide(WideStringView(*key).substr(kPluginKeyPrefix.size()))};
        }
    }
    // Removal takes the names that registration refuses, so that a key an
    // older writer made under such a name can still go.
    const std::optional<WideString> name = pluginKeyNameFromPath(argument.c_str(), KeyNameUse::Removal);
    if (!name) return std::nullopt;
    return RemovalTarget{*name, argument};
}

// A path that names no key may still be the path of a key named otherwise
// (an installer copied it so): say which, and how to remove it.
void pointAtKeysHoldingPath(const std::wstring& argument) {
    if (argument.find_first_of(L"\\/") == std::wstring::npos) return;
    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);
    for (const WideString& key : keys) {
        if (!hasPluginKeyPrefix(key) || !sameKeyName(currentPathOf(key), codeUnits(argument))) continue;
        warn(wide(key) + L" holds that path under a name of its own; 'plugreg remove " + wide(key) +
             L"' removes it");
    }
}

}  // namespace

int addCommand(const std::wstring& path, std::optional<std::int32_t> position) {
    const std::optional<WideString> name = pluginKeyNameFromPath(path.c_str());
    if (!name) return fail(L"cannot add: " + whyPathHasNoKeyName(path));
    if (const std::wstring why = whyRegistrationRefusesPath(path); !why.empty()) return fail(L"cannot add: " + why);
    // Held from the change until what it did has been read back; the export
    // takes it again at once, as it is recursive within the thread.
    const ChangeLock lock;
    if (!lock.held()) return lock.refuse(L"add");
    // The registry opens the key in any letter case: no need to learn its spelling first.
    const WideString previousPath = currentPathOf(*name);
    // --at N takes line N of the listing, whatever entries list nothing.
    const ListLinePlacement placement = position ? placementForListLine(*name, *position) : ListLinePlacement{};
    if (!registPlugin(placement.index, path.c_str())) {
        const Status reason = static_cast<Status>(GetLastError());
        if (reason == kStatusStoppedOnLink) {
            return fail(L"cannot add \"" + path + L"\": the plugin key " + wide(*name) +
                        L" is a registry link, which the library never writes through; nothing was changed");
        }
        return fail(L"cannot add \"" + path + L"\": the plugin key " + wide(*name) + L" or the order list below " +
                    kRootForPeople + L" cannot be written (" + statusText(reason) + L"); nothing was changed");
    }
    written::orderList();
    written::pluginPath();
    const PlaceInList place = placement.withinOrderList ? placeAtLine(*name, placement, *position) : placeInList(*name);
    if (!place.listedAt) {
        const WideString stored = place.entry ? *place.entry : storedSpellingOf(*name);
        return fail(L"added \"" + path + L"\" to " + wide(stored) + L", but " +
                    (place.entry ? L"its path cannot be used" : L"the order list does not name it") +
                    L", so it is not listed; run 'plugreg check'");
    }
    writeOut(L"added " + wide(*place.entry) + L" at position " + std::to_wstring(*place.listedAt) + L"\n");
    warnAboutAddedPath(*place.entry, previousPath, path);
    return kExitSuccess;
}

int removeCommand(const std::wstring& argument) {
    if (!pluginKeyNameFromPath(argument.c_str(), KeyNameUse::Removal)) {
        return fail(L"cannot remove: " + whyPathHasNoKeyName(argument));
    }
    const ChangeLock lock;
    if (!lock.held()) return lock.refuse(L"remove");
    const std::optional<RemovalTarget> target = removalTarget(argument);
    if (!target) return fail(L"cannot remove: " + whyPathHasNoKeyName(argument));
    const std::optional<WideString> name = target->name;
    const std::wstring& path = target->path;
    const PluginKeyLook look = lookAtPluginKey(*name);
    const WideString& stored = look.stored;
    const KeyPresence before = look.presence;
    // A key name that names no key: neither it nor the key its file name gives is there.
    const bool givenAsKeyName = argument.find_first_of(L"\\/") == std::wstring::npos &&
                                hasPluginKeyPrefix(codeUnits(argument)) && !sameKeyName(codeUnits(argument), *name);
    const std::wstring notRegistered =
        givenAsKeyName ? L"neither " + argument + L" nor " + wide(*name) + L" was registered\n"
                       : wide(*name) + L" was not registered\n";
    if (!unRegistPlugin(path.c_str())) {
        const Status reason = static_cast<Status>(GetLastError());
        // No plugin list at all: nothing was ever registered.
        if (reason == ERROR_FILE_NOT_FOUND && rootState() == RootState::Missing) {
            writeOut(notRegistered);
            return kExitSuccess;
        }
        if (pluginKeyPresence(*name) == KeyPresence::Absent) {
            return fail(L"the plugin key " + wide(stored) + L" is gone, but the order list could not be rewritten (" +
                        statusText(reason) + L"); its entry lists nothing, and 'plugreg repair' drops it");
        }
        if (!rootOpensForWriting()) {
            return fail(L"cannot remove: the plugin list at " + kRootForPeople + L" cannot be opened for writing (" +
                        statusText(reason) + L")");
        }
        return fail(L"the plugin key " + wide(stored) + L" could not be deleted (" + statusText(reason) +
                    L": it has subkeys of its own, or deletion was refused); it stays listed");
    }
    if (before != KeyPresence::Absent) written::keyRemoved();
    writeOut(before == KeyPresence::Absent ? notRegistered : L"removed " + wide(stored) + L"\n");
    if (before == KeyPresence::Absent) pointAtKeysHoldingPath(argument);
    return kExitSuccess;
}

}  // namespace plugreg::tool
