#pragma once
// A plugin key's PluginPath and the order list as stored, judged by the
// library's own validation.

#include <windows.h>

#include <optional>
#include <vector>

#include "core/PluginCollections.h"
#include "core/Status.h"
#include "core/WideString.h"
#include "registry/StoredValue.h"

namespace plugreg::tool {

// What a plugin key's PluginPath holds, as the listing would judge it.
struct StoredPluginPath {
    enum class Outcome {
        Usable,      // a text the listing takes
        Missing,     // no PluginPath value
        Unreadable,  // reading it failed: see status
        WrongType,   // neither REG_SZ nor REG_EXPAND_SZ
        Malformed,   // an odd number of bytes, or not ended by a NUL
        Empty,       // an empty text
    };
    Outcome outcome = Outcome::Missing;
    Status status = kStatusSuccess;
    DWORD type = REG_NONE;
    DWORD byteLength = 0;
    WideString text;  // the code units before the first NUL, when Usable
    bool cut = false; // a NUL inside the data ended the text early
};

StoredPluginPath readStoredPluginPath(HKEY plugin);

// What the root's PluginsSeq holds, as the library would judge it.
struct StoredOrderListValue {
    enum class Outcome {
        Valid,       // a list the library reads: see entries
        Missing,     // no PluginsSeq value
        Unreadable,  // reading it failed: see status
        WrongType,   // not REG_MULTI_SZ: see type
        Malformed,   // empty, of an odd length, or not ended by two NULs
    };
    Outcome outcome = Outcome::Missing;
    Status status = kStatusSuccess;
    DWORD type = REG_NONE;
    PluginSeq entries;  // when Valid
};

StoredOrderListValue readStoredOrderListValue(HKEY root);

}  // namespace plugreg::tool
