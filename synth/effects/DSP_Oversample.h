#pragma once
// The chain of half-band decimators that brings the oversampled mix back to
// a lower rate. Each stage halves the rate of an interleaved stereo Single
// block in place with a polyphase IIR half-band filter: two branches of three
// first-order all-pass sections, y[n] = x[n-1] + a (x[n] - y[n-1]), branch A
// fed with the even input frames, branch B with the odd ones, and the output
// 0.5 (A + B). The filter runs in Double and rounds its output to Single.
#include <cstdint>
#include <vector>

#include "CpuFeatures.h"

// The memory of one stage, left and right interleaved in each pair:
// 0-5 the outputs of branch A sections 1-3, 6-11 those of branch B,
// 12-17 the input memories of branch A sections 1-3, 18-23 those of branch B.
inline constexpr int32_t PolyphaseStageDoubles = 24;
inline constexpr int32_t PolyphaseStageOutputs = 12;  // elements 0-11

struct alignas(16) TPolyphaseStage {
  double V[PolyphaseStageDoubles];
};

// Input at most this magnitude counts as silence (the Single nearest 1e-6).
inline constexpr float PolyphaseSilence = 1e-6f;

// The most stages an object takes: 1 shl 30 is the largest factor an Int32
// holds.
inline constexpr int32_t PolyphaseMaxStages = 30;

// One stage over a block: reads 2·Count input frames from Buffer and writes
// Count output frames to the start of Buffer (in place). Memory is the
// stage's 24 Doubles, 16-byte aligned.
using TPolyphaseDecimateProc = void (*)(double* Memory, float* Buffer, int32_t Count);

// The three forms, which do the same Double operations in the same order and
// so give identical output. All are here for tests and benchmarks; the AVX
// form runs only where the processor has AVX.
void PolyphaseDecimatePlain(double* Memory, float* Buffer, int32_t Count);
void PolyphaseDecimateSSE2(double* Memory, float* Buffer, int32_t Count);
void PolyphaseDecimateAVX(double* Memory, float* Buffer, int32_t Count);

// The all-pass coefficients the forms share, 16-byte aligned: from
// PolyphaseCoefA1 the pairs (left, right) of branch A section 1, B 1, A 2,
// B 2, A 3, B 3, and the output scale pair at PolyphaseCoefScale.
const double* PolyphaseCoefs();
inline constexpr int32_t PolyphaseCoefA1 = 12;
inline constexpr int32_t PolyphaseCoefScale = 24;

// The form in use: the plain one until InitOversampleKernels has run.
extern TPolyphaseDecimateProc PolyphaseDecimate;

// Start-up: the AVX form when Cpu reports AVX, else the SSE2 form when it
// reports SSE2, else the plain one.
void InitOversampleKernels(const TCpuFeatures& Cpu);

class TPolyphase {
 public:
  TPolyphase();  // no stages
  TPolyphase(const TPolyphase&) = delete;
  TPolyphase& operator=(const TPolyphase&) = delete;

  // Stages := N limited to 0..PolyphaseMaxStages, the memory resized to match
  // and every stage cleared. Allocates: never on the audio thread.
  void SetStages(int32_t N);

  // 1 shl Stages: the rate ratio over all stages.
  int32_t Factor() const { return 1 << Stages; }

  // Zeroes every stage's memory: the filters start again from silence.
  void Reset();

  // Runs stages FromStage, FromStage-1, ..., ToStage in place on Buffer
  // (interleaved stereo). Count is the frame count before the call and that
  // of the result after it; each stage halves it and drops an odd last frame.
  // A range that is empty (FromStage < ToStage) or reaches outside
  // 0..Stages-1, and a Count of 0 or less, run nothing and leave Count as it
  // is. When the input is silent (every value at most PolyphaseSilence) and
  // every stage's outputs are exactly 0, nothing is computed: Count shrinks
  // and Buffer keeps its content.
  void Downsample(float* Buffer, int32_t ToStage, int32_t FromStage, int32_t& Count);

  std::vector<TPolyphaseStage> Memory;  // one per stage
  std::vector<double*> StagePtrs;       // each stage's 24 Doubles
  int32_t Stages = 0;
};
