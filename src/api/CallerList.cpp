/*
 * Copies a path into two heap blocks, units and node, and links them in only once both exist.
 */
#include "CallerList.h"

#include <cstring>
#include <new>

namespace plugreg {

namespace {

void* allocateFromProcessHeap(std::size_t bytes) {
    void* block = HeapAlloc(GetProcessHeap(), 0, bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void appendToCallerList(PluginList& list, WideStringView path) {
    // One more unit for the NUL: a 3-unit path takes 8 bytes.
    auto* units = static_cast<wchar_t*>(allocateFromProcessHeap((path.size() + 1) * sizeof(wchar_t)));
    std::memcpy(units, path.data(), path.size() * sizeof(wchar_t));
    units[path.size()] = L'\0';

    PluginListNode* node;
    try {
        node = static_cast<PluginListNode*>(allocateFromProcessHeap(sizeof(PluginListNode)));
    } catch (...) {
        // No node holds the units yet, so they would leak.
        HeapFree(GetProcessHeap(), 0, units);
        throw;
    }
    PluginListNode* sentinel = list.sentinel;
    node->units = units;
    node->length = static_cast<std::uint32_t>(path.size());
    node->next = sentinel;
    node->prev = sentinel->prev;
    // Must run before sentinel->prev changes; in an empty list it sets the sentinel's own next.
    sentinel->prev->next = node;
    sentinel->prev = node;
    ++list.count;
}

}  // namespace plugreg
