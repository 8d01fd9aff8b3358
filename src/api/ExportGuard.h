#pragma once
// Runs an export's work and leaves the thread's last error as callers of
// Windows functions expect: on failure the reason, on success what it was
// before the call. No C++ exception leaves: memory running out is
// ERROR_NOT_ENOUGH_MEMORY. Every key the work held is closed by its owner on
// the way out.

#include <windows.h>

#include <new>
#include <stdexcept>

#include "core/Status.h"

namespace plugreg {

// work() returns ERROR_SUCCESS or the reason it failed; so does this.
template <typename Work>
Status guardExport(Work&& work) noexcept {
    const DWORD lastErrorBefore = GetLastError();
    Status status = ERROR_SUCCESS;
    try {
        status = work();
    } catch (const std::bad_alloc&) {
        status = ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::length_error&) {
        status = ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        status = ERROR_INTERNAL_ERROR;
    }
    SetLastError(status == ERROR_SUCCESS ? lastErrorBefore : static_cast<DWORD>(status));
    return status;
}

// An export's 1 or 0.
inline int exportResult(Status status) noexcept { return status == ERROR_SUCCESS ? 1 : 0; }

}  // namespace plugreg
