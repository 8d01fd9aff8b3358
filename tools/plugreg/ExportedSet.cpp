/*
 * Pairs the subkeys under the root with the order list and sorts each key into entries, notPlugins
 * or leftOut, with a note in renamed for some that are exported. exportCurrentSet walks the names
 * in the order that a repair would give them and asks about the prefix, then a registry link, then
 * the stored path, so a key gets the first reason that applies. The reason for a path comes from
 * whyFileCannotHold, which import calls as well when it plans removals, so a change to its rules
 * changes both commands.
 */
#include "ExportedSet.h"

#include "Console.h"
#include "PluginTree.h"
#include "ToolText.h"
#include "api/PathNames.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "core/PluginKeyName.h"
#include "registry/OrderListStore.h"

namespace plugreg::tool {

namespace {

// The status is worded only for Unreadable and the type only for WrongType. A usable path gives an
// empty string, which callers read as "no objection".
std::wstring whyPathIsUnusable(const StoredPluginPath& path) {
    using Outcome = StoredPluginPath::Outcome;
    switch (path.outcome) {
        case Outcome::Usable: break;
        case Outcome::Missing: return L"it has no PluginPath value";
        case Outcome::Unreadable: return L"its PluginPath cannot be read (" + statusText(path.status) + L")";
        case Outcome::WrongType: return L"its PluginPath is of type " + typeName(path.type);
        case Outcome::Malformed: return L"its PluginPath is malformed";
        case Outcome::Empty: return L"its PluginPath is empty";
    }
    return std::wstring();
}

}  // namespace

std::wstring whyFileCannotHold(const WideString& name, const StoredPluginPath& path) {
    // The outcome is judged first: the path's text is looked at only once it is known to be
    // usable.
    if (path.outcome != StoredPluginPath::Outcome::Usable) return whyPathIsUnusable(path);
    if (!isWholeUtf16(wide(name)) || !isWholeUtf16(wide(path.text))) {
        return L"its name or path holds a lone surrogate, which the file's UTF-8 cannot carry";
    }
    // The verdict is dropped because the reason carries it: left empty, it means that the entry
    // can be imported.
    std::wstring reason;
    // A name that differs from its path's is held, and said so in the file.
    (void)entryIsImportable(name, path.text, /*nameMatchesPath=*/false, reason);
    return reason;
}

ExportedSet exportCurrentSet() {
    ExportedSet set;
    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);
    PluginSeq stored;
    (void)readPluginsSeq(stored);
    // Holds the keys' own spelling, not the list's, so that the lookup by name below finds a key
    // that the list spells differently. A list entry without a key adds nothing.
    PluginKeySet listed;
    for (const WideString& entry : stored) {
        if (auto key = storedKeySpelling(keys, entry)) listed.insert(*key);
    }
    // The listed keys in their order, then those the list lacks: the repair's order.
    for (const WideString& name : repairOrderList(stored, keys)) {
        if (!hasPluginKeyPrefix(name)) {
            // A subkey without the prefix is no plugin: not an error of the export.
            set.notPlugins.push_back(L"left out " + inQuotes(name) + L": it lacks the \"plugin.\" prefix, so it is no plugin key");
            continue;
        }
        if (isRegistryLinkBelowRoot(name)) {
            // A link is never followed: what it points to is not this user's plugin list.
            set.notPlugins.push_back(L"left out " + inQuotes(name) +
                                     L": it is a registry link to another key, so it is no plugin key");
            continue;
        }
        const StoredPluginPath path = readPluginPathOf(name);
        const std::wstring reason = whyFileCannotHold(name, path);
        if (!reason.empty()) {
            set.leftOut.push_back(L"left out " + inQuotes(name) + L": " + reason);
            continue;
        }
        PluginFileEntry entry{name, path.text, typeName(path.type), listed.count(name) != 0};
        // A path that gives no key name counts as a mismatch, and the warning then quotes an empty
        // name. The entry is exported all the same.
        const std::optional<WideString> derived = pluginKeyNameFromPath(wide(path.text).c_str());
        entry.nameMatchesPath = derived && sameKeyName(*derived, name);
        if (!entry.nameMatchesPath) {
            set.renamed.push_back(L"exported " + inQuotes(name) + L" under its own name, which differs from " +
                                inQuotes(derived.value_or(WideString())) +
                                L", the key name that its path gives (\"nameMatchesPath\": false)");
        }
        set.entries.push_back(std::move(entry));
    }
    return set;
}

}  // namespace plugreg::tool
