/*
 * Moves the order list and the plugin key names between HKEY_CURRENT_USER and memory. List reads
 * meet in readOrderListBlock, which takes its first request size from the process-wide record and
 * leaves the splitting into entries to its caller. A value that is already in memory goes through
 * storedOrderListEntries instead, which validates type and bytes before it looks at an entry. A
 * write replaces the list as a whole.
 */
#include "OrderListStore.h"

#include <vector>

#include "GrowingRead.h"
#include "OrderListSize.h"
#include "RegistryKey.h"
#include "RegistryLayout.h"
#include "core/StoredOrderList.h"
#include "core/ValueValidation.h"

namespace plugreg {

// True says only that the root key could be opened; an enumeration that broke off still counts as
// true.
bool collectPluginKeyNames(PluginKeySet& keys) {
    keys.clear();
    RegistryKey root;
    if (root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) != ERROR_SUCCESS) return false;
    collectPluginKeyNames(root, keys);
    return true;
}

void collectPluginKeyNames(const RegistryKey& root, PluginKeySet& keys) {
    keys.clear();
    // An enumeration that ends at an error keeps the names found before it.
    // The registry mostly enumerates in sorted order: a hint at the end makes
    // each such insertion constant time.
    (void)root.forEachSubKeyName([&keys](WideStringView name) { keys.emplace_hint(keys.end(), name); });
}

OrderListState loadPluginsSeq(PluginSeq& seq) {
    seq.clear();
    RegistryKey root;
    if (root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess) != ERROR_SUCCESS) {
        return OrderListState::RootUnavailable;
    }
    std::vector<CodeUnit> buffer;
    DWORD units = 0;
    const OrderListState state = readOrderListBlock(root, buffer, units);
    if (state == OrderListState::Read) seq = decodeOrderList(WideStringView(buffer.data(), units));
    return state;
}

OrderListState readOrderListBlock(const RegistryKey& root, std::vector<CodeUnit>& buffer, DWORD& units) {
    units = 0;
    const Status status = readGrowing(buffer, orderListFirstReadUnits(), units, [&](CodeUnit* data, DWORD& count, DWORD* required) {
        return root.queryPluginsSeq(data, count, required);
    });
    // Only a missing value is Absent. A wrong type, malformed data and a failed query all end as
    // Unreadable.
    if (status == ERROR_FILE_NOT_FOUND) return OrderListState::Absent;
    if (status != ERROR_SUCCESS) {
        units = 0;
        return OrderListState::Unreadable;
    }
    // Only a list that passed validation sets the next size: after 500 units, the next first read
    // asks for at least 564.
    noteOrderListUnits(units);
    return OrderListState::Read;
}

bool readPluginsSeq(PluginSeq& seq) { return loadPluginsSeq(seq) == OrderListState::Read; }

bool storedOrderListEntries(const StoredValue& value, KeyNameViews& entries) {
    entries.clear();
    std::uint32_t units = 0;
    if (validateOrderListValue(value.type, value.units.data(), value.byteLength, units) != kStatusSuccess) return false;
    forEachOrderListEntry(WideStringView(value.units.data(), units),
                          [&entries](WideStringView entry, bool) { entries.push_back(entry); });
    return true;
}

bool decodeStoredOrderList(const StoredValue& value, PluginSeq& seq) {
    KeyNameViews entries;
    const bool valid = storedOrderListEntries(value, entries);
    // An invalid value leaves entries empty, so this also clears what seq held before.
    seq.assign(entries.begin(), entries.end());
    return valid;
}

Status writePluginsSeq(const PluginSeq& seq) {
    // Encoding comes before the key is touched, so running out of memory here does not leave a
    // newly created root key behind.
    const WideString block = encodeOrderList(seq);
    RegistryKey root;
    const Status created = root.create(kPluginsRootPath);
    if (created != ERROR_SUCCESS) return created;
    return root.setPluginsSeq(block.c_str());
}

}  // namespace plugreg
