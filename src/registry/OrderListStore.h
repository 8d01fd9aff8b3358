#pragma once
// Carrying the order list and the set of plugin key names between the registry
// and memory. Each operation opens the root key itself and closes it again.

#include <windows.h>

#include <vector>

#include "core/OrderRules.h"
#include "core/PluginCollections.h"
#include "core/Status.h"
#include "registry/StoredValue.h"

namespace plugreg {

class RegistryKey;

// Fills keys with the names of all subkeys of the root key, whatever they are
// called. False when the root key cannot be opened for reading.
bool collectPluginKeyNames(PluginKeySet& keys);
// The same below a root already open with the right to enumerate.
void collectPluginKeyNames(const RegistryKey& root, PluginKeySet& keys);

// What reading the order list found.
enum class OrderListState {
    Read,             // PluginsSeq was read and is valid
    RootUnavailable,  // the root key is missing or refused reading
    Absent,           // the root key has no PluginsSeq
    Unreadable,       // PluginsSeq exists but cannot be read or is malformed
};

// Fills seq with the stored order list, whatever its size; empty unless Read.
OrderListState loadPluginsSeq(PluginSeq& seq);

// Reads PluginsSeq of the open `root` (never RootUnavailable) into `buffer`:
// on Read, its first `units` code units are a valid block. One read when the
// list fits the first buffer; a longer one is read once more, in the size that
// the registry reported for it.
OrderListState readOrderListBlock(const RegistryKey& root, std::vector<CodeUnit>& buffer, DWORD& units);

// As loadPluginsSeq; true when the order list was read.
bool readPluginsSeq(PluginSeq& seq);

// The entries of a PluginsSeq value as stored; false, with seq empty, when
// it is not a valid order list (another type, malformed).
bool decodeStoredOrderList(const StoredValue& value, PluginSeq& seq);

// As decodeStoredOrderList, the entries as views into `value`.
bool storedOrderListEntries(const StoredValue& value, KeyNameViews& entries);

// Stores seq as PluginsSeq, creating the root key when it is missing. A failure
// leaves PluginsSeq as it was.
Status writePluginsSeq(const PluginSeq& seq);

}  // namespace plugreg
