#include "OrderRules.h"

#include <algorithm>

namespace plugreg {

std::optional<PluginSeq> rebuildOrderList(const PluginSeq& stored, PluginKeySet keys,
                                          const WideString& name, std::int32_t index) {
    if (keys.erase(name) == 0) return std::nullopt;

    PluginSeq rebuilt;
    rebuilt.reserve(keys.size() + 1);
    for (const WideString& entry : stored) {
        // Taking the entry out of the set keeps only its first occurrence and
        // drops names without a key, `name` among them.
        auto found = keys.find(entry);
        if (found == keys.end()) continue;
        rebuilt.push_back(std::move(keys.extract(found).value()));
    }
    for (auto it = keys.begin(); it != keys.end();) {
        rebuilt.push_back(std::move(keys.extract(it++).value()));
    }

    const auto size = rebuilt.size();
    if (index >= 0 && static_cast<std::size_t>(index) < size) {
        rebuilt.insert(rebuilt.begin() + index, name);
    } else {
        rebuilt.push_back(name);
    }
    return rebuilt;
}

void dropFromOrderList(PluginSeq& seq, const WideString& name) {
    seq.erase(std::remove(seq.begin(), seq.end(), name), seq.end());
}

std::vector<WideString> assembleListing(const PluginSeq& order, const PluginPathMap& paths) {
    std::vector<WideString> listing;
    listing.reserve(order.size());
    for (const WideString& entry : order) {
        auto found = paths.find(entry);
        if (found == paths.end() || found->second.empty()) continue;
        listing.push_back(found->second);
    }
    return listing;
}

}  // namespace plugreg
