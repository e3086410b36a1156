// The noise gate: quiet stretches muted with short ramps, on request cut out
// and the slices marked.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Rounding.h"
#include "WAV.h"

int32_t TWAVSample::GateNoise(int32_t Start, int32_t End, float Threshold, int32_t MinGap, bool SliceUp,
                              bool TrimSides) {
  int32_t result = End;
  if (IsEmpty() || !CutToData(Start, End)) return result;
  LoadIntoMemory();
  ConvertFormat(Channels, 1, false, false);
  if (IsEmpty()) return result;
  result = End;
  if (SliceUp) DeleteRegionsIn(Start, End, 0x7E);
  if (MinGap < 0) MinGap = std::max(Round(0.03 * SampleRate), 1);
  const int32_t ramp = std::max(Round(0.005 * SampleRate), 1);
  const double down = -1.0 / ramp;
  const double silent = 1.0 / (1 << 24);
  auto* v = reinterpret_cast<float*>(Data);
  auto peakOf = [&](int32_t f) {
    float p = 0;
    for (int32_t c = 0; c < Channels; ++c) p = std::max(p, std::fabs(v[int64_t(f) * Channels + c]));
    return p;
  };
  std::vector<std::pair<int32_t, int32_t>> spans;
  int32_t q = Start;
  for (int64_t F = Start; F <= int64_t(End) + 1; ++F) {
    const int32_t f = static_cast<int32_t>(F);
    const bool loud = f == End + 1 || peakOf(f) > Threshold;
    if (!loud) continue;
    if ((TrimSides && q != Start && f != End + 1) || (q != 0 && f - q <= MinGap)) {
      q = f + 1;
      continue;
    }
    const bool bufferEnd = f == Length;
    int32_t turn = f - 1 - ramp;
    if (!bufferEnd && turn < ramp + q) turn = std::max((f + q - 1) / 2, q);
    double level = q == 0 ? 0.0 : 1.0, step = down;
    int32_t spanStart = -1, spanEnd = f - 1;
    bool closed = false;
    for (int32_t i = q; i < f; ++i) {
      if (!bufferEnd && i == turn) step = -down;
      level = std::clamp(level + step, 0.0, 1.0);
      for (int32_t c = 0; c < Channels; ++c) v[int64_t(i) * Channels + c] *= static_cast<float>(level);
      if (!(SliceUp || TrimSides)) continue;
      const float p = peakOf(i);
      if (step < 0) {
        if (p < silent) {
          if (spanStart < 0) spanStart = i;
        } else if (spanStart >= 0) {
          spanStart = i + 1;
        }
      } else if (spanStart >= 0 && !closed && p > 0.01f) {
        spanEnd = i - 1;
        closed = true;
      }
    }
    if (spanStart >= 0 && spanStart <= spanEnd) spans.emplace_back(spanStart, spanEnd);
    q = f + 1;
  }
  // Cut from the last span to the first; the markers go to the slice starts
  // of the result once every span is out.
  std::vector<int32_t> markers;
  int64_t removed = 0;
  for (const auto& [s, e] : spans) {
    if (e - s + 1 < 2) continue;
    if (SliceUp && e + 1 <= End) markers.push_back(static_cast<int32_t>(s - removed));
    removed += e - s + 1;
  }
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    if (it->second - it->first + 1 < 2) continue;
    DeleteRange(it->first, it->second, false);
    result -= it->second - it->first + 1;
  }
  for (int32_t m : markers) AddRegion("", m, MaxInt);
  Changed(false);
  return result;
}
