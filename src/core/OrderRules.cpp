#include "OrderRules.h"

#include <algorithm>

#include "KeyNameCase.h"
#include "StoredOrderList.h"

namespace plugreg {

namespace {

constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

// Positions in a list of key names, found by name as the registry finds a
// key: hashed over the upper-case units, in open addressing (one allocation
// for all). Of two names that the registry would join, the first added stays.
class KeyNameIndex {
public:
    explicit KeyNameIndex(const KeyNameViews& names) : names_(names) {
        std::size_t slots = 16;
        while (slots < names.size() * 2) slots *= 2;
        slots_.assign(slots, 0);
        mask_ = slots - 1;
    }

    void add(std::size_t position) {
        for (std::size_t slot = KeyNameHash{}(names_[position]) & mask_;; slot = (slot + 1) & mask_) {
            if (slots_[slot] == 0) {
                slots_[slot] = static_cast<std::uint32_t>(position + 1);
                return;
            }
            if (sameKeyName(names_[slots_[slot] - 1], names_[position])) return;
        }
    }

    std::size_t find(WideStringView name) const noexcept {
        for (std::size_t slot = KeyNameHash{}(name) & mask_; slots_[slot] != 0; slot = (slot + 1) & mask_) {
            if (sameKeyName(names_[slots_[slot] - 1], name)) return slots_[slot] - 1;
        }
        return kNoPosition;
    }

private:
    const KeyNameViews& names_;
    std::vector<std::uint32_t> slots_;  // position + 1; 0 is an empty slot
    std::size_t mask_ = 0;
};

// The positions in `keys` (ascending) of the keys other than `leftOut`, in
// the order that the stored list names them and then ascending, each once.
std::vector<std::uint32_t> orderedKeyPositions(const KeyNameViews& stored, const KeyNameViews& keys,
                                               std::size_t leftOut) {
    KeyNameIndex index(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i != leftOut) index.add(i);
    }
    std::vector<std::uint32_t> ordered;
    ordered.reserve(keys.size());
    std::vector<bool> placed(keys.size(), false);
    for (const WideStringView entry : stored) {
        // The first entry naming a key places it; later ones are repeats.
        const std::size_t found = index.find(entry);
        if (found == kNoPosition || placed[found]) continue;
        placed[found] = true;
        ordered.push_back(static_cast<std::uint32_t>(found));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i != leftOut && !placed[i]) ordered.push_back(static_cast<std::uint32_t>(i));
    }
    return ordered;
}

// The position in `keys` (ascending) of the key that `name` names: the key
// spelt as `name` itself, else the first that the registry would join with it.
std::size_t keyPositionOf(const KeyNameViews& keys, WideStringView name) {
    const auto exact = std::lower_bound(keys.begin(), keys.end(), name);
    if (exact != keys.end() && *exact == name) return static_cast<std::size_t>(exact - keys.begin());
    const auto found = std::find_if(keys.begin(), keys.end(), [&](WideStringView key) { return sameKeyName(key, name); });
    return found == keys.end() ? kNoPosition : static_cast<std::size_t>(found - keys.begin());
}

// The positions of the rebuilt list: the repaired list with the key `name`
// names at `index`, counted without itself (at the end when index is negative
// or past the end). Nothing when no key is named by `name`.
std::optional<std::vector<std::uint32_t>> rebuiltKeyPositions(const KeyNameViews& stored, const KeyNameViews& keys,
                                                              WideStringView name, std::int32_t index) {
    const std::size_t plugin = keyPositionOf(keys, name);
    if (plugin == kNoPosition) return std::nullopt;
    // Entries naming the plugin itself are not placed here: it goes at `index`.
    std::vector<std::uint32_t> rebuilt = orderedKeyPositions(stored, keys, plugin);
    const auto at = index >= 0 && static_cast<std::size_t>(index) < rebuilt.size() ? rebuilt.begin() + index
                                                                                   : rebuilt.end();
    rebuilt.insert(at, static_cast<std::uint32_t>(plugin));
    return rebuilt;
}

template <typename Names>
KeyNameViews viewsOf(const Names& names) {
    return KeyNameViews(names.begin(), names.end());
}

KeyNameViews namesAt(const KeyNameViews& keys, const std::vector<std::uint32_t>& positions) {
    KeyNameViews names;
    names.reserve(positions.size());
    for (const std::uint32_t position : positions) names.push_back(keys[position]);
    return names;
}

PluginSeq copiesOf(const KeyNameViews& names) { return PluginSeq(names.begin(), names.end()); }

}  // namespace

std::optional<WideString> storedKeySpelling(const PluginKeySet& keys, WideStringView name) {
    const auto exact = keys.find(WideString(name));
    if (exact != keys.end()) return *exact;
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const WideString& key) { return sameKeyName(key, name); });
    if (found == keys.end()) return std::nullopt;
    return *found;
}

std::optional<WideStringView> storedKeySpelling(const KeyNameViews& ascendingKeys, WideStringView name) {
    const std::size_t position = keyPositionOf(ascendingKeys, name);
    if (position == kNoPosition) return std::nullopt;
    return ascendingKeys[position];
}

PluginSeq repairOrderList(const PluginSeq& stored, const PluginKeySet& keys) {
    const KeyNameViews keyViews = viewsOf(keys);
    return copiesOf(namesAt(keyViews, orderedKeyPositions(viewsOf(stored), keyViews, kNoPosition)));
}

std::optional<PluginSeq> rebuildOrderList(const PluginSeq& stored, const PluginKeySet& keys, const WideString& name,
                                          std::int32_t index) {
    const KeyNameViews keyViews = viewsOf(keys);
    const auto positions = rebuiltKeyPositions(viewsOf(stored), keyViews, name, index);
    if (!positions) return std::nullopt;
    return copiesOf(namesAt(keyViews, *positions));
}

std::optional<WideString> rebuildOrderListBlock(const KeyNameViews& stored, const KeyNameViews& ascendingKeys,
                                                WideStringView name, std::int32_t index) {
    const auto positions = rebuiltKeyPositions(stored, ascendingKeys, name, index);
    if (!positions) return std::nullopt;
    return encodeNames(namesAt(ascendingKeys, *positions));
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
