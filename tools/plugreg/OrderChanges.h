#pragma once
// The changes between a stored order list and the one that replaces it, one
// line each, as the commands that rewrite the order list print them.

#include <string>
#include <vector>

#include "core/PluginCollections.h"

namespace plugreg::tool {

// Whether the lines say what was done or what would be done.
enum class Tense { Done, Planned };

// "dropped"/"would drop" and so on.
std::wstring verb(Tense tense, const wchar_t* done, const wchar_t* planned);

// What the library's repair of `stored` to `repaired` changes, with `keys` the
// plugin keys: stale and repeated entries dropped, entries respelled as their
// key, keys appended; past the first 100 lines, one last line counts the rest
// ("and 1,234 more such changes of the order list"). Entries naming a name of
// `except` (in any case, whether or not such a key still exists) are left out:
// the caller says what it did with those.
std::vector<std::wstring> describeOrderRepair(const PluginSeq& stored, const PluginSeq& repaired,
                                              const PluginKeySet& keys, Tense tense,
                                              const PluginKeySet& except = {});

}  // namespace plugreg::tool
