#pragma once
// Test signals shared by the benchmark programs.
#include <cstddef>
#include <random>
#include <vector>

// n values of white noise in -peak..peak, the same sequence on every run.
inline std::vector<float> Noise(size_t n, float peak = 1.0f) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> dist(-peak, peak);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}
