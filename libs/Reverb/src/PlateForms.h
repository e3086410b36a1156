// The two forms of the plate, over a record whose layout has been checked
// (lines and positions inside its memory). Both give the same bits and leave
// the record in the same state.
#pragma once

#include <cstdint>

#include "ReverbRecord.h"

namespace plate {

// One sample after the other through the whole tank.
void ProcessPlateSample(TReverbRecord& r, const float* src, float* dst, int32_t count);

// The block form runs each stage of the tank over a chunk of samples before
// the next stage starts. A chunk may not be longer than the shortest line
// whose values reach a later stage (or an output tap) of the same chunk: this
// answers that length, capped at PlateChunkCap, or 0 when the block form does
// not apply (lines that share memory, Src or Dst inside another buffer).
inline constexpr int32_t PlateChunkCap = 256;
int32_t PlateChunkLimit(const TReverbRecord& r, const float* src, const float* dst, int32_t count);

// The block form in chunks of at most Chunk samples, 1 <= Chunk <=
// PlateChunkLimit: with SSE2 (four samples at once) and with AVX (eight;
// only where PlateHasAvx).
void ProcessPlateBlocksSSE(TReverbRecord& r, const float* src, float* dst, int32_t count, int32_t chunk);
void ProcessPlateBlocksAVX(TReverbRecord& r, const float* src, float* dst, int32_t count, int32_t chunk);
bool PlateHasAvx();

// The block form where it applies and pays, with the processor's widest
// vectors; the plain form otherwise.
void ProcessPlate(TReverbRecord& r, const float* src, float* dst, int32_t count);

}  // namespace plate
