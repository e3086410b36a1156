#pragma once
// How the file-format benchmarks report a run: frames per second, and how
// many times faster than real time the frames pass at their rate.
#include <benchmark/benchmark.h>

#include <cstdint>

inline void ReportFrames(benchmark::State& state, int64_t frames, int32_t rate) {
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["x realtime"] = benchmark::Counter(static_cast<double>(frames) / rate * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}
