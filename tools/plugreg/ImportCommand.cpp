// plugreg import: the plugins of an exported file registered, in the file's
// order, after the whole file was checked.
//
// The steps run in an order that a cut at any point leaves in a state whose
// listing shows plugins of the state before or of the state after, and from
// which the same import, run again, goes on to its end:
//   0. unless told not to, the plugins as they are are saved to a backup file;
//      a backup that cannot be written stops the import before any change;
//   1. everything that will change is opened for its change first: the root
//      for writing, each plugin key whose path changes for writing, each key
//      that --replace removes for deletion. A refusal there changes nothing;
//   2. the order list is written in its new form, still naming the plugins
//      that --replace removes (an entry whose key is not there yet lists
//      nothing), so that the listing is never emptied on the way;
//   3. the plugin keys are created or their paths written;
//   4. what --replace removes is deleted, and the order list written without it.
// Plugin keys are opened as themselves, never as the target of a registry link.

#include <windows.h>

#include <algorithm>
#include <optional>

#include "Backup.h"
#include "Commands.h"
#include "ExportedSet.h"
#include "Console.h"
#include "FileEncoding.h"
#include "FileText.h"
#include "OrderChanges.h"
#include "PathWarnings.h"
#include "PluginFile.h"
#include "PluginTree.h"
#include "ToolText.h"
#include "WrittenSoFar.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "core/PluginKeyName.h"
#include "core/StoredOrderList.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"

namespace plugreg::tool {

namespace {

constexpr REGSAM kPathWriteAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY;
constexpr REGSAM kRemovalAccess = DELETE | KEY_QUERY_VALUE | KEY_WOW64_64KEY;

// A path the import writes: into an existing key, held open for writing
// since the check, or into a key it creates.
struct PathWrite {
    const PluginFileEntry* entry = nullptr;
    std::optional<WideString> existing;  // the key's stored spelling
    RegistryKey key;                     // open when the key exists
    WideString previousPath;             // the path it replaces, when the key had a usable one
};

class Importer {
public:
    Importer(const std::vector<PluginFileEntry>& entries, bool replace, bool backup)
        : entries_(entries), replace_(replace), backup_(backup) {}

    // The exit status.
    int run();

private:
    void planPaths();
    void planRemovals();
    void planOrder();
    PluginSeq orderFor(const PluginKeySet& keys) const;
    bool writeOrder(const PluginSeq& order, bool first);
    void describeOrder();
    void writePaths();
    void warnAbout(const PathWrite& write);
    bool saveTheCurrentSet();
    void removeOthers();
    void refuse(std::wstring sentence) { refusals_.add(std::move(sentence)); }
    void changed(const std::wstring& line) { changes_ += line + L"\n"; }
    void failed(const std::wstring& sentence) {
        warn(sentence);
        failed_ = true;
    }
    int finish();

    const std::vector<PluginFileEntry>& entries_;
    const bool replace_;
    const bool backup_;
    RegistryKey root_;
    PluginKeySet keys_;       // before the import
    PluginSeq stored_;        // the order list before the import
    OrderListState state_ = OrderListState::RootUnavailable;
    PluginSeq fileOrder_;     // the file's plugins, each as its key is or will be spelt
    PluginKeySet fileKeys_;   // the same, as a set
    std::vector<PathWrite> writes_;
    std::vector<WideString> removals_;  // the keys --replace removes
    PluginKeySet removed_;              // those it did remove
    std::vector<WideString> links_;     // registry links --replace leaves as they are
    std::vector<std::wstring> unheld_;  // plugin keys --replace keeps, as no file can hold them
    PluginKeySet keysAfter_;            // the keys once the import is done
    PluginSeq wanted_;                  // the file's plugins, then the stored list
    PluginKeySet unlisted_;             // the file's plugins that the order list is not to name
    PluginSeq firstOrder_;              // written before any key changes
    PluginSeq finalOrder_;              // written after the removals
    bool writeFirstOrder_ = false;
    CappedMessages<std::wstring> refusals_;
    std::wstring changes_;
    bool failed_ = false;
};

void Importer::planPaths() {
    for (const PluginFileEntry& entry : entries_) {
        PathWrite write;
        write.entry = &entry;
        write.existing = storedKeySpelling(keys_, entry.name);
        const WideString& name = write.existing.value_or(entry.name);
        fileOrder_.push_back(name);
        fileKeys_.insert(name);
        if (!write.existing) {
            writes_.push_back(std::move(write));
            continue;
        }
        const std::wstring key = L"plugin key " + inQuotes(name);
        // Opened for writing at once, as most keys an import names change; one
        // that refuses writing is opened for reading, to see whether it needs a change.
        const Status writable = write.key.openItself(root_.handle(), name.c_str(), kPathWriteAccess);
        if (writable != ERROR_SUCCESS) {
            const Status readable = write.key.openItself(root_.handle(), name.c_str(), kPluginReadAccess);
            if (readable != ERROR_SUCCESS) {
                refuse(key + L" cannot be opened (" + statusText(writable) + L")");
                continue;
            }
        }
        bool link = false;
        const Status judged = write.key.queryIsLink(link);
        if (judged != ERROR_SUCCESS) {
            refuse(key + L" cannot be told from a registry link (" + statusText(judged) + L")");
            continue;
        }
        if (link) {
            refuse(key + L" is a registry link, not a plugin key, and import writes through no link; "
                         L"'plugreg remove' removes the link itself");
            continue;
        }
        const StoredPluginPath current = readStoredPluginPath(write.key.handle());
        if (current.outcome == StoredPluginPath::Outcome::Usable && current.text == entry.path &&
            typeName(current.type) == entry.type) {
            continue;
        }
        if (current.outcome == StoredPluginPath::Outcome::Usable) write.previousPath = current.text;
        if (writable != ERROR_SUCCESS) {
            refuse(L"the path of " + key + L" cannot be written (" + statusText(writable) + L")");
            continue;
        }
        writes_.push_back(std::move(write));
    }
}

void Importer::planRemovals() {
    for (const WideString& name : keys_) {
        if (fileKeys_.count(name) != 0) continue;
        // A subkey without the prefix is no plugin that a path registered.
        if (!hasPluginKeyPrefix(name)) continue;
        const std::wstring key = L"plugin key " + inQuotes(name);
        RegistryKey plugin;
        const Status opened = plugin.openItself(root_.handle(), name.c_str(), kRemovalAccess);
        if (opened != ERROR_SUCCESS) {
            refuse(L"--replace cannot remove " + key + L" (" + statusText(opened) + L")");
            continue;
        }
        bool link = false;
        const Status judged = plugin.queryIsLink(link);
        if (judged != ERROR_SUCCESS) {
            refuse(L"--replace cannot remove " + key + L": it cannot be told from a registry link (" +
                   statusText(judged) + L")");
            continue;
        }
        if (link) {
            // No plugin, as the listing judges it: left as --replace leaves a foreign subkey.
            links_.push_back(name);
            continue;
        }
        // The file lacks it because no file can hold it: removing it would lose it.
        if (const std::wstring why = whyFileCannotHold(name, readStoredPluginPath(plugin.handle())); !why.empty()) {
            unheld_.push_back(L"left " + inQuotes(name) + L" as it is: no export file can hold it, as " + why);
            continue;
        }
        DWORD subkeys = 0;
        const Status counted = plugin.countSubKeys(subkeys);
        if (counted != ERROR_SUCCESS || subkeys > 0) {
            refuse(L"--replace cannot remove " + key + L": " +
                   (counted != ERROR_SUCCESS ? L"its subkeys cannot be counted (" + statusText(counted) + L")"
                                             : std::wstring(L"it has subkeys of its own")));
            continue;
        }
        removals_.push_back(name);
    }
}

PluginSeq Importer::orderFor(const PluginKeySet& keys) const {
    PluginSeq order = repairOrderList(wanted_, keys);
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&](const WideString& name) { return unlisted_.count(name) != 0; }),
                order.end());
    return order;
}

void Importer::planOrder() {
    keysAfter_ = keys_;
    for (const PathWrite& write : writes_) {
        if (!write.existing) keysAfter_.insert(write.entry->name);
    }
    for (const WideString& name : removals_) keysAfter_.erase(name);
    // The file's plugins first, in its order; the others after them, as the stored list has them.
    wanted_ = fileOrder_;
    wanted_.insert(wanted_.end(), stored_.begin(), stored_.end());
    // The file's plugins that it says are unlisted stay out of the order list:
    // always with --replace, else unless the order list names them already.
    for (const PluginFileEntry& entry : entries_) {
        if (entry.listed) continue;
        const WideString name = storedKeySpelling(keys_, entry.name).value_or(entry.name);
        const bool listedNow = std::any_of(stored_.begin(), stored_.end(),
                                           [&](const WideString& each) { return sameKeyName(each, name); });
        if (replace_ || !listedNow) unlisted_.insert(name);
    }
    finalOrder_ = orderFor(keysAfter_);
    // Until they are gone, the plugins that --replace removes stay listed, after all the others.
    firstOrder_ = finalOrder_;
    const PluginKeySet removals(removals_.begin(), removals_.end());
    PluginKeySet kept;
    for (const WideString& entry : stored_) {
        const std::optional<WideString> key = storedKeySpelling(keys_, entry);
        if (key && removals.count(*key) != 0 && kept.insert(*key).second) firstOrder_.push_back(*key);
    }
    // No list and nothing to list: writing one would create the tree for nothing.
    const bool noList = state_ == OrderListState::Absent || state_ == OrderListState::RootUnavailable;
    writeFirstOrder_ = !(state_ == OrderListState::Read && firstOrder_ == stored_) && !(noList && firstOrder_.empty());
}

bool Importer::writeOrder(const PluginSeq& order, bool first) {
    const WideString block = encodeOrderList(order);
    const Status status = root_.setPluginsSeq(block.c_str());
    if (status != ERROR_SUCCESS) {
        failed(L"cannot write the order list PluginsSeq (" + statusText(status) + L")" +
               (first ? L"; nothing was imported" : L""));
        return false;
    }
    written::orderList();
    return true;
}

void Importer::describeOrder() {
    if (state_ == OrderListState::Unreadable) changed(L"rebuilt the order list PluginsSeq, which could not be read");
    for (std::size_t position = 0; position < finalOrder_.size(); ++position) {
        if (fileKeys_.count(finalOrder_[position]) == 0) continue;
        const auto before = std::find(stored_.begin(), stored_.end(), finalOrder_[position]);
        if (before != stored_.end() && static_cast<std::size_t>(before - stored_.begin()) == position) continue;
        changed(L"placed " + inQuotes(finalOrder_[position]) + L" at position " + std::to_wstring(position));
    }
    PluginKeySet saidAlready = fileKeys_;
    saidAlready.insert(removals_.begin(), removals_.end());
    for (const std::wstring& line : describeOrderRepair(stored_, finalOrder_, keysAfter_, Tense::Done, saidAlready)) {
        changed(line);
    }
}

void Importer::writePaths() {
    for (PathWrite& write : writes_) {
        const PluginFileEntry& entry = *write.entry;
        Status status = ERROR_SUCCESS;
        if (!write.existing) {
            bool created = false;
            status = write.key.createItself(root_.handle(), entry.name.c_str(), kPathWriteAccess, created);
        }
        const DWORD type = entry.type == L"REG_EXPAND_SZ" ? REG_EXPAND_SZ : REG_SZ;
        if (status == ERROR_SUCCESS) status = write.key.setPluginPath(entry.path.c_str(), type);
        if (status != ERROR_SUCCESS) {
            failed(L"cannot write the path of " + inQuotes(write.existing.value_or(entry.name)) + L" (" +
                   statusText(status) + L")");
            continue;
        }
        written::pluginPath();
        warnAbout(write);
        const std::wstring stored = inQuotes(entry.path) + L" (" + entry.type + L")";
        const std::wstring unlisted = unlisted_.count(write.existing.value_or(entry.name)) != 0
                                          ? L", unlisted as in the file"
                                          : L"";
        changed((write.existing ? L"set the path of " + inQuotes(*write.existing) + L" to " + stored
                                : L"added " + inQuotes(entry.name) + L" with the path " + stored) +
                unlisted);
        (void)write.key.close();
    }
}

void Importer::warnAbout(const PathWrite& write) {
    const PluginFileEntry& entry = *write.entry;
    const WideString& name = write.existing.value_or(entry.name);
    if (!write.previousPath.empty() && !sameKeyName(write.previousPath, entry.path)) {
        warn(wide(name) + L": replaced its path " + inQuotes(write.previousPath) + L" with " + inQuotes(entry.path));
    }
    for (const std::wstring& sentence : pathWarnings(name, entry.path)) warn(sentence);
}

bool Importer::saveTheCurrentSet() {
    const SavedBackup saved = saveBackup();
    if (saved.path.empty()) {
        (void)fail(L"cannot import: the plugins as they are could not be saved first: " + saved.problem +
                   L"; nothing was imported ('--no-backup' imports without saving them)");
        return false;
    }
    writeOut(L"saved the plugins as they were to " + saved.path + L"\nto undo this import: plugreg import --replace \"" +
             saved.path + L"\"\n");
    return true;
}

void Importer::removeOthers() {
    for (const WideString& name : removals_) {
        const Status deleted = root_.deleteSubKey(name.c_str());
        if (deleted != ERROR_SUCCESS) {
            failed(L"cannot remove " + inQuotes(name) + L" (" + statusText(deleted) + L")");
            continue;
        }
        written::keyRemoved();
        removed_.insert(name);
        changed(L"removed " + inQuotes(name) + L": the file lacks it");
    }
    for (const WideString& name : links_) {
        warn(L"left " + inQuotes(name) + L" as it is: it is a registry link, not a plugin key; "
             L"'plugreg remove' removes the link itself");
    }
    for (const std::wstring& sentence : unheld_) warn(sentence);
}

int Importer::finish() {
    writeOut(changes_.empty() ? L"nothing to change: the plugins are registered as the file says\n" : changes_);
    if (failed_ && !changes_.empty()) {
        warn(L"the import is incomplete: the changes above were made; the same import, run again once the cause "
             L"is mended, completes it");
    }
    return failed_ ? kExitFailure : kExitSuccess;
}

int Importer::run() {
    const ChangeLock lock;
    if (!lock.held()) return lock.refuse(L"import");
    const RootState root = rootState();
    if (root == RootState::Refused) {
        return fail(L"cannot import: the plugin list at " + kRootForPeople + L" cannot be opened for reading (access refused)");
    }
    if (root == RootState::Present) {
        const Status opened = root_.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess);
        if (opened != ERROR_SUCCESS) {
            return fail(L"cannot import: the plugin list at " + kRootForPeople + L" cannot be opened for writing (" +
                        statusText(opened) + L"); nothing was imported");
        }
    }
    (void)collectPluginKeyNames(keys_);
    state_ = loadPluginsSeq(stored_);

    planPaths();
    if (replace_) planRemovals();
    if (!refusals_.empty()) {
        std::wstring text;
        for (const std::wstring& refusal : refusals_.kept()) text += L"plugreg: cannot import: " + refusal + L"\n";
        if (refusals_.more() > 0) text += L"plugreg: " + andMore(refusals_.more()) + L"\n";
        writeError(text + L"plugreg: nothing was imported\n");
        return kExitFailure;
    }
    planOrder();
    if (!writeFirstOrder_ && writes_.empty() && removals_.empty()) {
        for (const std::wstring& sentence : unheld_) warn(sentence);
        return finish();
    }
    if (backup_ && !saveTheCurrentSet()) return kExitFailure;

    if (root == RootState::Missing) {
        const Status created = root_.create(kPluginsRootPath);
        if (created != ERROR_SUCCESS) {
            return fail(L"cannot import: the plugin list at " + kRootForPeople + L" cannot be created (" +
                        statusText(created) + L"); nothing was imported");
        }
    }
    if (writeFirstOrder_) {
        if (!writeOrder(firstOrder_, true)) return kExitFailure;
        describeOrder();
    }
    writePaths();
    removeOthers();
    if (!removals_.empty()) {
        // What could not be removed stays listed.
        for (const WideString& name : removals_) {
            if (removed_.count(name) == 0) keysAfter_.insert(name);
        }
        const PluginSeq order = orderFor(keysAfter_);
        if (order != (writeFirstOrder_ ? firstOrder_ : stored_)) (void)writeOrder(order, false);
    }
    return finish();
}

}  // namespace

int importCommand(const std::wstring& file, bool replace, bool backup) {
    std::string text;
    const Status read = readWholeFile(file, text, kMaxPluginFileBytes);
    if (read == ERROR_FILE_TOO_LARGE) {
        return fail(L"cannot import " + inQuotes(file) + L": it is larger than 64 MB (" +
                    withThousands(kMaxPluginFileBytes) + L" bytes), the most that import reads; nothing was imported");
    }
    if (read != ERROR_SUCCESS) return fail(L"cannot read " + inQuotes(file) + L" (" + statusText(read) + L")");
    std::string utf8;
    TextProblem encoding;
    if (!utf8TextOf(text, utf8, encoding)) {
        return fail(file + L": " + encoding.where + L": " + encoding.reason + L"; nothing was imported");
    }
    std::string().swap(text);
    const PluginFile parsed = parsePluginFile(utf8);
    std::string().swap(utf8);
    if (!parsed.problems.empty()) {
        std::wstring message;
        for (const PluginFileProblem& problem : parsed.problems.kept()) {
            message += L"plugreg: " + file + L": " + problem.where + L": " + problem.reason + L"\n";
        }
        if (parsed.problems.more() > 0) message += L"plugreg: " + file + L": " + andMore(parsed.problems.more()) + L"\n";
        writeError(message + L"plugreg: nothing was imported\n");
        return kExitFailure;
    }
    return Importer(parsed.entries, replace, backup).run();
}

}  // namespace plugreg::tool
