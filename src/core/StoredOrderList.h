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

}  // namespace plugreg
