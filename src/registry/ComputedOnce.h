#pragma once
// A value the process computes once, through the platform's one-time
// initialisation. A function-local static with a dynamic initialiser would
// take the C++ runtime's guard, whose lock objects a DLL linked with a static
// runtime leaves behind at every unload; INIT_ONCE and the value here are
// plain data, initialised at compile time, and nothing runs at unload.

#include <windows.h>

namespace plugreg {

template <typename Value, Value (*compute)() noexcept>
class ComputedOnce {
public:
    static const Value& get() noexcept {
        InitOnceExecuteOnce(&once_, &run, nullptr, nullptr);
        return value_;
    }

private:
    static BOOL CALLBACK run(PINIT_ONCE, PVOID, PVOID*) noexcept {
        value_ = compute();
        return TRUE;
    }

    static inline INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;
    static inline Value value_{};
};

}  // namespace plugreg
