/*
 * Turns performance counter ticks into microseconds, times a callable as the difference of two
 * readings, and reduces samples to a median, which a few slow rounds barely move.
 */
#pragma once
// Wall-clock timing for the benchmarks: microseconds and medians.

#include <windows.h>

#include <algorithm>
#include <vector>

namespace bench {

inline double nowUs() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

template <typename Work>
double timed(Work&& work) {
    const double start = nowUs();
    work();
    return nowUs() - start;
}

// Needs at least one sample; of four it takes index 2, the upper middle one.
inline double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace bench
