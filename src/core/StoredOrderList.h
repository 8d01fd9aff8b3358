#pragma once
// The stored form of the order list (a REG_MULTI_SZ block): every name followed
// by one NUL, then one more NUL; an empty list is a single NUL.

#include <cstddef>

#include "NulScan.h"
#include "PluginCollections.h"
#include "WideString.h"

namespace plugreg {

// The block for `names` (strings or views): T + 1 code units, T being the sum
// of (length + 1). An empty entry is copied as it is and so ends the list
// where it stands.
template <typename Names>
WideString encodeNames(const Names& names) {
    std::size_t total = 1;
    for (const auto& name : names) total += name.size() + 1;
    WideString block;
    block.reserve(total);
    for (const auto& name : names) {
        block += name;
        block += u'\0';
    }
    block += u'\0';
    return block;
}

inline WideString encodeOrderList(const PluginSeq& seq) { return encodeNames(seq); }

// Bytes of a block of NUL-terminated strings, up to and including its first
// empty string. block must contain an empty string.
std::size_t measureStringBlock(const CodeUnit* block) noexcept;

// The names of a validated block, read up to its first empty string; never
// reads past data.size().
PluginSeq decodeOrderList(WideStringView data);

// Hands each name of a validated block to visit(WideStringView name, bool
// terminated), in order, without copying: up to its first empty string and
// never past data.size(). `terminated` tells that a NUL follows the name
// inside data, so that name.data() may be passed on as a C string.
template <typename Visit>
void forEachOrderListEntry(WideStringView data, Visit&& visit) {
    const CodeUnit* name = data.data();
    const CodeUnit* const end = name + data.size();
    while (name != end && *name != u'\0') {
        const CodeUnit* const nul = findNulUnit(name, end);
        const bool terminated = nul != end;
        visit(WideStringView(name, static_cast<std::size_t>(nul - name)), terminated);
        if (!terminated) return;
        name = nul + 1;
    }
}

}  // namespace plugreg
