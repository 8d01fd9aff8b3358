/*
 * Joins the key names, the order list and, when asked for, the check's findings into the rows of
 * one table. readPluginTable adds the entries that yield a listing line, then the remaining keys,
 * then the findings no row has taken, so the listed rows stand in front. FindingsBySubject hands
 * out the words for a name and remembers which were used, which decides what is left for the end.
 * withEarlierStates reads nothing from the registry: it carries words from an older table into a
 * listing read without the check.
 */
#include "PluginTable.h"

#include <windows.h>

#include <map>
#include <set>

#include "Diagnosis.h"
#include "PluginTree.h"
#include "StoredValue.h"
#include "ToolText.h"
#include "api/Listing.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"

namespace plugreg::manager {

namespace {

using tool::Finding;
using tool::wide;

// The check's findings by what they concern, in the registry's comparison of
// names, each taken at most once.
class FindingsBySubject {
public:
    // Only a reference to `findings` is kept, so the vector must outlive this object and must not
    // change while it is in use; the stored indexes refer to it.
    explicit FindingsBySubject(const std::vector<Finding>& findings) : findings_(findings), used_(findings.size()) {
        for (std::size_t i = 0; i < findings.size(); ++i) {
            bySubject_[upperCaseKeyName(tool::codeUnits(findings[i].subject))].push_back(i);
        }
    }

    // The messages about `subject`, joined; they count as shown.
    std::wstring take(const WideString& subject) {
        std::wstring words;
        const auto found = bySubject_.find(upperCaseKeyName(subject));
        if (found == bySubject_.end()) return words;
        for (std::size_t index : found->second) {
            if (!words.empty()) words += L"; ";
            words += findings_[index].message;
            // The mark is what keeps this finding out of unused(), and so from getting a second
            // row of its own at the end.
            used_[index] = true;
        }
        return words;
    }

    // The messages of the findings about the order list as a whole.
    std::wstring orderListMessages() const {
        // Nothing is marked as used here: these words may explain several keys, and the findings
        // still remain for unused().
        std::wstring words;
        for (const Finding& finding : findings_) {
            if (finding.subject != L"PluginsSeq") continue;
            if (!words.empty()) words += L"; ";
            words += finding.message;
        }
        return words;
    }

    // The findings no row has shown yet.
    std::vector<const Finding*> unused() const {
        std::vector<const Finding*> rest;
        for (std::size_t i = 0; i < findings_.size(); ++i) {
            if (!used_[i]) rest.push_back(&findings_[i]);
        }
        return rest;
    }

private:
    const std::vector<Finding>& findings_;
    std::vector<bool> used_;
    std::map<WideString, std::vector<std::size_t>> bySubject_;
};

}  // namespace

PluginTable readPluginTable(TableDetail detail) {
    PluginTable table;
    table.checked = detail == TableDetail::WithCheck;
    switch (tool::rootState()) {
        // A missing root ends here with no rows and no check run. A refused one goes on: the
        // listing block below is skipped, but the check's findings still become rows.
        case tool::RootState::Missing: table.root = PluginTable::Root::Missing; return table;
        case tool::RootState::Refused: table.root = PluginTable::Root::Refused; break;
        case tool::RootState::Present: break;
    }
    // Without the check the findings are empty, so each take() gives no words and unused() gives
    // no rows. The diagnosis has to stay alive as long as `findings`, which refers into it.
    const tool::Diagnosis diagnosis = table.checked ? tool::diagnosePluginTree() : tool::Diagnosis{};
    FindingsBySubject findings(diagnosis.findings);

    RegistryKey root;
    if (table.root == PluginTable::Root::Present &&
        root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) == ERROR_SUCCESS) {
        PluginKeySet keys;
        (void)collectPluginKeyNames(keys);
        PluginSeq order;
        (void)loadPluginsSeq(order);
        const PluginPathMap paths = listablePluginPaths(root, std::vector<WideString>(keys.begin(), keys.end()));

        // Each entry by the listing's own assembly: a row when it yields a line.
        std::set<WideString> shownKeys;
        std::map<WideString, std::wstring> stateOf;  // a repeated entry's rows share its words
        for (const WideString& entry : order) {
            // Each entry is assembled alone so that a resulting line can be tied to its entry. An
            // entry without a line gets no row here; its key, if there is one, is picked up by the
            // loop over the keys.
            const std::vector<WideString> line = assembleListing(PluginSeq{entry}, paths);
            if (line.empty()) continue;
            const WideString name = storedKeySpelling(keys, entry).value_or(entry);
            const WideString identity = upperCaseKeyName(name);
            if (!stateOf.count(identity)) {
                std::wstring state = findings.take(name);
                if (entry != name) {
                    const std::wstring aboutEntry = findings.take(entry);
                    state += (state.empty() || aboutEntry.empty() ? L"" : L"; ") + aboutEntry;
                }
                stateOf[identity] = state;
            }
            shownKeys.insert(name);
            PluginRow row;
            row.listed = true;
            // Counted from 0, and equal to the row's index because only listed rows have been
            // added so far: the third listed row gets 2.
            row.position = table.rows.size();
            row.name = wide(name);
            row.expandedPath = wide(line.front());
            row.state = stateOf[identity];
            row.checked = table.checked;
            table.rows.push_back(std::move(row));
        }
        // Must be taken before the greyed rows are added: rows 0 to listedCount - 1 are the listed
        // ones.
        table.listedCount = table.rows.size();

        // The keys the listing does not show, with why.
        const std::wstring orderListWords = findings.orderListMessages();
        for (const WideString& key : keys) {
            if (shownKeys.count(key)) continue;
            PluginRow row;
            row.name = wide(key);
            row.state = findings.take(key);
            // A key without a finding of its own is explained by what is wrong with the order list
            // as a whole; without the check both are empty.
            if (row.state.empty()) row.state = orderListWords;
            row.checked = table.checked;
            table.rows.push_back(std::move(row));
        }
    }
    // Whatever else the check found: stale entries, the order list, the root.
    for (const Finding* finding : findings.unused()) {
        PluginRow row;
        row.name = finding->subject;
        row.state = finding->message;
        row.checked = true;
        table.rows.push_back(std::move(row));
    }
    return table;
}

PluginTable withEarlierStates(const PluginTable& earlier, PluginTable listing) {
    if (listing.checked) return listing;
    // The earlier rows by listed or not, key name in the registry's comparison.
    std::map<std::pair<bool, WideString>, const PluginRow*> earlierRows;
    for (const PluginRow& row : earlier.rows) {
        // Being listed is part of the key, so a listed row never hands its words to a greyed one.
        // For repeated rows emplace keeps the first. The pointers lead into `earlier.rows`, which
        // stays unchanged here.
        if (row.checked) earlierRows.emplace(std::make_pair(row.listed, upperCaseKeyName(tool::codeUnits(row.name))), &row);
    }
    std::set<WideString> names;
    for (PluginRow& row : listing.rows) {
        const WideString identity = upperCaseKeyName(tool::codeUnits(row.name));
        names.insert(identity);
        const auto found = earlierRows.find(std::make_pair(row.listed, identity));
        // The words were about the file at the earlier path; with another path the row stays
        // unchecked until the next check.
        if (found == earlierRows.end() || found->second->expandedPath != row.expandedPath) continue;
        row.state = found->second->state;
        row.checked = true;
    }
    // Rows left from a root in another state, say Refused before and Present now, are not carried
    // over.
    if (listing.root != earlier.root) return listing;
    for (const PluginRow& row : earlier.rows) {
        // A name the new listing already shows, listed or greyed, is not added again: a key that
        // was greyed and is now listed appears once. Added at the end, these rows leave
        // listedCount correct.
        if (!row.listed && row.checked && !names.count(upperCaseKeyName(tool::codeUnits(row.name)))) {
            listing.rows.push_back(row);
        }
    }
    return listing;
}

std::wstring storedPathOf(const std::wstring& name) {
    const tool::StoredPluginPath path = tool::readPluginPathOf(tool::codeUnits(name));
    return path.outcome == tool::StoredPluginPath::Outcome::Usable ? wide(path.text) : std::wstring();
}

}  // namespace plugreg::manager
