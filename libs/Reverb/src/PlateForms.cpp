// Which form of the plate runs a block.
#include "PlateForms.h"

namespace plate {

namespace {

// Below this the chunks are too short for the block form to pay.
constexpr int32_t MinChunk = 16;

bool Disjoint(const float* a, int64_t na, const float* b, int64_t nb) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa + uintptr_t(na) * sizeof(float) <= pb || pb + uintptr_t(nb) * sizeof(float) <= pa;
}

using TBlocksProc = void (*)(TReverbRecord&, const float*, float*, int32_t, int32_t);

TBlocksProc PickBlocks() { return PlateHasAvx() ? ProcessPlateBlocksAVX : ProcessPlateBlocksSSE; }

const TBlocksProc Blocks = PickBlocks();

}  // namespace

bool PlateHasAvx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}

int32_t PlateChunkLimit(const TReverbRecord& r, const float* src, const float* dst, int32_t count) {
  // Each stage must own its memory: the lines one another's, Src and Dst
  // their own.
  const float* start[REVERB_LINE_COUNT + 1];
  int32_t len[REVERB_LINE_COUNT + 1];
  for (int i = 0; i < REVERB_LINE_COUNT; ++i) {
    start[i] = r.LinePtrs[i];
    len[i] = r.LineLen[i];
  }
  start[REVERB_LINE_COUNT] = r.PreDelayPtr;
  len[REVERB_LINE_COUNT] = r.PreDelayLen;
  for (int i = 0; i <= REVERB_LINE_COUNT; ++i)
    for (int k = i + 1; k <= REVERB_LINE_COUNT; ++k)
      if (!Disjoint(start[i], len[i], start[k], len[k])) return 0;
  if (!Disjoint(src, count, dst, 2 * int64_t(count)) || !Disjoint(src, count, r.Lines, r.BufferLength) ||
      !Disjoint(dst, 2 * int64_t(count), r.Lines, r.BufferLength))
    return 0;

  // The lines read within a chunk after (or before) their writes: the
  // delays that feed later stages and every tapped line.
  int32_t limit = PlateChunkCap;
  constexpr int Bounding[] = {5, 6, 7, 9, 10, 11};
  for (int i : Bounding)
    if (r.LineLen[i] < limit) limit = r.LineLen[i];
  return limit;
}

void ProcessPlate(TReverbRecord& r, const float* src, float* dst, int32_t count) {
  const int32_t chunk = PlateChunkLimit(r, src, dst, count);
  if (chunk < MinChunk || count < MinChunk) {
    ProcessPlateSample(r, src, dst, count);
    return;
  }
  Blocks(r, src, dst, count, chunk);
}

}  // namespace plate
