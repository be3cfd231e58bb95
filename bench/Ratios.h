// Timing for benchmarks that print a ratio to a baseline measured earlier in the same run: each
// benchmark records its fastest pass under a name, and a later one divides by it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace bench {

// The fastest seconds per iteration of each named measurement so far.
inline std::map<std::string, double>& fastest() {
    static std::map<std::string, double> times;
    return times;
}

// Runs `body` once per iteration on the wall clock, records the pass under `name` and answers the
// fastest seconds per iteration recorded under it.
template <class Body>
double measure(benchmark::State& state, const std::string& name, Body body) {
    double seconds = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    double each = seconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    auto& times = fastest();
    times[name] = times.contains(name) ? std::min(times[name], each) : each;
    return times[name];
}

// What was recorded under `name`, if it ran.
inline std::optional<double> recorded(const std::string& name) {
    auto it = fastest().find(name);
    return it == fastest().end() ? std::nullopt : std::optional<double>(it->second);
}

}  // namespace bench
