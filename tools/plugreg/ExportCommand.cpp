// plugreg export: the user's plugins as a file that import reads back.

#include <windows.h>

#include "Commands.h"
#include "Console.h"
#include "FileText.h"
#include "PluginFile.h"
#include "PluginTree.h"
#include "ToolText.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "core/PluginKeyName.h"
#include "registry/OrderListStore.h"

namespace plugreg::tool {

namespace {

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

int exportCommand(const std::wstring& file) {
    std::vector<PluginFileEntry> entries;
    bool leftOut = false;
    {
        // One state of the keys and the order list, as the listing sees one.
        const ReadLock lock;
        if (rootState() == RootState::Refused) {
            return fail(L"cannot export: the plugin list at " + kRootForPeople +
                        L" cannot be opened for reading (access refused)");
        }
        PluginKeySet keys;
        (void)collectPluginKeyNames(keys);
        PluginSeq stored;
        (void)readPluginsSeq(stored);
        PluginKeySet listed;
        for (const WideString& entry : stored) {
            if (auto key = storedKeySpelling(keys, entry)) listed.insert(*key);
        }
        // The listed keys in their order, then those the list lacks: the repair's order.
        for (const WideString& name : repairOrderList(stored, keys)) {
            if (!hasPluginKeyPrefix(name)) {
                // A subkey without the prefix is no plugin: not an error of the export.
                warn(L"left out " + inQuotes(name) + L": it lacks the \"plugin.\" prefix, so it is no plugin key");
                continue;
            }
            if (isRegistryLinkBelowRoot(name)) {
                // A link is never followed: what it points to is not this user's plugin list.
                warn(L"left out " + inQuotes(name) + L": it is a registry link to another key, so it is no plugin key");
                continue;
            }
            const StoredPluginPath path = readPluginPathOf(name);
            std::wstring reason;
            if (path.outcome != StoredPluginPath::Outcome::Usable) {
                reason = whyPathIsUnusable(path);
            } else if (!isWholeUtf16(wide(name)) || !isWholeUtf16(wide(path.text))) {
                reason = L"its name or path holds a lone surrogate, which the file's UTF-8 cannot carry";
            } else {
                (void)entryIsImportable(name, path.text, reason);
            }
            if (!reason.empty()) {
                warn(L"left out " + inQuotes(name) + L": " + reason);
                leftOut = true;
                continue;
            }
            entries.push_back(PluginFileEntry{name, path.text, typeName(path.type), listed.count(name) != 0});
        }
    }

    const std::string text = renderPluginFile(entries);
    if (file.empty()) {
        std::wstring wideText;
        fromUtf8(text, wideText);
        writeOut(wideText);
    } else {
        const Status written = writeWholeFile(file, text);
        if (written != ERROR_SUCCESS) return fail(L"cannot write " + inQuotes(file) + L" (" + statusText(written) + L")");
        writeOut(L"exported " + std::to_wstring(entries.size()) + (entries.size() == 1 ? L" plugin to " : L" plugins to ") +
                 file + L"\n");
    }
    return leftOut ? kExitFailure : kExitSuccess;
}

}  // namespace plugreg::tool
