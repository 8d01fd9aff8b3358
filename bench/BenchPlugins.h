#pragma once
// The plugin list the benchmarks measure against: `n` plugins, each a key
// with its path, named by the order list in that order.

#include <string>
#include <vector>

#include "support/RawRegistry.h"

namespace bench {

inline std::vector<std::wstring> registerPlugins(int n) {
    testreg::deleteTree(L"Software\\Quillmarsh");
    std::vector<std::wstring> names;
    for (int i = 0; i < n; ++i) {
        const std::wstring file = L"bench-plugin-" + std::to_wstring(100000 + i) + L".dll";
        names.push_back(L"plugin." + file);
        testreg::addPluginKey(names.back(), L"C:\\Bench\\Plugins\\" + file);
    }
    testreg::writeOrder(names);
    return names;
}

}  // namespace bench
