#include "StoredOrderList.h"

namespace plugreg {

WideString encodeOrderList(const PluginSeq& seq) {
    std::size_t total = 1;
    for (const WideString& name : seq) total += name.size() + 1;

    WideString block;
    block.reserve(total);
    for (const WideString& name : seq) {
        block += name;
        block += u'\0';
    }
    block += u'\0';
    return block;
}

std::size_t measureStringBlock(const CodeUnit* block) noexcept {
    std::size_t bytes = 0;
    for (;;) {
        std::size_t length = 0;
        while (block[length] != u'\0') ++length;
        bytes += (length + 1) * sizeof(CodeUnit);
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
