#pragma once
// Wine reports no handle count (GetProcessHandleCount gives 0); a leaked
// handle shows instead in the value of the next fresh one.

#include <windows.h>

namespace testreg {

inline ULONG_PTR nextHandleValue() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const auto value = reinterpret_cast<ULONG_PTR>(event);
    CloseHandle(event);
    return value;
}

}  // namespace testreg
