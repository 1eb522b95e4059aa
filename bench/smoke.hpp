#pragma once
// A smoke run of a benchmark program measures each benchmark once, only to show
// that it still builds and runs (scripts/test does this after the tests, with
// KESTROVA_BENCH_SMOKE=1 and --benchmark_min_time=0.01). Benchmarks that set
// their own iteration count or minimum time take it through these helpers,
// because a benchmark's own setting wins over --benchmark_min_time.

#include <cstdlib>

namespace kestrova::bench {

inline bool smoke_run() {
    const char* value = std::getenv("KESTROVA_BENCH_SMOKE");
    return value != nullptr && *value != '\0';
}

// `n` iterations, or one in a smoke run.
inline int iterations(int n) { return smoke_run() ? 1 : n; }

// At least `seconds` of measuring, or next to none in a smoke run.
inline double min_time(double seconds) { return smoke_run() ? 0.01 : seconds; }

}  // namespace kestrova::bench
