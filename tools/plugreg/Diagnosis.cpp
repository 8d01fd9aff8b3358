/*
 * Examines the current user's plugin tree and gathers findings together with a record of each
 * plugin key. Examiner::run opens the root, looks at every subkey by itself, then holds the order
 * list against the keys, gives the records their positions in the listing and finally looks for
 * files named twice. The order matters: positions need the finished records, and the last step
 * needs both positions and expanded paths. The steps share the open root and add to one diagnosis.
 * anyFault and repairMends then sort findings by severity and by code.
 */
#include "Diagnosis.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <unordered_map>

#include "LoaderSearch.h"
#include "PathWarnings.h"
#include "PluginImageCheck.h"
#include "StoredValue.h"
#include "ToolText.h"
#include "api/EnvironmentExpansion.h"
#include "api/Listing.h"
#include "api/PathNames.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "core/PluginKeyName.h"
#include "core/StoredOrderList.h"
#include "core/ValueValidation.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/WideCast.h"

namespace plugreg::tool {

namespace {

// What a path that names no file names instead.
enum class FileState { File, Folder, Nothing };

FileState fileState(const WideString& path) {
    const DWORD attributes = GetFileAttributesW(asWide(path.c_str()));
    // Any failure counts as Nothing, so a file whose attributes cannot be read is reported like a
    // missing one.
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileState::Nothing;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? FileState::Folder : FileState::File;
}

// Good for one run: findings and records are only ever appended, so a second run would add to the
// first.
class Examiner {
public:
    // The loader environment is built once, so every plugin file is judged for the same machine.
    explicit Examiner(std::uint16_t hostMachine) : loader_(hostMachine) {}
    Diagnosis run();

private:
    void add(const char* code, const WideString& subject, const std::wstring& message) {
        Finding finding;
        finding.code = code;
        finding.subject = wide(subject);
        finding.message = message;
        diagnosis_.findings.push_back(std::move(finding));
    }
    // A finding about the file `path` with what to do, said in the message too.
    void addWithAction(const char* code, const WideString& subject, const std::wstring& message, const std::wstring& path,
                       const std::wstring& action, Severity severity = Severity::Fault) {
        Finding finding;
        finding.code = code;
        finding.subject = wide(subject);
        finding.message = message + L"; " + action;
        finding.severity = severity;
        finding.path = path;
        // `found` keeps the message without the action, so that the two can also be shown apart.
        finding.found = message;
        finding.action = action;
        diagnosis_.findings.push_back(std::move(finding));
    }
    void noteNameAgainstPath(const WideString& name, const WideString& path);
    void noteFilesNamedTwice();
    std::vector<WideString> allSubKeyNames();
    void examinePluginKey(const WideString& name);
    void examinePathTarget(const WideString& name, const WideString& text, const WideString& expanded,
                           PluginRecord& record);
    std::optional<PluginSeq> examineOrderList(bool anyKeys);
    void compareOrderWithKeys(const PluginSeq& order, const std::vector<WideString>& keys);
    void notePositions(const PluginSeq& order, const PluginPathMap& paths);

    RegistryKey root_;
    LoaderEnvironment loader_;
    Diagnosis diagnosis_;
};

std::vector<WideString> Examiner::allSubKeyNames() {
    // Room for names longer than the registry's limit, which Wine accepts.
    std::vector<CodeUnit> name(32768);
    std::vector<WideString> names;
    for (DWORD index = 0;; ++index) {
        // Set again on each turn, because RegEnumKeyExW replaces the buffer's size with the length
        // of the name it found.
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(root_.handle(), index, asWide(name.data()), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name.data(), length);
    }
    // Sorted by code units, so the findings come in the same order however the registry enumerates
    // the keys.
    std::sort(names.begin(), names.end());
    return names;
}

// Works from the outside in: link, prefix, opening, stored value, expansion, then the file itself.
// A trouble that keeps the plugin from being listed or loaded ends the examination, so one cause
// does not bring a row of follow-up findings. What is learnt on the way stays in the record.
void Examiner::examinePluginKey(const WideString& name) {
    // Opened itself: a registry link is judged as the link, never as its target.
    RegistryKey plugin;
    const Status opened = plugin.openItself(root_.handle(), name.c_str(), kPluginReadAccess);
    bool isLink = false;
    // Tested before the prefix and before a record is made, so a link gets this one finding and
    // does not appear among the plugins.
    if (opened == ERROR_SUCCESS && plugin.queryIsLink(isLink) == ERROR_SUCCESS && isLink) {
        add("registry-link", name,
            L"subkey " + inQuotes(name) + L" is a registry link to another key: the library never follows it, so it is "
            L"no plugin and is not listed, yet it is counted; unregistering it removes the link alone");
        return;
    }
    // A subkey without the prefix is no plugin: it gets this one finding, and
    // what it holds is its owner's business.
    const bool foreign = !hasPluginKeyPrefix(name);
    if (foreign) {
        add("foreign-key", name,
            L"subkey " + inQuotes(name) + L" lacks the \"plugin.\" prefix: no plugin path names it, yet it is counted "
            L"and a registration puts it into the order list");
    }
    // A foreign subkey is no plugin, so it has no story of its own.
    PluginRecord notAPlugin;
    // Added before the result of opening is looked at, so that a key which cannot be read still
    // has a record.
    if (!foreign) diagnosis_.plugins.push_back(PluginRecord{name, {}, {}, {}, {}, {}});
    // Points into the vector, so nothing may be added to diagnosis_.plugins while it is in use.
    // The calls below add findings only.
    PluginRecord& record = foreign ? notAPlugin : diagnosis_.plugins.back();
    if (opened != ERROR_SUCCESS) {
        add("key-unreadable", name, L"plugin key " + inQuotes(name) + L" cannot be opened for reading (" +
                                        statusText(opened) + L"), so it is not listed");
        return;
    }
    using Outcome = StoredPluginPath::Outcome;
    const StoredPluginPath path = readStoredPluginPath(plugin.handle());
    const std::wstring subject = L"plugin key " + inQuotes(name);
    // Without a value that could be read there is no type to tell, and the field stays empty.
    if (path.outcome != Outcome::Missing && path.outcome != Outcome::Unreadable) record.type = typeName(path.type);
    if (path.outcome == Outcome::Usable) record.storedPath = wide(path.text);
    switch (path.outcome) {
        case Outcome::Usable: break;
        case Outcome::Missing:
            if (!foreign) add("path-missing", name, subject + L" has no PluginPath value, so it is not listed");
            return;
        case Outcome::Unreadable:
            if (!foreign) {
                add("path-missing", name,
                    subject + L": PluginPath cannot be read (" + statusText(path.status) + L"), so it is not listed");
            }
            return;
        case Outcome::WrongType:
            if (!foreign) {
                add("path-type", name, subject + L": PluginPath is of type " + typeName(path.type) +
                                           L", not REG_SZ or REG_EXPAND_SZ, so it is not listed");
            }
            return;
        case Outcome::Malformed:
            if (!foreign) {
                add("path-unterminated", name,
                    subject + L": PluginPath " +
                        (path.byteLength % 2 ? L"has an odd number of bytes" : L"is not terminated by a NUL") +
                        L", so it is not listed");
            }
            return;
        case Outcome::Empty:
            if (!foreign) add("path-empty", name, subject + L": PluginPath is empty, so it is not listed");
            return;
    }
    // Every unit below the space counts, a tab or a line break for instance. Returning here leaves
    // the expanded path empty, which also keeps the plugin out of the search for files named
    // twice.
    if (!foreign && std::any_of(path.text.begin(), path.text.end(), [](CodeUnit unit) { return unit < u' '; })) {
        addWithAction("path-has-control-character", name,
                      subject + L": its path " + inQuotes(path.text) +
                          L" holds a control character (shown as <U+...>), which no Windows file or folder name has, "
                          L"so the plugin cannot load",
                      wide(path.text),
                      L"register the plugin again with its right path ('plugreg add'), then remove this key ('plugreg remove " +
                          wide(name) + L"')");
        return;
    }
    // No reason to stop: the part before the NUL is what gets used, so it is examined further like
    // any other path.
    if (path.cut && !foreign) {
        add("path-cut", name, subject + L": PluginPath holds a NUL inside; only " + inQuotes(path.text) + L" is used");
    }
    const ExpandedPath expanded = expandEnvironment(path.text);
    if (expanded.status == ExpansionStatus::TooLong) {
        add("path-too-long-expanded", name,
            subject + L": PluginPath " + inQuotes(path.text) + L" expands to more than Windows can expand whole (" +
                std::to_wstring(kExpansionLimitUnits - 1) + L" code units), so it is not listed");
        return;
    }
    // An expansion that works but gives empty text is of no more use than a failed one.
    if (expanded.status != ExpansionStatus::Expanded || expanded.path.empty()) {
        add("path-unexpandable", name,
            subject + L": PluginPath " + inQuotes(path.text) + L" cannot be expanded, so it is not listed");
        return;
    }
    // Set before the file is looked for, so that two keys naming the same missing file are still
    // found by noteFilesNamedTwice.
    record.expandedPath = wide(expanded.path);
    if (foreign) return;
    // Takes the path as stored, not as expanded, because a registration forms the key name from
    // the path as it was given.
    noteNameAgainstPath(name, path.text);
    examinePathTarget(name, path.text, expanded.path, record);
}

void Examiner::examinePathTarget(const WideString& name, const WideString& text, const WideString& expanded,
                                 PluginRecord& record) {
    const std::wstring subject = L"plugin key " + inQuotes(name);
    switch (fileState(expanded)) {
        case FileState::File: {
            // Only an existing file gets here. The report's findings join the others right after
            // those of the same key.
            ImageReport report = examinePluginImage(name, wide(expanded), loader_);
            record.image = std::move(report.image);
            for (Finding& finding : report.findings) diagnosis_.findings.push_back(std::move(finding));
            return;
        }
        case FileState::Folder:
            add("file-is-folder", name, subject + L": its path " + inQuotes(expanded) + L" names a folder, not a file");
            return;
        case FileState::Nothing: break;
    }
    // Looks at the stored text, where the variables still stand by name. This finding takes the
    // place of "file-missing", since the variable is the likelier cause and the file may exist
    // where the application runs.
    const std::vector<WideString> undefined = undefinedVariables(text);
    if (!undefined.empty()) {
        add("undefined-variable", name,
            subject + L": its path " + inQuotes(text) + L" uses " + joinedNames(undefined) +
                (undefined.size() == 1 ? L", an environment variable" : L", environment variables") +
                L" not defined here, so it names no existing file (the application's environment may differ)");
        return;
    }
    add("file-missing", name, subject + L": its path " + inQuotes(expanded) + L" names no existing file");
}

// A key that registration would not have made for its path: one copied by an
// installer, say. It is listed and loads, but its path does not name it.
void Examiner::noteNameAgainstPath(const WideString& name, const WideString& path) {
    const std::optional<WideString> given = pluginKeyNameFromPath(wide(path).c_str(), KeyNameUse::Removal);
    // Names that differ only in letter case mean the same key and are passed over, as is a path
    // that gives no name. A key "plugin.old.dll" holding C:\x\new.dll is reported, because its
    // path gives "plugin.new.dll".
    if (!given || sameKeyName(*given, name)) return;
    addWithAction("name-differs-from-path", name,
                  L"plugin key " + inQuotes(name) + L" holds the path " + inQuotes(path) + L", whose file name gives " +
                      inQuotes(*given) + L": the plugin cannot be removed or moved by its path",
                  wide(path),
                  L"name it by its key: 'plugreg remove " + wide(name) + L"' or 'plugreg move " + wide(name) +
                      L" --to N'",
                  Severity::Warning);
}

// Two plugin keys whose paths name one file: the application loads it twice.
// Judged on the expanded paths made full, in the registry's letter case.
void Examiner::noteFilesNamedTwice() {
    // Pointers into diagnosis_.plugins, valid because this method adds findings but no records. A
    // key whose path was never expanded has nothing to compare.
    std::vector<const PluginRecord*> records;
    for (const PluginRecord& record : diagnosis_.plugins) {
        if (!record.expandedPath.empty()) records.push_back(&record);
    }
    // In the listing's order, the unlisted after: the later one is the copy.
    std::stable_sort(records.begin(), records.end(), [](const PluginRecord* a, const PluginRecord* b) {
        // The largest number stands for "not listed". First positions 2, none and 0 sort as 0, 2,
        // none, and unlisted keys keep their order by name.
        const std::size_t none = static_cast<std::size_t>(-1);
        return (a->positions.empty() ? none : a->positions.front()) < (b->positions.empty() ? none : b->positions.front());
    });
    std::map<WideString, const PluginRecord*> firstByFile;
    for (const PluginRecord* record : records) {
        std::wstring full(32768, L'\0');
        // Works on the text alone, so the file need not exist: C:\a\..\b.dll and C:\b.dll both
        // become C:\b.dll.
        const DWORD length = GetFullPathNameW(record->expandedPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        // Zero means failure, and a result as large as the buffer or larger is the size that would
        // have been needed. Either way the expanded path is compared as it stands.
        full.resize(length > 0 && length < 32768 ? length : 0);
        if (full.empty()) full = record->expandedPath;
        // emplace keeps the entry already there, so the first key stays the one compared with. Of
        // three keys for one file, the second and the third are each reported against the first.
        const auto [first, fresh] = firstByFile.emplace(upperCaseKeyName(codeUnits(full)), record);
        if (fresh) continue;
        // An unlisted copy is not loaded now, so it is only a warning until both are in the
        // listing.
        const bool bothListed = !first->second->positions.empty() && !record->positions.empty();
        addWithAction("same-file-twice", record->name,
                      L"plugin keys " + inQuotes(first->second->name) + L" and " + inQuotes(record->name) +
                          L" both name the file " + inQuotes(full) +
                          (bothListed ? L", so it is listed and loaded twice" : L"; listed both, it would load twice"),
                      full, L"remove one of them by its key name: 'plugreg remove " + wide(record->name) + L"'",
                      bothListed ? Severity::Fault : Severity::Warning);
    }
}

// Gives the entries only for a valid list. With nothing returned, run skips the comparison and the
// positions, so a broken list does not also report every key as unlisted.
std::optional<PluginSeq> Examiner::examineOrderList(bool anyKeys) {
    using Outcome = StoredOrderListValue::Outcome;
    StoredOrderListValue list = readStoredOrderListValue(root_.handle());
    const WideString subject = u"PluginsSeq";
    const std::wstring consequence = L": no plugin is listed until 'plugreg repair' or a registration rebuilds it";
    switch (list.outcome) {
        case Outcome::Valid: return std::move(list.entries);
        case Outcome::Missing:
            // A root without subkeys has nothing to put in order, so the missing list is no
            // problem then.
            if (anyKeys) add("order-absent", subject, L"the order list PluginsSeq is missing" + consequence);
            break;
        case Outcome::Unreadable:
            add("order-unreadable", subject,
                L"the order list PluginsSeq cannot be read (" + statusText(list.status) + L")" + consequence);
            break;
        case Outcome::WrongType:
            add("order-type", subject,
                L"the order list PluginsSeq is of type " + typeName(list.type) + L", not REG_MULTI_SZ" + consequence);
            break;
        case Outcome::Malformed:
            add("order-malformed", subject,
                L"the order list PluginsSeq is malformed (empty, of an odd length, or not ended by two NULs)" + consequence);
            break;
    }
    return std::nullopt;
}

void Examiner::compareOrderWithKeys(const PluginSeq& order, const std::vector<WideString>& keys) {
    const PluginKeySet keySet(keys.begin(), keys.end());
    // Entries by the key they name (or by themselves when they name none), in
    // the registry's comparison, so that a repeat in another case counts.
    std::map<WideString, std::size_t> occurrences;
    // Runs in step with `order`: the stored spelling of the key that entry i names, or nothing
    // when it names none.
    std::vector<std::optional<WideString>> named;
    named.reserve(order.size());
    for (const WideString& entry : order) {
        named.push_back(storedKeySpelling(keySet, entry));
        // With a key plugin.A.dll, the entries plugin.A.dll and plugin.a.dll both count under
        // plugin.A.dll, which makes 2. Entries that name no key are counted by their upper-case
        // form, so their repeats meet as well.
        ++occurrences[named.back() ? *named.back() : upperCaseKeyName(entry)];
    }

    std::set<WideString> reported;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const WideString& entry = order[i];
        const WideString identity = named[i] ? *named[i] : upperCaseKeyName(entry);
        // Each key or stale name is judged once, at its first entry; later ones show only in the
        // number of times.
        if (!reported.insert(identity).second) continue;
        const std::size_t times = occurrences[identity];
        if (!named[i]) {
            add("stale-entry", entry, L"order-list entry " + inQuotes(entry) + L" names no plugin key");
        } else if (*named[i] != entry) {
            add("case-mismatch", entry, L"order-list entry " + inQuotes(entry) + L" differs from plugin key " +
                                            inQuotes(*named[i]) +
                                            L" only in letter case; 'plugreg repair' or a registration rewrites it");
        }
        // Stands apart from the tests above, so an entry can be both stale and repeated, or both
        // misspelt in case and repeated.
        if (times > 1) {
            add("repeated-entry", entry, L"order-list entry " + inQuotes(entry) + L" stands " + std::to_wstring(times) +
                                             L" times" + (named[i] ? L", so its plugin is listed " + std::to_wstring(times) + L" times" : L""));
        }
    }
    for (const WideString& key : keys) {
        // An exact look-up is enough, since entries that name a key were counted under the key's
        // own spelling.
        if (occurrences.count(key) == 0) {
            add("unlisted-key", key, L"plugin key " + inQuotes(key) + L" is not named by the order list, so it is not listed");
        }
    }
}

// Where the listing shows each plugin: every entry with a listable path takes
// the next position, as in the library's assembly of the listing.
void Examiner::notePositions(const PluginSeq& order, const PluginPathMap& paths) {
    // Looked up in the registry's letter case, so an entry spelt in another case still reaches its
    // record. The pointers hold because no record is added any more.
    std::unordered_map<WideString, PluginRecord*, KeyNameHash, KeyNameEqual> records;
    for (PluginRecord& record : diagnosis_.plugins) records.emplace(record.name, &record);
    std::size_t position = 0;
    for (const WideString& entry : order) {
        const auto path = paths.find(entry);
        // An entry without a usable path takes no position: of A, B and C where B has none, A is
        // at 0 and C at 1.
        if (path == paths.end() || path->second.empty()) continue;
        const auto record = records.find(entry);
        // A repeated entry gives the same record a further position, which is why a record holds
        // several.
        if (record != records.end()) record->second->positions.push_back(position);
        // Counts up even when there is no record, as for a subkey without the prefix: it has no
        // record but still takes a place in the listing.
        ++position;
    }
}

Diagnosis Examiner::run() {
    const Status opened = root_.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess);
    // No root means nothing was registered, which is no finding; rootPresent stays as it was for
    // the caller to tell.
    if (opened == ERROR_FILE_NOT_FOUND) return diagnosis_;
    // Set before other failures are looked at, so that a root which cannot be opened is not taken
    // for one that does not exist.
    diagnosis_.rootPresent = true;
    if (opened != ERROR_SUCCESS) {
        add("root-unreadable", kPluginsRootPath, L"the plugin list cannot be opened for reading (" + statusText(opened) + L")");
        return diagnosis_;
    }

    std::vector<WideString> keys;
    for (const WideString& name : allSubKeyNames()) {
        // Such a name stays out of `keys`, so it is neither counted nor compared with the order
        // list.
        if (name.size() > kMaxKeyNameUnits) {
            add("name-too-long", name,
                L"subkey of " + std::to_wstring(name.size()) + L" code units has a name longer than the registry's " +
                    std::to_wstring(kMaxKeyNameUnits) + L", so the library passes over it");
            continue;
        }
        keys.push_back(name);
        examinePluginKey(name);
    }
    // Takes in links and subkeys without the prefix, so it can be higher than the number of
    // records.
    diagnosis_.pluginKeys = keys.size();

    const std::optional<PluginSeq> order = examineOrderList(!keys.empty());
    if (order) {
        compareOrderWithKeys(*order, keys);
        // Counted as the listing counts, by the listing's own reading of the paths.
        const PluginPathMap paths = listablePluginPaths(root_, keys);
        diagnosis_.listedPaths = assembleListing(*order, paths).size();
        notePositions(*order, paths);
    }
    // Has to follow notePositions, whose positions decide the order and the severity. It runs
    // without a valid order list too; no plugin has a position then, and its findings are all
    // warnings.
    noteFilesNamedTwice();
    return diagnosis_;
}

}  // namespace

Diagnosis diagnosePluginTree(std::uint16_t hostMachine) { return Examiner(hostMachine).run(); }

// False for an empty list and for one that holds only warnings.
bool anyFault(const std::vector<Finding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& finding) { return finding.severity == Severity::Fault; });
}

bool repairMends(const Finding& finding) {
    // These are the codes that examineOrderList and compareOrderWithKeys add, matched by their
    // text. A code renamed or added there must be changed here too, or its finding no longer
    // counts as one that a repair mends.
    static const char* const kOrderFindings[] = {"unlisted-key",   "stale-entry", "repeated-entry",  "case-mismatch",
                                                 "order-absent",   "order-type",  "order-malformed", "order-unreadable"};
    return std::any_of(std::begin(kOrderFindings), std::end(kOrderFindings),
                       [&](const char* code) { return finding.code == code; });
}

}  // namespace plugreg::tool
