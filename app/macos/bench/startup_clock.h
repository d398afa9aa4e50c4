#pragma once

#include <ctime>

// The start-up benchmark's clock, read by the benchmark before the spawn and by the child at its
// first frame: one monotonic clock across both processes.
inline long long startupMonotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
