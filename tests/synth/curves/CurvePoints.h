#pragma once
// Curves for the curve tests: points set at absolute times, and the times
// read back.
#include <utility>
#include <vector>

#include "curves/DSP_MEnvelope.h"

// Points at absolute times with straight segments, then Recalculate.
inline void SetPoints(TCustomMEnvelope& C, const std::vector<std::pair<double, float>>& TimeLevels) {
  C.Points.clear();
  double last = 0.0;
  for (const auto& [time, level] : TimeLevels) {
    C.AddPoint(time - last, level, 0.0f);
    last = time;
  }
  C.Recalculate();
}

inline std::vector<double> Times(const TCustomMEnvelope& C) {
  std::vector<double> t;
  for (int32_t i = 0; i <= C.LastIndex(); ++i) t.push_back(C.GetPointTime(i));
  return t;
}
