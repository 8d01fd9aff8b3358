#pragma once
// Reading what getPlugins put into a caller's list, checking the list's shape
// on the way: links both ways, count, element lengths without a NUL, and node
// storage from the process's default heap.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginRegistry.h"
#include "PluginRegistryDll.h"

namespace testreg {

inline std::vector<std::wstring> elementsOf(const PluginList& list) {
    std::vector<std::wstring> elements;
    const PluginListNode* sentinel = list.sentinel;
    const PluginListNode* previous = sentinel;
    for (const PluginListNode* node = sentinel->next; node != sentinel; node = node->next) {
        EXPECT_EQ(node->prev, previous);
        EXPECT_EQ(node->units[node->length], L'\0');
        EXPECT_EQ(std::wstring(node->units).size(), node->length) << "a NUL inside an element";
        EXPECT_EQ(HeapSize(GetProcessHeap(), 0, node), sizeof(PluginListNode));
        EXPECT_EQ(HeapSize(GetProcessHeap(), 0, node->units), (node->length + 1) * sizeof(wchar_t));
        elements.emplace_back(node->units, node->length);
        previous = node;
    }
    EXPECT_EQ(sentinel->prev, previous);
    EXPECT_EQ(list.count, elements.size());
    return elements;
}

// getPlugins into a fresh list; the result and the elements.
struct Listing {
    int result;
    std::vector<std::wstring> paths;
};

inline Listing listPlugins() {
    PluginRegistry::OwnedPluginList list;
    const int result = dll().getPlugins(list.get());
    return Listing{result, elementsOf(*list.get())};
}

}  // namespace testreg
