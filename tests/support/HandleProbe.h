#pragma once
// Wine reports no handle count (GetProcessHandleCount gives 0), so a leak is
// seen in the handle table itself: the values that the next fresh handles
// take. Wine hands out the lowest free slots, so a handle leaked into any slot
// among the next `depth` free ones changes the set, also one above a slot that
// was freed again.

#include <windows.h>

#include <cstddef>
#include <vector>

namespace testreg {

// The values of the next `depth` fresh handles, in the order they were given.
inline std::vector<ULONG_PTR> freeHandleValues(std::size_t depth = 256) {
    std::vector<HANDLE> events;
    std::vector<ULONG_PTR> values;
    for (std::size_t i = 0; i < depth; ++i) {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        events.push_back(event);
        values.push_back(reinterpret_cast<ULONG_PTR>(event));
    }
    for (HANDLE event : events) CloseHandle(event);
    return values;
}

}  // namespace testreg
