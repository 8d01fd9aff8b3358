/*
 * Makes one chosen allocation of this program fail, whether it comes through operator new or
 * HeapAlloc. Both routes ask the same function, which counts down a shared counter and fails once
 * when it has reached zero. What happened gathers in a shared report, returned on disarming.
 * Arming first puts the HeapAlloc redirection in place, once per process, then resets counter and
 * report.
 */
#include "FailingAllocation.h"

#include "support/ImportRedirection.h"

#include <windows.h>

#include <cstdlib>
#include <new>

namespace testreg {

namespace {

bool armed = false;
std::size_t remaining = 0;
AllocationFailureReport report;

// Whether this allocation is the one to fail.
bool failNow() {
    if (!armed || report.failed) return false;
    if (remaining > 0) {
        --remaining;
        return false;
    }
    // With two successes asked for, the counter goes 2, 1, 0 and the third call arrives here. The
    // flag then lets later allocations through.
    report.failed = true;
    return true;
}

using HeapAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
HeapAllocFunction realHeapAlloc = nullptr;

LPVOID WINAPI heapAllocThatMayFail(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (failNow()) {
        report.failedInHeapAlloc = true;
        return nullptr;
    }
    LPVOID block = realHeapAlloc(heap, flags, bytes);
    if (armed && !report.failed && block != nullptr) ++report.heapBlocksBeforeIt;
    return block;
}

}  // namespace

void failAllocationAfter(std::size_t successes) {
    if (realHeapAlloc == nullptr) {
        realHeapAlloc = reinterpret_cast<HeapAllocFunction>(
            redirectImport("kernel32.dll", "HeapAlloc", reinterpret_cast<const void*>(&heapAllocThatMayFail)));
    }
    report = AllocationFailureReport{};
    remaining = successes;
    armed = true;
}

AllocationFailureReport disarmAllocationFailure() {
    armed = false;
    return report;
}

}  // namespace testreg

void* operator new(std::size_t bytes) {
    if (testreg::failNow()) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
