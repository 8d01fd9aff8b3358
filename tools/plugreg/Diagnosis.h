#pragma once
// A read-only look at the whole tree under the root key, and at the plugin
// files it names, that says why a plugin does not show up in the list or will
// not load. It judges with the library's own rules.

#include <cstdint>
#include <string>
#include <vector>

#include "Finding.h"
#include "core/PeImage.h"
#include "core/WideString.h"

namespace plugreg::tool {

// One plugin key as check saw it.
struct PluginRecord {
    WideString name;
    std::wstring storedPath;  // PluginPath as stored, when it can be read as text
    std::wstring type;        // REG_SZ or REG_EXPAND_SZ, or the type it has instead
    std::wstring expandedPath;
    std::wstring image;       // what its file is, such as "x86 DLL"; empty when not examined
    std::vector<std::size_t> positions;  // where the listing shows it (more than once for a repeated entry)
};

struct Diagnosis {
    bool rootPresent = false;
    std::size_t pluginKeys = 0;
    std::size_t listedPaths = 0;
    std::vector<Finding> findings;
    std::vector<PluginRecord> plugins;  // in code-unit order of their names
};

// The plugin files are judged for a host of `hostMachine` (x86 or x64).
Diagnosis diagnosePluginTree(std::uint16_t hostMachine = kMachineX86);

// Whether `plugreg repair` (or a registration) mends what the finding names:
// the findings about the order list and the keys it lacks.
bool repairMends(const Finding& finding);

}  // namespace plugreg::tool
