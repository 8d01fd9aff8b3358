#pragma once
// The ordered list of plugin paths.

#include <functional>
#include <vector>

#include "core/PluginCollections.h"
#include "core/Status.h"
#include "core/WideString.h"
#include "registry/RegistryKey.h"

namespace plugreg {

// The expanded path of each of the plugin keys `names` below `root` that a
// listing shows: keys that cannot be opened or read, empty paths and paths that
// cannot be expanded whole are left out. Each key is opened itself, so a
// registry link (no plugin) is left out too.
PluginPathMap listablePluginPaths(const RegistryKey& root, const std::vector<WideString>& names);

// Whether a key below the root could have the name `entry`: no key's name is
// empty, holds a backslash (opening it would reach a key further down, or the
// root itself) or is longer than the registry's longest. Such an entry names nothing.
bool couldNameSubKey(WideStringView entry) noexcept;

// Whether the order-list entry `entry`, in place in its block (`terminated`:
// a NUL follows it there), yields a path in the listing of `root`.
bool orderListEntryListed(const RegistryKey& root, WideStringView entry, bool terminated);

// Receives the listing's paths one by one, in the order list's order.
using ListedPathSink = std::function<void(WideStringView path)>;

// Hands `append` the expanded path of each order-list entry, in its order and
// as often as it stands there: the entry is opened by name as the registry
// matches names (any letter case) and yields what listablePluginPaths would
// give for that key; an entry that names no key, an absent or unreadable
// order list, yield nothing. The status of opening the root key for reading.
Status listPluginPaths(const ListedPathSink& append);

}  // namespace plugreg
