/*
 * Sizes a block of NUL-terminated strings and copies its names into a sequence.
 */
#include "StoredOrderList.h"

namespace plugreg {

std::size_t measureStringBlock(const CodeUnit* block) noexcept {
    std::size_t bytes = 0;
    for (;;) {
        std::size_t length = 0;
        while (block[length] != u'\0') ++length;
        bytes += (length + 1) * sizeof(CodeUnit);
        // The closing NUL is already counted: "a", NUL, NUL gives 4 + 2 = 6 bytes.
        if (length == 0) return bytes;
        block += length + 1;
    }
}

PluginSeq decodeOrderList(WideStringView data) {
    PluginSeq seq;
    forEachOrderListEntry(data, [&seq](WideStringView name, bool) { seq.emplace_back(name); });
    return seq;
}

}  // namespace plugreg
