#include "FailingAllocation.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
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

// Points this program's own import of kernel32's HeapAlloc at
// heapAllocThatMayFail; calls from other modules are not affected.
void redirectHeapAllocImport() {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), "kernel32.dll") != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "HeapAlloc") != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            realHeapAlloc = reinterpret_cast<HeapAllocFunction>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&heapAllocThatMayFail);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return;
        }
    }
    std::abort();  // the program imports no HeapAlloc: the tests would prove nothing
}

}  // namespace

void failAllocationAfter(std::size_t successes) {
    if (realHeapAlloc == nullptr) redirectHeapAllocImport();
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
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
