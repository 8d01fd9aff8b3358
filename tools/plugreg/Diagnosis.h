#pragma once
// A read-only look at the whole tree under the root key that says why a
// plugin does not show up in the list. It judges with the library's own rules.

#include <string>
#include <vector>

namespace plugreg::tool {

struct Finding {
    std::string code;      // a stable name for scripts, such as "unlisted-key"
    std::wstring subject;  // the key or order-list entry concerned
    std::wstring message;  // what is wrong, as a sentence
};

struct Diagnosis {
    bool rootPresent = false;
    std::size_t pluginKeys = 0;
    std::size_t listedPaths = 0;
    std::vector<Finding> findings;
};

Diagnosis diagnosePluginTree();

// Whether `plugreg repair` (or a registration) mends what the finding names:
// the findings about the order list and the keys it lacks.
bool repairMends(const Finding& finding);

}  // namespace plugreg::tool
