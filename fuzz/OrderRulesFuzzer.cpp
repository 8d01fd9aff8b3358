// Arbitrary bytes through the platform-free rules: as a stored order list
// through validation and decoding, then the rebuild with an arbitrary key-name
// set and index, the pruning, the listing, and encoding back. Invariants are
// checked here; a violation aborts, which the fuzzer reports.
//
// Input: [type: 1 byte][index: 4 bytes][split: 2 bytes][order-list bytes...]
// The bytes from `split` on (as UTF-16 units) also give the key names, one per
// NUL-separated run, and the first of them is the plugin being registered.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "core/PluginCollections.h"
#include "core/StoredOrderList.h"
#include "core/ValueValidation.h"

using namespace plugreg;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::vector<WideString> splitNames(const CodeUnit* units, std::size_t count) {
    std::vector<WideString> names;
    WideString current;
    for (std::size_t i = 0; i < count; ++i) {
        if (units[i] == u'\0') {
            if (!current.empty()) names.push_back(current);
            current.clear();
        } else {
            current += units[i];
        }
    }
    if (!current.empty()) names.push_back(current);
    return names;
}

// The key of `keys` that `entry` names, found by a plain walk.
const WideString* keyNamedBy(const PluginKeySet& keys, const WideString& entry) {
    for (const WideString& key : keys) {
        if (sameKeyName(key, entry)) return &key;
    }
    return nullptr;
}

// Every key exactly once in its stored spelling, nothing else; the names the
// stored list gives first, in their order, then the rest ascending.
void checkNamesEveryKeyOnceInStoredOrder(const PluginSeq& stored, const PluginKeySet& keys, const PluginSeq& ordered) {
    require(ordered.size() == keys.size());
    PluginKeySet seen;
    for (const WideString& entry : ordered) {
        require(keys.count(entry) == 1);
        require(seen.insert(entry).second);
    }
    PluginKeySet taken;
    std::size_t position = 0;
    for (const WideString& entry : stored) {
        const WideString* key = keyNamedBy(keys, entry);
        if (key == nullptr || !taken.insert(*key).second) continue;
        require(position < ordered.size() && ordered[position] == *key);
        ++position;
    }
    for (std::size_t i = position; i + 1 < ordered.size(); ++i) require(ordered[i] < ordered[i + 1]);
}

void checkRepair(const PluginSeq& stored, const PluginKeySet& keys) {
    const PluginSeq repaired = repairOrderList(stored, keys);
    checkNamesEveryKeyOnceInStoredOrder(stored, keys, repaired);
    require(repairOrderList(repaired, keys) == repaired);
}

void checkRebuild(const PluginSeq& stored, const PluginKeySet& keys, const WideString& name, std::int32_t index) {
    const std::optional<PluginSeq> rebuilt = rebuildOrderList(stored, keys, name, index);
    const WideString* spelling = keyNamedBy(keys, name);
    require(rebuilt.has_value() == (spelling != nullptr));
    if (!rebuilt) return;

    // Every key exactly once, nothing else.
    require(rebuilt->size() == keys.size());
    PluginKeySet seen;
    for (const WideString& entry : *rebuilt) {
        require(keys.count(entry) == 1);
        require(seen.insert(entry).second);
    }
    // The plugin at its place, counted without itself.
    const std::size_t others = keys.size() - 1;
    const std::size_t expectedAt = (index >= 0 && static_cast<std::size_t>(index) < others) ? index : others;
    require((*rebuilt)[expectedAt] == *spelling);

    // Without the plugin: the repair of the stored list without it.
    PluginSeq rest = *rebuilt;
    rest.erase(rest.begin() + expectedAt);
    PluginSeq storedWithoutPlugin;
    for (const WideString& entry : stored) {
        if (!sameKeyName(entry, name)) storedWithoutPlugin.push_back(entry);
    }
    PluginKeySet otherKeys = keys;
    otherKeys.erase(*spelling);
    checkNamesEveryKeyOnceInStoredOrder(storedWithoutPlugin, otherKeys, rest);

    // The stored form carries the list back unchanged.
    require(decodeOrderList(encodeOrderList(*rebuilt)) == *rebuilt);
}

void checkPrune(PluginSeq seq, const WideString& name) {
    PluginSeq expected;
    for (const WideString& entry : seq) {
        if (!sameKeyName(entry, name)) expected.push_back(entry);
    }
    dropFromOrderList(seq, name);
    require(seq == expected);
}

void checkListing(const PluginSeq& order, const PluginKeySet& keys) {
    PluginPathMap paths;
    std::size_t i = 0;
    for (const WideString& key : keys) paths[key] = (i++ % 3 == 0) ? WideString() : key + u".path";
    const std::vector<WideString> listing = assembleListing(order, paths);
    std::size_t expected = 0;
    for (const WideString& entry : order) {
        auto found = paths.find(entry);
        if (found != paths.end() && !found->second.empty()) {
            require(expected < listing.size() && listing[expected] == found->second);
            ++expected;
        }
    }
    require(expected == listing.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) return 0;
    const ValueType type = data[0] % 8;
    std::int32_t index;
    std::memcpy(&index, data + 1, sizeof index);
    std::uint16_t splitAt;
    std::memcpy(&splitAt, data + 5, sizeof splitAt);
    const std::uint8_t* body = data + 7;
    const std::size_t bodySize = size - 7;

    // As read from the registry: the bytes in a buffer of whole units, nothing after them.
    std::vector<CodeUnit> units((bodySize + 1) / 2);
    if (bodySize) std::memcpy(units.data(), body, bodySize);
    std::uint32_t validUnits = 0;
    const CodeUnit* raw = units.empty() ? nullptr : units.data();
    const Status orderStatus = validateOrderListValue(type, raw, static_cast<std::uint32_t>(bodySize), validUnits);
    PluginSeq stored;
    if (orderStatus == kStatusSuccess) {
        require(validUnits * 2 == bodySize);
        stored = decodeOrderList(WideStringView(units.data(), validUnits));
        for (const WideString& entry : stored) require(!entry.empty() && entry.find(u'\0') == WideString::npos);
        require(decodeOrderList(encodeOrderList(stored)) == stored);
        require(measureStringBlock(encodeOrderList(stored).c_str()) <= bodySize || stored.empty());
    } else {
        require(orderStatus == kStatusInvalidData && validUnits == 0);
    }
    std::uint32_t pathUnits = 0;
    const Status pathStatus = validatePluginPathValue(type, raw, static_cast<std::uint32_t>(bodySize), pathUnits);
    require(pathStatus == kStatusSuccess || pathStatus == kStatusInvalidData);
    if (pathStatus == kStatusSuccess) require(pathUnits * 2 == bodySize);

    const std::size_t split = units.empty() ? 0 : splitAt % units.size();
    const std::vector<WideString> names = splitNames(units.data() + split, units.size() - split);
    // As the registry holds them: no two names that differ only in case.
    PluginKeySet keys;
    for (const WideString& candidate : names) {
        if (keyNamedBy(keys, candidate) == nullptr) keys.insert(candidate);
    }
    const WideString name = names.empty() ? WideString(u"plugin.x") : names.front();
    if ((data[0] & 0x80) && keyNamedBy(keys, name) == nullptr) keys.insert(name);

    checkRebuild(stored, keys, name, index);
    checkRepair(stored, keys);
    checkPrune(stored, name);
    checkListing(stored, keys);
    return 0;
}
