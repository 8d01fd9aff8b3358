#include "OrderRules.h"

#include <algorithm>
#include <unordered_map>

#include "KeyNameCase.h"

namespace plugreg {

namespace {

// The keys of `keys` other than `leftOut` (when given), in the order that the
// stored list names them and then ascending, each once, in its stored spelling.
PluginSeq orderedKeys(const PluginSeq& stored, const PluginKeySet& keys, const WideString* leftOut) {
    // The keys in ascending order, found by hashing: a stored list of a
    // thousand entries would otherwise cost ten string comparisons an entry.
    std::vector<const WideString*> ascending;
    ascending.reserve(keys.size());
    std::unordered_map<WideStringView, std::size_t, KeyNameHash, KeyNameEqual> positionOf;
    positionOf.reserve(keys.size());
    for (const WideString& key : keys) {
        if (leftOut != nullptr && key == *leftOut) continue;
        positionOf.emplace(key, ascending.size());
        ascending.push_back(&key);
    }

    PluginSeq ordered;
    ordered.reserve(keys.size());
    std::vector<bool> placed(ascending.size(), false);
    for (const WideString& entry : stored) {
        // The first entry naming a key places it; later ones are repeats.
        const auto found = positionOf.find(entry);
        if (found == positionOf.end() || placed[found->second]) continue;
        placed[found->second] = true;
        ordered.push_back(*ascending[found->second]);
    }
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        if (!placed[i]) ordered.push_back(*ascending[i]);
    }
    return ordered;
}

}  // namespace

std::optional<WideString> storedKeySpelling(const PluginKeySet& keys, WideStringView name) {
    const auto exact = keys.find(WideString(name));
    if (exact != keys.end()) return *exact;
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const WideString& key) { return sameKeyName(key, name); });
    if (found == keys.end()) return std::nullopt;
    return *found;
}

PluginSeq repairOrderList(const PluginSeq& stored, const PluginKeySet& keys) {
    return orderedKeys(stored, keys, nullptr);
}

std::optional<PluginSeq> rebuildOrderList(const PluginSeq& stored, const PluginKeySet& keys, const WideString& name,
                                          std::int32_t index) {
    std::optional<WideString> spelling = storedKeySpelling(keys, name);
    if (!spelling) return std::nullopt;
    // Entries naming the plugin itself are not placed here: it goes at `index`.
    PluginSeq rebuilt = orderedKeys(stored, keys, &*spelling);
    if (index >= 0 && static_cast<std::size_t>(index) < rebuilt.size()) {
        rebuilt.insert(rebuilt.begin() + index, std::move(*spelling));
    } else {
        rebuilt.push_back(std::move(*spelling));
    }
    return rebuilt;
}

void dropFromOrderList(PluginSeq& seq, const WideString& name) {
    seq.erase(std::remove_if(seq.begin(), seq.end(), [&](const WideString& entry) { return sameKeyName(entry, name); }),
              seq.end());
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
