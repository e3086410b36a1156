#pragma once
// The operator oscillator's shared pieces: the phase-step kernels of the
// vector path, chosen once at start-up, and the noise generator every
// operator of every voice and instance draws from.
//
// The oscillator itself (frequency, pitch tables, block preparation, the two
// render paths and the plucked string) is a part of the engine, TTestPlug,
// in OpOscillator.cpp.
#include <atomic>
#include <cstdint>

#include "CpuFeatures.h"

struct TOpParam;

// Fills Index[k] and Frac[k] for Count samples of the operator's table
// position (Phase, advanced by Step per sample, Mask) and advances Phase by
// Count x Step. Index and Frac are 16-byte aligned with room for Count
// rounded up to a multiple of 4.
using TOscPhaseStepProc = void (*)(int32_t* Index, float* Frac, int32_t Count, TOpParam& Op);

// The reference form: per sample in double precision, the index rounded
// from Phase - 0.5 (ties to even), so an exact integer phase may give the
// lower index with fraction 1.0.
void OscPhaseStepX87(int32_t* Index, float* Frac, int32_t Count, TOpParam& Op);
// Four samples at a time in single precision from the phase at the block's
// start, truncated; writes Count rounded up to a multiple of 4 entries.
void OscPhaseStepSSE(int32_t* Index, float* Frac, int32_t Count, TOpParam& Op);

extern TOscPhaseStepProc OscPhaseStep;
// The form of the voice lanes (VoiceLanes.h) and its lane count: eight with
// AVX, else four.
extern void (*RenderVoiceLanesProc)(TOpParam* const (*)[8], const struct TVoiceLanesShape*, int32_t, float*, int32_t,
                                    int32_t);
extern int32_t VoiceLaneWidth;
extern float Sqrt2;  // sqrt(2), for the filter coefficients
// The noise generator's state: x := x * 134775813 + 1 per value. Voices of
// several instances share it without a lock; concurrent updates only change
// which noise values come out.
extern std::atomic<uint32_t> NoiseSeed;

// Start-up of the oscillator unit: the SSE2 kernel where the processor has
// it (always on x86-64), else the reference form; the voice lanes' AVX form
// where the processor has AVX.
void InitOscillatorKernels(const TCpuFeatures& Cpu);

// The next noise value in [0, 2^32) as a float.
inline float NextNoise() {
  const uint32_t x = NoiseSeed.load(std::memory_order_relaxed) * 134775813u + 1u;
  NoiseSeed.store(x, std::memory_order_relaxed);
  return static_cast<float>(x);
}
