#pragma once
// The file-format benchmarks' reference: libsndfile reads a whole file into a
// new block each time, as a loader must make one.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <string>
#include <vector>

template <typename T>
void ReadWithSndfile(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    std::vector<T> frames(static_cast<size_t>(info.frames) * info.channels);
    if constexpr (sizeof(T) == 2)
      sf_readf_short(f, frames.data(), info.frames);
    else
      sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    benchmark::DoNotOptimize(frames.data());
  }
}
