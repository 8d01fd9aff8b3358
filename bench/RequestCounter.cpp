/*
 * Redirects a module's calls by overwriting slots of its import table. forEachImport does the walk
 * for both uses: countRequestsOf puts machine-code stubs from makeStub in front of registry and
 * lock functions, while trackHeapOf puts in wrappers that keep running heap totals. Each is meant
 * to go over a module once, since a second pass could take a replacement for the real function.
 * After that a caller resets, runs the work and reads the figures, which all redirected modules
 * share.
 */
#include "RequestCounter.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

namespace {

enum Kind { kRegistry = 0, kLock = 1 };
// Indexed by Kind. The stubs hold the addresses of these elements in their code, so the array has
// to stay in static storage.
volatile LONG counts[2] = {0, 0};

// Matched by name alone, so a CloseHandle counts as a lock request whatever kind of handle it
// closes.
const char* const kLockFunctions[] = {
    "CreateMutexExW", "CreateMutexW",      "OpenMutexW",  "WaitForSingleObject", "WaitForMultipleObjects",
    "ReleaseMutex",   "CloseHandle",       "DuplicateHandle", "OpenProcessToken", "GetTokenInformation",
    "GetSecurityInfo",
};

bool isLockFunction(const char* name) {
    for (const char* lock : kLockFunctions) {
        if (std::strcmp(lock, name) == 0) return true;
    }
    return false;
}

bool isRegistryFunction(const char* name) {
    // NtDeleteKey matches through its prefix and the "Key" inside it; NtClose does not.
    return std::strncmp(name, "Reg", 3) == 0 || (std::strncmp(name, "Nt", 2) == 0 && std::strstr(name, "Key"));
}

// One stub: lock inc dword [counter]; jmp dword [real]. Kept for the process.
struct Stub {
    // The instructions fill 20 of these bytes; the jump reads its target from the field that
    // follows.
    BYTE code[24];
    void* real;
    volatile LONG calls;
    // Only the pointer is kept, so the text must live as long as the stub: a string literal, or a
    // name inside the image of a module that stays loaded.
    const char* name;
};

// Never moved or freed, because import slots and the code itself point into it.
Stub* stubBlock = nullptr;
std::size_t stubsUsed = 0;
constexpr std::size_t kMaxStubs = 256;

// Returns the address to call in place of the real function. The stub changes no register and
// leaves the stack alone, so the real function sees the caller's arguments and returns straight to
// the caller, whatever its signature.
void* makeStub(void* real, Kind kind, const char* name) {
#if defined(__i386__) || defined(_M_IX86)
    if (stubBlock == nullptr) {
        // Writable as well as executable, since each stub's own counter lies beside its code and
        // changes with every call.
        stubBlock = static_cast<Stub*>(
            VirtualAlloc(nullptr, sizeof(Stub) * kMaxStubs, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    }
    // Without room for a stub the real function is handed back: the call still works but is not
    // counted.
    if (stubBlock == nullptr || stubsUsed == kMaxStubs) return real;
    Stub& stub = stubBlock[stubsUsed++];
    stub.real = real;
    stub.calls = 0;
    stub.name = name;
    const DWORD counter = reinterpret_cast<DWORD>(&counts[kind]);
    const DWORD calls = reinterpret_cast<DWORD>(&stub.calls);
    const DWORD slot = reinterpret_cast<DWORD>(&stub.real);
    BYTE* code = stub.code;
    code[0] = 0xF0;  // lock inc dword ptr [counter]
    code[1] = 0xFF;
    code[2] = 0x05;
    std::memcpy(code + 3, &counter, 4);
    code[7] = 0xF0;  // lock inc dword ptr [calls]
    code[8] = 0xFF;
    code[9] = 0x05;
    std::memcpy(code + 10, &calls, 4);
    code[14] = 0xFF;  // jmp dword ptr [slot]
    code[15] = 0x25;
    std::memcpy(code + 16, &slot, 4);
    FlushInstructionCache(GetCurrentProcess(), code, sizeof stub.code);
    return code;
#else
    (void)kind;
    (void)name;
    return real;
#endif
}

using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE, LPCSTR);
GetProcAddressFunction realGetProcAddress = nullptr;

// Stands in for GetProcAddress in a counted module, so that functions looked up at run time are
// counted like imported ones. Each successful lookup of a counted name uses up a new stub, even
// for a name seen before.
FARPROC WINAPI countingGetProcAddress(HMODULE module, LPCSTR name) {
    FARPROC found = realGetProcAddress(module, name);
    // A value up to 0xFFFF is an ordinal, not a pointer to text, and must not reach the string
    // comparisons.
    if (found == nullptr || reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF) return found;
    if (isRegistryFunction(name)) {
        return reinterpret_cast<FARPROC>(makeStub(reinterpret_cast<void*>(found), kRegistry, "GetProcAddress'ed"));
    }
    if (isLockFunction(name)) return reinterpret_cast<FARPROC>(makeStub(reinterpret_cast<void*>(found), kLock, "GetProcAddress'ed"));
    return found;
}

// Calls replace(name, real) for each import of `module` by name; a non-null
// result goes into the slot.
template <typename Replace>
void forEachImport(HMODULE module, Replace&& replace) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        // The loader has overwritten FirstThunk with addresses, so the names come from the
        // parallel OriginalFirstThunk array; both advance together to keep name and slot paired.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            void* replacement = replace(reinterpret_cast<const char*>(byName->Name),
                                        reinterpret_cast<void*>(slots->u1.Function));
            if (replacement == nullptr) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            // The old protection is put back; the call needs somewhere to store the previous one,
            // so the same variable serves.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
        }
    }
}

// The heap a module holds.
long long liveBytes = 0;
long long peakBytes = 0;
long long allocations = 0;

// Sizes are what the heap reports for the block, not what was asked for, so that shrank later
// takes off the same amount.
void grew(std::size_t bytes) {
    liveBytes += static_cast<long long>(bytes);
    ++allocations;
    if (liveBytes > peakBytes) peakBytes = liveBytes;
}
void shrank(std::size_t bytes) { liveBytes -= static_cast<long long>(bytes); }

void* __cdecl trackedMalloc(std::size_t bytes) {
    void* block = std::malloc(bytes);
    if (block != nullptr) grew(_msize(block));
    return block;
}
void* __cdecl trackedCalloc(std::size_t count, std::size_t bytes) {
    void* block = std::calloc(count, bytes);
    if (block != nullptr) grew(_msize(block));
    return block;
}
// The old size is read first, as the block may be gone afterwards. On a null result the totals
// stay as they were. Taking off the old size before adding the new one keeps the two from adding
// up in the peak: growing a lone block from 100 to 150 bytes peaks at 150, not 250.
void* __cdecl trackedRealloc(void* old, std::size_t bytes) {
    const std::size_t before = old != nullptr ? _msize(old) : 0;
    void* block = std::realloc(old, bytes);
    if (block == nullptr) return nullptr;
    shrank(before);
    grew(_msize(block));
    return block;
}
void __cdecl trackedFree(void* block) {
    // Measured before the free, while the block still has a size.
    if (block != nullptr) shrank(_msize(block));
    std::free(block);
}

using HeapAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapFreeFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
HeapAllocFunction realHeapAlloc = nullptr;
HeapFreeFunction realHeapFree = nullptr;

LPVOID WINAPI trackedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    LPVOID block = realHeapAlloc(heap, flags, bytes);
    if (block != nullptr) grew(HeapSize(heap, 0, block));
    return block;
}
BOOL WINAPI trackedHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    if (block != nullptr) shrank(HeapSize(heap, 0, block));
    return realHeapFree(heap, flags, block);
}

}  // namespace

bool canCountRequests() {
#if defined(__i386__) || defined(_M_IX86)
    return true;
#else
    return false;
#endif
}

void countRequestsOf(HMODULE module) {
    if (!canCountRequests()) return;
    forEachImport(module, [](const char* name, void* real) -> void* {
        if (std::strcmp(name, "GetProcAddress") == 0) {
            // Saved before the slot changes, because the replacement calls through this pointer
            // from its first use.
            realGetProcAddress = reinterpret_cast<GetProcAddressFunction>(real);
            return reinterpret_cast<void*>(&countingGetProcAddress);
        }
        if (isRegistryFunction(name)) return makeStub(real, kRegistry, name);
        if (isLockFunction(name)) return makeStub(real, kLock, name);
        return nullptr;
    });
}

RequestCounts requestsSinceReset() { return RequestCounts{counts[kRegistry], counts[kLock]}; }

void resetRequestCounts() {
    counts[kRegistry] = 0;
    counts[kLock] = 0;
    // The per-stub counters restart with the totals, so both cover the same calls.
    for (std::size_t i = 0; i < stubsUsed; ++i) stubBlock[i].calls = 0;
}

// Lists stubs, not distinct names: a function imported by two counted modules can appear twice,
// and run-time lookups all share one label.
std::string requestsByFunction() {
    std::string text;
    for (std::size_t i = 0; i < stubsUsed; ++i) {
        if (stubBlock[i].calls == 0) continue;
        if (!text.empty()) text += ' ';
        text += std::string(stubBlock[i].name) + "=" + std::to_string(stubBlock[i].calls);
    }
    return text;
}

// Works on every architecture, as the replacements are ordinary functions. The malloc family
// forwards to this program's own C runtime, so the module has to use the same one.
void trackHeapOf(HMODULE module) {
    forEachImport(module, [](const char* name, void* real) -> void* {
        if (std::strcmp(name, "malloc") == 0) return reinterpret_cast<void*>(&trackedMalloc);
        if (std::strcmp(name, "calloc") == 0) return reinterpret_cast<void*>(&trackedCalloc);
        if (std::strcmp(name, "realloc") == 0) return reinterpret_cast<void*>(&trackedRealloc);
        if (std::strcmp(name, "free") == 0) return reinterpret_cast<void*>(&trackedFree);
        if (std::strcmp(name, "HeapAlloc") == 0) {
            realHeapAlloc = reinterpret_cast<HeapAllocFunction>(real);
            return reinterpret_cast<void*>(&trackedHeapAlloc);
        }
        if (std::strcmp(name, "HeapFree") == 0) {
            realHeapFree = reinterpret_cast<HeapFreeFunction>(real);
            return reinterpret_cast<void*>(&trackedHeapFree);
        }
        return nullptr;
    });
}

HeapFigures heapSinceReset() { return HeapFigures{liveBytes, peakBytes, allocations}; }

// Live bytes restart at zero, not at what is held now. Freeing a 64-byte block from before the
// reset therefore takes the figure to -64, and the peak measures growth since the reset.
void resetHeapPeak() {
    liveBytes = 0;
    peakBytes = 0;
    allocations = 0;
}

}  // namespace bench
