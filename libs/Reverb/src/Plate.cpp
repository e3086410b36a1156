// Reverb.so's entry point: checks the record's layout and runs the plate.
#include <cstdint>
#include <cstring>

#include "PlateForms.h"
#include "ReverbRecord.h"

namespace {

bool Inside(const TReverbRecord& r, const float* start, int32_t len) {
  const auto lo = reinterpret_cast<uintptr_t>(r.Lines);
  const auto hi = lo + static_cast<uintptr_t>(r.BufferLength) * sizeof(float);
  const auto p = reinterpret_cast<uintptr_t>(start);
  return start != nullptr && p >= lo && p + static_cast<uintptr_t>(len) * sizeof(float) <= hi;
}

// The record describes lines that lie inside its memory, with positions
// inside the lines.
bool LayoutValid(const TReverbRecord& r) {
  if (r.Lines == nullptr || r.BufferLength <= 0) return false;
  for (int i = 0; i < REVERB_LINE_COUNT; ++i) {
    if (r.LineLen[i] < 1 || r.LinePos[i] < 0 || r.LinePos[i] >= r.LineLen[i]) return false;
    if (!Inside(r, r.LinePtrs[i], r.LineLen[i])) return false;
  }
  if (r.PreDelayLen < 1 || r.PreDelayPos < 0 || r.PreDelayPos >= r.PreDelayLen) return false;
  return Inside(r, r.PreDelayPtr, r.PreDelayLen);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void Process_Vantic_32FM_32FS(
    const float* Src, float* Dst, int32_t Count, TReverbRecord* Self) {
  if (Count <= 0 || Dst == nullptr) return;
  // The caller relies on Dst holding Count frames afterwards.
  if (Src == nullptr || Self == nullptr || !LayoutValid(*Self)) {
    std::memset(Dst, 0, sizeof(float) * 2 * static_cast<size_t>(Count));
    return;
  }
  plate::ProcessPlate(*Self, Src, Dst, Count);
}
