#pragma once
// One read loop for values of any size: read into a buffer of the first size;
// while the platform answers ERROR_MORE_DATA with a larger size, read again
// into a buffer of that size.

#include <windows.h>

#include <vector>

#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg {

// query(buffer, count, requiredCount) is one of RegistryKey's value reads. On
// success `buffer` holds `units` code units of the value; the status is that
// of the last read. Throws only when the buffer cannot grow.
template <typename Query>
Status readGrowing(std::vector<CodeUnit>& buffer, DWORD firstUnits, DWORD& units, Query&& query) {
    DWORD capacity = firstUnits;
    for (;;) {
        buffer.resize(capacity);
        DWORD count = capacity;
        DWORD required = 0;
        const Status status = query(buffer.data(), count, &required);
        // A value that grows while it is read is read again, as long as it grows.
        if (status != ERROR_MORE_DATA || required <= capacity) {
            units = count;
            return status;
        }
        capacity = required;
    }
}

}  // namespace plugreg
