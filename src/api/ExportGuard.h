#pragma once
// Keeps C++ exceptions inside the library: an export whose work throws (memory
// running out, say) returns its failure result instead. Every key the work held
// is closed by its owner on the way out.

namespace plugreg {

template <typename Work>
int guardExport(int failureResult, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return failureResult;
    }
}

}  // namespace plugreg
