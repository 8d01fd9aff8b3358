#pragma once
// The stored form of the order list (a REG_MULTI_SZ block): every name followed
// by one NUL, then one more NUL; an empty list is a single NUL.

#include <cstddef>

#include "PluginCollections.h"
#include "WideString.h"

namespace plugreg {

// The block for seq: T + 1 code units, T being the sum of (length + 1).
// An empty entry is copied as it is and so ends the list where it stands.
WideString encodeOrderList(const PluginSeq& seq);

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
    std::size_t position = 0;
    while (position < data.size() && data[position] != u'\0') {
        std::size_t end = data.find(u'\0', position);
        const bool terminated = end != WideStringView::npos;
        if (!terminated) end = data.size();
        visit(data.substr(position, end - position), terminated);
        position = end + 1;
    }
}

}  // namespace plugreg
