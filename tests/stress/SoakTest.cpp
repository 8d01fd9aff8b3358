// One process making 20,000 calls of the six exports: the handles and the heap
// it uses must not grow from the first thousand calls to the last.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/HandleProbe.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/HeapProbe.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

class Soak : public RegistryTest {};

TEST_F(Soak, TwentyThousandCallsKeepHandlesAndHeapFlat) {
    constexpr int kCalls = 20000;
    const auto& exports = dll();
    std::vector<ULONG_PTR> handlesAt1000;
    std::size_t heapAt1000 = 0;
    PluginRegistry::OwnedPluginList list;
    for (int call = 0; call < kCalls; ++call) {
        const std::wstring path = L"C:\\soak\\p" + std::to_wstring(call % 23) + L".dll";
        const std::string narrow = "C:\\soak\\n" + std::to_string(call % 7) + ".dll";
        switch (call % 8) {
            case 0: exports.registPlugin(call % 5 - 1, path.c_str()); break;
            case 1: exports.getPlugins(list.get()); break;  // frees the last round's list
            case 2: exports.registPluginA(0, narrow.c_str()); break;
            case 3: exports.getPluginsCount(); break;
            case 4: exports.unRegistPlugin(path.c_str()); break;
            case 5: exports.getPlugins(list.get()); break;
            case 6: exports.unRegistPluginA(narrow.c_str()); break;
            default: exports.registPlugin(-1, path.c_str()); break;
        }
        if (call + 1 == 1000) {
            clearPluginList(list.get());
            handlesAt1000 = freeHandleValues();
            heapAt1000 = heapInUse();
        }
    }
    clearPluginList(list.get());
    const std::vector<ULONG_PTR> handlesAtEnd = freeHandleValues();
    const std::size_t heapAtEnd = heapInUse();
    std::printf("soak: next free handles %#lx..%#lx after 1000 calls, %#lx..%#lx after %d; "
                "heap in use %zu bytes, then %zu\n",
                static_cast<unsigned long>(handlesAt1000.front()), static_cast<unsigned long>(handlesAt1000.back()),
                static_cast<unsigned long>(handlesAtEnd.front()), static_cast<unsigned long>(handlesAtEnd.back()), kCalls,
                heapAt1000, heapAtEnd);
    RecordProperty("heap_at_1000", static_cast<int>(heapAt1000));
    RecordProperty("heap_at_end", static_cast<int>(heapAtEnd));
    EXPECT_EQ(handlesAtEnd, handlesAt1000);
    // The same plugins are registered at both points; allow for the heaps' own bookkeeping.
    EXPECT_LE(heapAtEnd, heapAt1000 + 16 * 1024);
}

}  // namespace
