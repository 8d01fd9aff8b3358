#include "OrderChanges.h"

#include <unordered_set>

#include "ToolText.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"

namespace plugreg::tool {

std::wstring verb(Tense tense, const wchar_t* done, const wchar_t* planned) {
    return tense == Tense::Done ? std::wstring(done) : L"would " + std::wstring(planned);
}

std::vector<std::wstring> describeOrderRepair(const PluginSeq& stored, const PluginSeq& repaired,
                                              const PluginKeySet& keys, Tense tense, const PluginKeySet& except) {
    // By the registry's comparison, so that an entry in another case, or one
    // naming a key the caller has just deleted, is the caller's too.
    const std::unordered_set<WideString, KeyNameHash, KeyNameEqual> exceptedNames(except.begin(), except.end());
    const auto excepted = [&](const WideString& name) { return exceptedNames.count(name) != 0; };
    // A list of millions of stale or repeated entries is said in its first
    // lines and a count: the whole text would not fit in memory.
    CappedMessages<std::wstring> lines;
    PluginKeySet seen;
    for (std::size_t position = 0; position < stored.size(); ++position) {
        const WideString& entry = stored[position];
        if (excepted(entry)) continue;
        const std::wstring at = L" (position " + std::to_wstring(position) + L")";
        const std::optional<WideString> key = storedKeySpelling(keys, entry);
        if (!key) {
            lines.add(verb(tense, L"dropped", L"drop") + L" stale entry " + inQuotes(entry) + at +
                            L": no plugin key has that name");
        } else if (!seen.insert(*key).second) {
            lines.add(verb(tense, L"dropped", L"drop") + L" repeated entry " + inQuotes(entry) + at);
        } else if (*key != entry) {
            lines.add(verb(tense, L"respelled", L"respell") + L" entry " + inQuotes(entry) + at + L" as " +
                            inQuotes(*key) + L", the key's spelling");
        }
    }
    for (std::size_t position = 0; position < repaired.size(); ++position) {
        const WideString& name = repaired[position];
        if (seen.count(name) != 0 || excepted(name)) continue;
        lines.add(verb(tense, L"appended", L"append") + L" plugin key " + inQuotes(name) + L" at position " +
                        std::to_wstring(position) + L": the order list did not name it");
    }
    std::vector<std::wstring> said = lines.kept();
    if (lines.more() > 0) said.push_back(andMore(lines.more()) + L" such changes of the order list");
    return said;
}

}  // namespace plugreg::tool
