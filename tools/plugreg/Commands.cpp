/*
 * Runs the list, count, add, remove and check commands and turns their outcome into text and an
 * exit status. The library's calls tell only whether they worked, so the commands look at the
 * registry again, before or after a call, to say what really happened. Results go to standard
 * output and the sentence for a failed operation to standard error. Nothing is kept between
 * commands: what they share is the registry itself.
 */
#include "Commands.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwchar>

#include <nlohmann/json.hpp>

#include "Console.h"
#include "Diagnosis.h"
#include "PluginRegistry.h"
#include "api/PathNames.h"
#include "core/PluginKeyName.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/WideCast.h"

namespace plugreg::tool {

namespace {

// For messages alone; the registry calls open kPluginsRootPath below HKEY_CURRENT_USER. Both must
// name the same key, or a message sends the reader to the wrong place.
const std::wstring kRootForPeople = L"HKEY_CURRENT_USER\\Software\\Quillmarsh\\QuillDeskCare\\FunctionalPlugins";

std::wstring wide(const WideString& text) { return std::wstring(asWide(text.c_str()), text.size()); }

// Returns the status so that a command can end with "return fail(...)". The prefix and the newline
// are added here, so a sentence carries neither.
int fail(const std::wstring& sentence) {
    writeError(L"plugreg: " + sentence + L"\n");
    return kExitFailure;
}

// In words, why the library gives a path no plugin key name.
std::wstring whyPathHasNoKeyName(const std::wstring& path) {
    // Asked only once pluginKeyNameFromPath has given no name for the same path.
    switch (pluginKeyNameProblem(path.c_str())) {
        case KeyNameProblem::NamesFolder:
            return L"the path \"" + path + L"\" names a folder (it ends in a separator), not a plugin file";
        case KeyNameProblem::TooLong:
            // Only the part after the last separator is measured, since the folders do not go into
            // the key name. "plugin." takes 7 of the 255 units, which leaves 248.
            return L"the file name has " + std::to_wstring(std::wcslen(PathFindFileNameW(path.c_str()))) +
                   L" code units, but a plugin key name holds at most " + std::to_wstring(kMaxFileNameUnits) +
                   L" after \"plugin.\" (the registry's limit is 255)";
        case KeyNameProblem::DotName:
            return L"the file name of \"" + path + L"\" is \".\" or \"..\", which names a folder, not a plugin file";
        case KeyNameProblem::OnlySpaces:
            return L"the file name of \"" + path + L"\" is only spaces, which no file can have";
        case KeyNameProblem::TrailingSpaceOrDot:
            return L"the file name of \"" + path + L"\" ends in a space or a dot, which no file can have";
        case KeyNameProblem::ForbiddenCharacter:
            return L"the file name of \"" + path + L"\" holds one of < > : \" / \\ | ? *, which no file name can hold"
                   L" (is the path wrapped in quotes?)";
        case KeyNameProblem::ControlCharacter:
            return L"the file name of \"" + path + L"\" holds a control character, which no file name can hold";
        case KeyNameProblem::Empty:
        case KeyNameProblem::None:
            break;
    }
    return path.empty() ? L"the path is empty" : L"the path has no file name";
}

// Only "not found" counts as absent. A root that exists but refuses access gives true, which lets
// the callers tell "no list yet" from "access refused".
bool rootKeyExists() {
    RegistryKey root;
    return root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) != ERROR_FILE_NOT_FOUND;
}

bool pluginKeyExists(const WideString& name) {
    const WideString path = WideString(kPluginsRootPath) + name;
    RegistryKey plugin;
    return plugin.open(HKEY_CURRENT_USER, path.c_str(), kPluginReadAccess) == ERROR_SUCCESS;
}

}  // namespace

int listCommand(bool json) {
    PluginRegistry::OwnedPluginList list;
    if (!getPlugins(list.get())) {
        // getPlugins fails alike for a missing root and a refused one, and only the second is an
        // error to the user.
        if (!rootKeyExists()) {
            // No plugin was ever registered for this user: an empty list.
            writeOut(json ? L"[]\n" : L"");
            return kExitSuccess;
        }
        return fail(L"the plugin list at " + kRootForPeople + L" cannot be opened for reading (access refused)");
    }
    if (json) {
        nlohmann::json paths = nlohmann::json::array();
        for (const PluginListNode& node : list) {
            // The JSON library throws on text that is not UTF-8 when it dumps. toUtf8 turns a lone
            // surrogate into a replacement character, so such a path does not stop the listing.
            paths.push_back(toUtf8(std::wstring(node.units, node.length)));
        }
        std::wstring text;
        // The dump is UTF-8 while writeOut takes wide text, hence the way back.
        fromUtf8(paths.dump(2) + "\n", text);
        writeOut(text);
        return kExitSuccess;
    }
    std::wstring text;
    for (const PluginListNode& node : list) {
        text.append(node.units, node.length);
        text += L'\n';
    }
    writeOut(text);
    return kExitSuccess;
}

int countCommand() {
    // The library's count takes in subkeys that the listing leaves out, such as one without the
    // "plugin." prefix, so it can be higher than the number of lines from the list command.
    writeOut(std::to_wstring(getPluginsCount()) + L"\n");
    return kExitSuccess;
}

int addCommand(const std::wstring& path, std::optional<int> position) {
    // Worked out before the registry is touched, so that an unusable path gets its own reason. The
    // name also finds the new entry in the order list below.
    const std::optional<WideString> name = pluginKeyNameFromPath(path.c_str());
    if (!name) return fail(L"cannot add: " + whyPathHasNoKeyName(path));
    // Without a position the plugin goes to the end, which a negative number means.
    if (!registPlugin(position.value_or(-1), path.c_str())) {
        return fail(L"cannot add \"" + path + L"\": the plugin key " + wide(*name) +
                    L" cannot be created or opened for writing below " + kRootForPeople + L" (access refused)");
    }
    PluginSeq order;
    (void)readPluginsSeq(order);
    // Compares the exact spelling, letter case included. The position printed counts from zero:
    // the third entry is reported as position 2.
    const auto at = std::find(order.begin(), order.end(), *name);
    if (at == order.end()) {
        // Registered, but under a key whose name differs in letter case, or
        // the order list could not be written: it will not be listed.
        return fail(L"added \"" + path + L"\" to " + wide(*name) +
                    L", but the order list does not name it, so it is not listed; run 'plugreg check'");
    }
    writeOut(L"added " + wide(*name) + L" at position " + std::to_wstring(at - order.begin()) + L"\n");
    return kExitSuccess;
}

int removeCommand(const std::wstring& path) {
    const std::optional<WideString> name = pluginKeyNameFromPath(path.c_str());
    if (!name) return fail(L"cannot remove: " + whyPathHasNoKeyName(path));
    // Must be asked before the removal, since afterwards a removed key and one that was never
    // there look the same. It decides only the wording at the end.
    const bool existed = pluginKeyExists(*name);
    if (!unRegistPlugin(path.c_str())) {
        if (!rootKeyExists()) return fail(L"cannot remove: no plugin list exists for this user (" + kRootForPeople + L" does not exist)");
        return fail(L"cannot remove: the plugin list at " + kRootForPeople + L" cannot be opened for writing (access refused)");
    }
    // unRegistPlugin can return true with the key still in place, so success is claimed only once
    // the key can no longer be opened.
    if (pluginKeyExists(*name)) {
        return fail(L"the plugin key " + wide(*name) +
                    L" could not be deleted (it has subkeys of its own, or deletion was refused); it stays listed");
    }
    // Removing what was not registered is a success too, so a script may repeat the command.
    writeOut(existed ? L"removed " + wide(*name) + L"\n" : wide(*name) + L" was not registered\n");
    return kExitSuccess;
}

int checkCommand(bool json) {
    const Diagnosis diagnosis = diagnosePluginTree();
    if (json) {
        // A missing root and a tree without problems both give [] here; only the text form tells
        // them apart.
        nlohmann::json findings = nlohmann::json::array();
        for (const Finding& finding : diagnosis.findings) {
            findings.push_back({{"code", finding.code}, {"subject", toUtf8(finding.subject)}, {"message", toUtf8(finding.message)}});
        }
        std::wstring text;
        fromUtf8(findings.dump(2) + "\n", text);
        writeOut(text);
    } else if (!diagnosis.rootPresent) {
        writeOut(L"no plugins are registered for this user (" + kRootForPeople + L" does not exist)\n");
    } else if (diagnosis.findings.empty()) {
        writeOut(L"no problems found: " + std::to_wstring(diagnosis.pluginKeys) + L" plugin keys, " +
                 std::to_wstring(diagnosis.listedPaths) + L" listed\n");
    } else {
        std::wstring text;
        for (const Finding& finding : diagnosis.findings) {
            text += finding.message + L" [" + std::wstring(finding.code.begin(), finding.code.end()) + L"]\n";
        }
        writeOut(text);
    }
    // Findings are the command's result and go to standard output, yet any of them makes the
    // status a failure, in both forms.
    return diagnosis.findings.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace plugreg::tool
