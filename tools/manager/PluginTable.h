#pragma once
// What the window shows: the listing's plugins in its order, each with its
// key, its expanded path and what `plugreg check` says of it;
// then, greyed, every other key and finding that the listing does not show.

#include <cstddef>
#include <string>
#include <vector>

namespace plugreg::manager {

struct PluginRow {
    bool listed = false;       // a line of the listing; otherwise shown greyed, below
    std::size_t position = 0;  // its line in the listing, when listed
    std::wstring name;         // the key name, or what a finding concerns
    std::wstring expandedPath;
    std::wstring state;        // the check's findings in words; empty when there are none
    bool checked = false;      // `state` holds a check's findings (perhaps an earlier check's)
};

struct PluginTable {
    enum class Root { Present, Missing, Refused };
    Root root = Root::Present;
    std::vector<PluginRow> rows;  // the listed rows first
    std::size_t listedCount = 0;
    bool checked = false;  // the states hold the check's findings
};

// The listing alone is quick; the check reads every plugin file's state and
// takes longer, so a window can show the first at once and the second after.
enum class TableDetail { ListingOnly, WithCheck };

PluginTable readPluginTable(TableDetail detail);

// `listing` (read without the check) with the states that `earlier` showed
// for the same plugins: each row of the same key, place in the list and
// expanded path keeps its words until the next check comes, and the greyed
// rows of findings that the listing alone cannot give (stale entries, the
// order list) stay too. Rows new since then have none.
PluginTable withEarlierStates(const PluginTable& earlier, PluginTable listing);

// The PluginPath of the key `name` as stored, when it is text; empty when not.
// Read when a row is shown rather than for every row of the table, so that a
// long list is drawn sooner.
std::wstring storedPathOf(const std::wstring& name);

}  // namespace plugreg::manager
