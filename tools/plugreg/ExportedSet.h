#pragma once
// The current user's plugins as the export file holds them: every plugin key
// with its name, stored path and type, in the listing's order, then the keys
// the order list lacks. What no file can hold is named, with the reason.

#include <string>
#include <vector>

#include "PluginFile.h"
#include "StoredValue.h"
#include "core/WideString.h"

namespace plugreg::tool {

struct ExportedSet {
    std::vector<PluginFileEntry> entries;
    // Warnings for standard error, without the "plugreg: ": subkeys that are
    // no plugin keys, plugin keys that no file can hold, keys whose name
    // differs from their path's.
    std::vector<std::wstring> notPlugins;
    std::vector<std::wstring> leftOut;
    std::vector<std::wstring> renamed;
};

// Reads the tree without taking the lock: the caller holds it.
ExportedSet exportCurrentSet();

// Why the plugin key `name`, whose PluginPath is `path`, cannot be written to
// an export file, as the end of a sentence; empty when it can. Import takes
// exactly what this lets through, and --replace keeps the keys it stops.
std::wstring whyFileCannotHold(const WideString& name, const StoredPluginPath& path);

}  // namespace plugreg::tool
