#pragma once
// Counts the requests a module makes of the registry server: every call it
// makes through its imports of the registry functions (Reg*, and the Nt*
// entries it looks up with GetProcAddress) and of the functions behind the
// order-list lock (mutex, wait, release, close, token and owner reads). Under
// Wine each of these calls is one round trip to the server, and they are
// nearly all of an export's time. Counting is done by stubs placed in the
// module's import slots, so nothing of the module itself changes.

#include <windows.h>

#include <string>

namespace bench {

struct RequestCounts {
    long registry = 0;
    long lock = 0;
    long total() const { return registry + lock; }
};

// Whether this build can count (the stubs are 32-bit x86 code).
bool canCountRequests();

// Places the counting stubs in `module`'s import slots. Call before the
// module's first call, so that the entries it looks up once are counted too.
void countRequestsOf(HMODULE module);

// The counts since the last reset, of every counted module together.
RequestCounts requestsSinceReset();
void resetRequestCounts();

// The counted functions called since the reset, as "name=calls ...".
std::string requestsByFunction();

// The heap that `module` holds through its imports of malloc, calloc,
// realloc and free (the C++ runtime's new and delete too) and of HeapAlloc
// and HeapFree: bytes live now, and the most live since the last reset.
void trackHeapOf(HMODULE module);
struct HeapFigures {
    long long live = 0;
    long long peak = 0;
    long long blocks = 0;  // allocations since the reset
};
HeapFigures heapSinceReset();
void resetHeapPeak();

}  // namespace bench
