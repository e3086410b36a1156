#include "DSP_Oversample.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "dsp/SoundKernels.h"

namespace {

// The all-pass coefficients, each stored twice in a row so that one aligned
// SIMD load gives the same value for the left and the right channel. Pairs
// 0-5: branch A section 1, B 1, A 2, B 2, A 3, B 3; pairs 6-11 the same
// again (the copy the decimators read); pair 12 the output scale.
alignas(16) constexpr double Coefs[26] = {
    0.1473771136010466,   0.1473771136010466,   0.039151597734460045, 0.039151597734460045,
    0.48246854276970014,  0.48246854276970014,  0.3026468483284934,   0.3026468483284934,
    0.8830050257693731,   0.8830050257693731,   0.6746159185469639,   0.6746159185469639,
    0.1473771136010466,   0.1473771136010466,   0.039151597734460045, 0.039151597734460045,
    0.48246854276970014,  0.48246854276970014,  0.3026468483284934,   0.3026468483284934,
    0.8830050257693731,   0.8830050257693731,   0.6746159185469639,   0.6746159185469639,
    0.5,                  0.5};

// Offsets into Coefs of the copy read here, and of the output scale.
constexpr int kA1 = PolyphaseCoefA1, kB1 = 14, kA2 = 16, kB2 = 18, kA3 = 20, kB3 = 22, kScale = PolyphaseCoefScale;

// Offsets into a stage's memory: section outputs, then input memories.
constexpr int kOutA1 = 0, kOutA2 = 2, kOutA3 = 4, kOutB1 = 6, kOutB2 = 8, kOutB3 = 10;
constexpr int kInA1 = 12, kInA2 = 14, kInA3 = 16, kInB1 = 18, kInB2 = 20, kInB3 = 22;

// One first-order all-pass section on one channel: y = x[n-1] + a (x - y[n-1]).
inline double Section(double X, double& In, double& Out, double A) {
  const double y = In + A * (X - Out);
  In = X;
  Out = y;
  return y;
}

inline __m128d SectionSSE2(__m128d X, __m128d& In, __m128d& Out, __m128d A) {
  const __m128d y = _mm_add_pd(In, _mm_mul_pd(A, _mm_sub_pd(X, Out)));
  In = X;
  Out = y;
  return y;
}

bool StageOutputsZero(const double* M) {
  for (int32_t i = 0; i < PolyphaseStageOutputs; ++i)
    if (M[i] != 0.0) return false;
  return true;
}

}  // namespace

const double* PolyphaseCoefs() { return Coefs; }

void PolyphaseDecimatePlain(double* Memory, float* Buffer, int32_t Count) {
  const double a1 = Coefs[kA1], a2 = Coefs[kA2], a3 = Coefs[kA3];
  const double b1 = Coefs[kB1], b2 = Coefs[kB2], b3 = Coefs[kB3];
  const double scale = Coefs[kScale];
  for (int ch = 0; ch < 2; ++ch) {
    // This channel's state, kept in locals for the block.
    double inA1 = Memory[kInA1 + ch], inA2 = Memory[kInA2 + ch], inA3 = Memory[kInA3 + ch];
    double inB1 = Memory[kInB1 + ch], inB2 = Memory[kInB2 + ch], inB3 = Memory[kInB3 + ch];
    double outA1 = Memory[kOutA1 + ch], outA2 = Memory[kOutA2 + ch], outA3 = Memory[kOutA3 + ch];
    double outB1 = Memory[kOutB1 + ch], outB2 = Memory[kOutB2 + ch], outB3 = Memory[kOutB3 + ch];
    // In place: output frame i lands before input frames 2i and 2i+1, and a
    // channel pass touches only its own channel's values.
    for (int32_t i = 0; i < Count; ++i) {
      const double x0 = Buffer[4 * i + ch];
      const double x1 = Buffer[4 * i + 2 + ch];
      double a = Section(x0, inA1, outA1, a1);
      a = Section(a, inA2, outA2, a2);
      a = Section(a, inA3, outA3, a3);
      double b = Section(x1, inB1, outB1, b1);
      b = Section(b, inB2, outB2, b2);
      b = Section(b, inB3, outB3, b3);
      Buffer[2 * i + ch] = static_cast<float>((a + b) * scale);
    }
    Memory[kInA1 + ch] = inA1, Memory[kInA2 + ch] = inA2, Memory[kInA3 + ch] = inA3;
    Memory[kInB1 + ch] = inB1, Memory[kInB2 + ch] = inB2, Memory[kInB3 + ch] = inB3;
    Memory[kOutA1 + ch] = outA1, Memory[kOutA2 + ch] = outA2, Memory[kOutA3 + ch] = outA3;
    Memory[kOutB1 + ch] = outB1, Memory[kOutB2 + ch] = outB2, Memory[kOutB3 + ch] = outB3;
  }
}

void PolyphaseDecimateSSE2(double* Memory, float* Buffer, int32_t Count) {
  // Left and right as one packed pair: the same operations as the plain form.
  const __m128d a1 = _mm_load_pd(Coefs + kA1), a2 = _mm_load_pd(Coefs + kA2);
  const __m128d a3 = _mm_load_pd(Coefs + kA3);
  const __m128d b1 = _mm_load_pd(Coefs + kB1), b2 = _mm_load_pd(Coefs + kB2);
  const __m128d b3 = _mm_load_pd(Coefs + kB3);
  const __m128d scale = _mm_load_pd(Coefs + kScale);
  __m128d inA1 = _mm_load_pd(Memory + kInA1), inA2 = _mm_load_pd(Memory + kInA2);
  __m128d inA3 = _mm_load_pd(Memory + kInA3);
  __m128d inB1 = _mm_load_pd(Memory + kInB1), inB2 = _mm_load_pd(Memory + kInB2);
  __m128d inB3 = _mm_load_pd(Memory + kInB3);
  __m128d outA1 = _mm_load_pd(Memory + kOutA1), outA2 = _mm_load_pd(Memory + kOutA2);
  __m128d outA3 = _mm_load_pd(Memory + kOutA3);
  __m128d outB1 = _mm_load_pd(Memory + kOutB1), outB2 = _mm_load_pd(Memory + kOutB2);
  __m128d outB3 = _mm_load_pd(Memory + kOutB3);
  for (int32_t i = 0; i < Count; ++i) {
    // Two frames in, one out; the buffer need not be aligned.
    const __m128 in = _mm_loadu_ps(Buffer + 4 * i);
    const __m128d x0 = _mm_cvtps_pd(in);
    const __m128d x1 = _mm_cvtps_pd(_mm_movehl_ps(in, in));
    __m128d a = SectionSSE2(x0, inA1, outA1, a1);
    a = SectionSSE2(a, inA2, outA2, a2);
    a = SectionSSE2(a, inA3, outA3, a3);
    __m128d b = SectionSSE2(x1, inB1, outB1, b1);
    b = SectionSSE2(b, inB2, outB2, b2);
    b = SectionSSE2(b, inB3, outB3, b3);
    const __m128 y = _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(a, b), scale));
    _mm_storel_pi(reinterpret_cast<__m64*>(Buffer + 2 * i), y);
  }
  _mm_store_pd(Memory + kInA1, inA1), _mm_store_pd(Memory + kInA2, inA2);
  _mm_store_pd(Memory + kInA3, inA3);
  _mm_store_pd(Memory + kInB1, inB1), _mm_store_pd(Memory + kInB2, inB2);
  _mm_store_pd(Memory + kInB3, inB3);
  _mm_store_pd(Memory + kOutA1, outA1), _mm_store_pd(Memory + kOutA2, outA2);
  _mm_store_pd(Memory + kOutA3, outA3);
  _mm_store_pd(Memory + kOutB1, outB1), _mm_store_pd(Memory + kOutB2, outB2);
  _mm_store_pd(Memory + kOutB3, outB3);
}

TPolyphaseDecimateProc PolyphaseDecimate = PolyphaseDecimatePlain;

void InitOversampleKernels(const TCpuFeatures& Cpu) {
  PolyphaseDecimate = Cpu.AVX ? PolyphaseDecimateAVX : Cpu.SSE2 ? PolyphaseDecimateSSE2 : PolyphaseDecimatePlain;
}

TPolyphase::TPolyphase() = default;

void TPolyphase::SetStages(int32_t N) {
  Stages = std::clamp<int32_t>(N, 0, PolyphaseMaxStages);
  Memory.assign(static_cast<size_t>(Stages), TPolyphaseStage{});
  StagePtrs.resize(Memory.size());
  for (size_t s = 0; s < Memory.size(); ++s) StagePtrs[s] = Memory[s].V;
  Reset();
}

void TPolyphase::Reset() {
  for (TPolyphaseStage& stage : Memory) std::fill(std::begin(stage.V), std::end(stage.V), 0.0);
}

void TPolyphase::Downsample(float* Buffer, int32_t ToStage, int32_t FromStage, int32_t& Count) {
  if (Count <= 0 || FromStage < ToStage || ToStage < 0 || FromStage >= Stages) return;

  // Silence: nothing to compute while the filters hold exactly nothing.
  bool silent = true;
  for (int32_t s = FromStage; s >= ToStage && silent; --s) silent = StageOutputsZero(StagePtrs[s]);
  for (int32_t i = 0, n = 2 * Count; i < n && silent; ++i)
    silent = std::fabs(Buffer[i]) <= PolyphaseSilence;
  if (silent) {
    Count >>= FromStage - ToStage + 1;
    return;
  }

  for (int32_t s = FromStage; s >= ToStage; --s) {
    Count >>= 1;
    PolyphaseDecimate(StagePtrs[s], Buffer, Count);
    // Flushing the outputs lets a fading tail reach exact zero, which the
    // silence test above waits for.
    FlushTinyDoubles(StagePtrs[s], PolyphaseStageOutputs);
  }
}
