#include "ListPositions.h"

#include <unordered_set>

#include "PluginTree.h"
#include "api/Listing.h"
#include "core/KeyNameCase.h"
#include "core/OrderRules.h"
#include "core/StoredOrderList.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"

namespace plugreg::tool {

std::int32_t orderIndexForListLine(const PluginSeq& stored, const PluginKeySet& keys, const ShowsLine& listed,
                                   const WideString& name, std::int32_t line) {
    if (line < 0) return -1;
    // Line 0: just before the first entry that lists something. Line N: just
    // after the one that shows line N - 1, so that the entries listing
    // nothing between two lines stay where they are.
    std::int32_t index = 0;
    std::int32_t shown = 0;
    for (const WideString& entry : repairOrderList(stored, keys)) {
        if (sameKeyName(entry, name)) continue;
        if (listed(entry)) {
            if (line == 0) return index;
            if (++shown == line) return index + 1;
        }
        ++index;
    }
    return -1;
}

std::int32_t orderIndexForListLine(const PluginSeq& stored, const PluginKeySet& keys, const PluginPathMap& paths,
                                   const WideString& name, std::int32_t line) {
    const ShowsLine listed = [&](const WideString& entry) {
        const auto path = paths.find(entry);
        return path != paths.end() && !path->second.empty();
    };
    return orderIndexForListLine(stored, keys, listed, name, line);
}

namespace {

// What an entry of the stored order list counts for a registration's index:
// the rebuild drops an entry that names no key, and keeps one entry per key.
enum class EntryRole { NamesNoKey, NamesAKey, ShowsALine, Unknown };

EntryRole roleOf(const RegistryKey& root, WideStringView entry, bool terminated) {
    if (orderListEntryListed(root, entry, terminated)) return EntryRole::ShowsALine;
    if (!terminated || !couldNameSubKey(entry)) return EntryRole::NamesNoKey;
    // Its path lists nothing: whether the key is there at all, asked with no
    // right beyond the view, so that a key refusing reading still counts.
    RegistryKey key;
    const Status opened = key.openItself(root.handle(), WideString(entry).c_str(), KEY_WOW64_64KEY);
    if (opened == ERROR_FILE_NOT_FOUND) return EntryRole::NamesNoKey;
    return opened == ERROR_SUCCESS || opened == ERROR_ACCESS_DENIED ? EntryRole::NamesAKey : EntryRole::Unknown;
}

// The index for line `line` from the stored order list alone, as the
// repaired list would give it: nothing when the line lies past the entries
// that the list names (the keys it does not name come next) or an entry's
// role could not be learnt.
std::optional<std::int32_t> indexWithinOrderList(const RegistryKey& root, WideStringView block, const WideString& name,
                                                 std::int32_t line) {
    std::unordered_set<WideString, KeyNameHash, KeyNameEqual> seen;
    std::optional<std::int32_t> found;
    bool unknown = false;
    std::int32_t index = 0;
    std::int32_t shown = 0;
    forEachOrderListEntry(block, [&](WideStringView entry, bool terminated) {
        if (found || unknown || sameKeyName(entry, name)) return;
        // A later entry naming the same key is a repeat, which the rebuild drops.
        if (!seen.emplace(entry).second) return;
        switch (roleOf(root, entry, terminated)) {
            case EntryRole::Unknown: unknown = true; return;
            case EntryRole::NamesNoKey: return;
            case EntryRole::ShowsALine:
                if (line == 0) {
                    found = index;
                    return;
                }
                if (++shown == line) {
                    found = index + 1;
                    return;
                }
                break;
            case EntryRole::NamesAKey: break;
        }
        ++index;
    });
    return unknown ? std::nullopt : found;
}

}  // namespace

ListLinePlacement placementForListLine(const WideString& name, std::int32_t line) {
    if (line < 0) return {};
    RegistryKey root;
    if (root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) != ERROR_SUCCESS) return {};
    std::vector<CodeUnit> block;
    DWORD units = 0;
    const bool read = readOrderListBlock(root, block, units) == OrderListState::Read;
    if (read) {
        if (const auto index = indexWithinOrderList(root, WideStringView(block.data(), units), name, line)) {
            return {*index, true};
        }
    }
    // Past what the order list names: the keys it does not name come next, in
    // ascending order, so every key is needed. The list as read above serves.
    PluginKeySet keys;
    collectPluginKeyNames(root, keys);
    const PluginSeq stored = read ? decodeOrderList(WideStringView(block.data(), units)) : PluginSeq{};
    if (!storedKeySpelling(keys, name)) keys.insert(name);
    // Each entry's path is read only when the walk comes to it, with the
    // listing's own rule.
    const ShowsLine listed = [&](const WideString& entry) { return orderListEntryListed(root, entry, true); };
    return {orderIndexForListLine(stored, keys, listed, name, line), false};
}

}  // namespace plugreg::tool
