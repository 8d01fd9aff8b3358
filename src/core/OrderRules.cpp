#include "OrderRules.h"

#include <algorithm>
#include <unordered_map>

namespace plugreg {

std::optional<PluginSeq> rebuildOrderList(PluginSeq stored, const PluginKeySet& keys, const WideString& name,
                                          std::int32_t index) {
    if (keys.count(name) == 0) return std::nullopt;

    // The other keys in ascending order, found by hashing: a stored list of a
    // thousand entries would otherwise cost ten string comparisons an entry.
    std::vector<const WideString*> ascending;
    ascending.reserve(keys.size());
    std::unordered_map<WideStringView, std::size_t> positionOf;
    positionOf.reserve(keys.size());
    for (const WideString& key : keys) {
        if (key == name) continue;
        positionOf.emplace(key, ascending.size());
        ascending.push_back(&key);
    }

    PluginSeq rebuilt;
    rebuilt.reserve(keys.size());
    std::vector<bool> placed(ascending.size(), false);
    for (WideString& entry : stored) {
        // Only the first occurrence of a name with a key is kept; `name` itself is left out here.
        const auto found = positionOf.find(entry);
        if (found == positionOf.end() || placed[found->second]) continue;
        placed[found->second] = true;
        rebuilt.push_back(std::move(entry));
    }
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        if (!placed[i]) rebuilt.push_back(*ascending[i]);
    }

    const auto size = rebuilt.size();
    if (index >= 0 && static_cast<std::size_t>(index) < size) {
        rebuilt.insert(rebuilt.begin() + index, name);
    } else {
        rebuilt.push_back(name);
    }
    return rebuilt;
}

void dropFromOrderList(PluginSeq& seq, const WideString& name) {
    seq.erase(std::remove(seq.begin(), seq.end(), name), seq.end());
}

std::vector<WideString> assembleListing(const PluginSeq& order, const PluginPathMap& paths) {
    std::vector<WideString> listing;
    listing.reserve(order.size());
    for (const WideString& entry : order) {
        auto found = paths.find(entry);
        if (found == paths.end() || found->second.empty()) continue;
        listing.push_back(found->second);
    }
    return listing;
}

}  // namespace plugreg
// TEMPORARY STUB
#include "KeyNameCase.h"
namespace plugreg {
std::optional<WideString> storedKeySpelling(const PluginKeySet& keys, WideStringView name) {
    for (const auto& k : keys) if (sameKeyName(k, name)) return k;
    return std::nullopt;
}
PluginSeq repairOrderList(PluginSeq stored, const PluginKeySet& keys) {
    PluginSeq out; PluginKeySet seen;
    for (auto& e : stored) { auto k = storedKeySpelling(keys, e); if (k && seen.insert(*k).second) out.push_back(*k); }
    for (auto& k : keys) if (!seen.count(k)) out.push_back(k);
    return out;
}
}
