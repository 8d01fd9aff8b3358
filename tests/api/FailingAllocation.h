#pragma once
// Memory that runs out on demand, for the exports' own code linked into a test
// program (never the DLL): while armed, the allocation after a given number of
// successful ones fails. Both kinds the exports use count: operator new, which
// then throws std::bad_alloc, and HeapAlloc called from this program, which
// then returns null.

#include <cstddef>

namespace testreg {

// The next `successes` allocations succeed, the one after fails; later ones
// succeed again.
void failAllocationAfter(std::size_t successes);

struct AllocationFailureReport {
    bool failed = false;                  // the armed failure happened
    std::size_t heapBlocksBeforeIt = 0;   // HeapAlloc calls that succeeded before it
    bool failedInHeapAlloc = false;       // it was a HeapAlloc
};

// Disarms, and tells what happened since failAllocationAfter.
AllocationFailureReport disarmAllocationFailure();

}  // namespace testreg
