#pragma once
// The bytes a process holds on its heaps, for leaks that hold memory rather
// than handles.

#include <windows.h>

#include <cstddef>
#include <vector>

namespace testreg {

// Bytes in busy blocks of every heap of the process.
inline std::size_t heapInUse() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    std::size_t busy = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return busy;
}

}  // namespace testreg
