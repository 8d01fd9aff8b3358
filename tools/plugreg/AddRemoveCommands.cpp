// plugreg add and plugreg remove: registPlugin and unRegistPlugin, with what
// they did said in words.

#include <windows.h>

#include <algorithm>

#include "Commands.h"
#include "Console.h"
#include "KeyNameWords.h"
#include "PluginRegistry.h"
#include "PluginTree.h"
#include "ToolText.h"
#include "api/PathNames.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryLink.h"

namespace plugreg::tool {

namespace {

// The stored spelling of the key that `name` names, or `name` itself.
WideString storedSpellingOf(const WideString& name) {
    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);
    return storedKeySpelling(keys, name).value_or(name);
}

bool orderListNames(const WideString& name) {
    PluginSeq order;
    (void)readPluginsSeq(order);
    return std::any_of(order.begin(), order.end(), [&](const WideString& entry) { return sameKeyName(entry, name); });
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
    if (!registPlugin(position.value_or(-1), path.c_str())) {
        const Status reason = static_cast<Status>(GetLastError());
        if (reason == kStatusStoppedOnLink) {
            return fail(L"cannot add \"" + path + L"\": the plugin key " + wide(*name) +
                        L" is a registry link, which the library never writes through; nothing was changed");
        }
        return fail(L"cannot add \"" + path + L"\": the plugin key " + wide(*name) + L" or the order list below " +
                    kRootForPeople + L" cannot be written (" + statusText(reason) + L"); nothing was changed");
    }
    const WideString stored = storedSpellingOf(*name);
    const std::optional<std::size_t> shownAt = listedPosition(stored);
    if (!shownAt) {
        return fail(L"added \"" + path + L"\" to " + wide(stored) + L", but " +
                    (orderListNames(stored) ? L"its path cannot be used" : L"the order list does not name it") +
                    L", so it is not listed; run 'plugreg check'");
    }
    writeOut(L"added " + wide(stored) + L" at position " + std::to_wstring(*shownAt) + L"\n");
    return kExitSuccess;
}

int removeCommand(const std::wstring& path) {
    // Removal takes the names that registration refuses, so that a key an
    // older writer made under such a name can still go.
    const std::optional<WideString> name = pluginKeyNameFromPath(path.c_str(), KeyNameUse::Removal);
    if (!name) return fail(L"cannot remove: " + whyPathHasNoKeyName(path));
    const ChangeLock lock;
    if (!lock.held()) return lock.refuse(L"remove");
    const WideString stored = storedSpellingOf(*name);
    const KeyPresence before = pluginKeyPresence(*name);
    const std::wstring notRegistered = wide(*name) + L" was not registered\n";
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
    writeOut(before == KeyPresence::Absent ? notRegistered : L"removed " + wide(stored) + L"\n");
    return kExitSuccess;
}

}  // namespace plugreg::tool
