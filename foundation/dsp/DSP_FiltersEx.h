#pragma once
// Filter mathematics: the design of eight biquad responses, the biquad block
// kernels (plain and SSE2, chosen once at start-up), a state-variable filter,
// ramped two-pole low-pass and high-pass loops and a four-stage ladder
// low-pass with and without saturation.
//
// Every kernel processes exactly Count frames (Count >= 1), keeps its memory
// in a state block owned by the caller and, after each block, sets state
// values of magnitude below TinyThreshold to 0, so that a filter fed with
// silence ends in exact zeros instead of running on denormals.
#include <cstdint>

#include "AudioRenderer.h"
#include "CpuFeatures.h"

// pi as a Double, for the operator renderer.
inline constexpr double PiDouble = 3.14159265358979323846;

// One filter's parameters, biquad state and coefficients. The other kernels
// read their coefficients from the named slots:
//   state-variable  f = Freq, q = Res
//   two-pole        c = Freq, d = Res
//   ladder          output gain = GainDB, feedback k = Res, cut-off g = B0, drive = B1
struct TBiquadCoefs {
  // 1 low pass, 2 band pass (0 dB peak), 3 band stop, 4 high pass, 5 all
  // pass, 6 low shelf, 7 peaking, 8 high shelf; any other value leaves the
  // coefficients untouched.
  int32_t Kind = 0;
  float GainDB = 0.0f;  // dB (peaking and shelves)
  float Freq = 0.0f;    // centre or corner frequency, Hz
  float Res = 0.0f;     // 0..1: resonance (kinds 1-5 and 7) or slope (6, 8)
  // Biquad memory. Mono: x[n-1], x[n-2], y[n-1], y[n-2] at 0, 2, 4, 6.
  // Stereo: x1L, x1R, x2L, x2R, y1L, y1R, y2L, y2R. Cleared by zeroing.
  double State[8] = {};
  double B0 = 0.0, B1 = 0.0, B2 = 0.0, A1 = 0.0, A2 = 0.0;  // normalised by a0
};

// Designs the coefficients from Kind, GainDB, Freq, Res and the renderer's
// rate. A Freq above Renderer.MaxFreq is clamped and written back (also for
// kinds that design nothing).
void SetupBiquad(TBiquadCoefs& Coefs, const TAudioRenderer& Renderer);

// The design step proper, for callers that compute their own terms: A is the
// amplitude (peaking and shelves), AlphaTerm sin(w)/(2Q) for kinds 1-5 and 7
// and 2*sqrt(A)*alpha/sin(w) for the shelves.
void CalcBiquadCoefs(TBiquadCoefs& Coefs, double A, double AlphaTerm, double SinW, double CosW);

// Biquad kernels, direct form I in double: State is 8 Doubles (layout
// above), Src and Dst may be the same buffer. Stereo counts frames of
// interleaved L/R Singles.
using TBiquadProc = void (*)(const TBiquadCoefs& Coefs, double* State, const float* Src,
                             int32_t Count, float* Dst);

extern TBiquadProc BiquadMono;
extern TBiquadProc BiquadStereo;

// The two forms of each, for tests and benchmarks.
void BiquadMonoPlain(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                     float* Dst);
void BiquadStereoPlain(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                       float* Dst);
void BiquadMonoSSE2(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                    float* Dst);
void BiquadStereoSSE2(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                      float* Dst);

// BiquadMono of channels side by side, in place, in Groups groups of four
// lanes: lane l runs Filters[l] (its coefficients and its State) over Count
// (>= 1) frames of Blocks[l] with the very operations of BiquadMono, so each
// channel ends with the bits and the state that BiquadMono would give it.
// A nil filter leaves its lane unfiltered: its block (which must be there,
// of Count frames) changes and no state is kept. The blocks are distinct.
using TBiquadLanesProc = void (*)(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Groups,
                                  int32_t Count);

extern TBiquadLanesProc BiquadLanes;

// Its forms: one lane after the other; two lanes to a vector of doubles;
// four (BiquadLanesAVX.cpp, only where the processor has AVX). The SIMD
// forms run two groups in one loop.
void BiquadLanesPlain(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Groups, int32_t Count);
void BiquadLanesSSE2(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Groups, int32_t Count);
void BiquadLanesAVX(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Groups, int32_t Count);

enum class TFilterKernelForm { None, Plain, SSE2 };

// Fills BiquadMono, BiquadStereo and BiquadLanes: the SSE2 forms when the
// record reports SSE2 (the AVX lanes when it reports AVX too), else the
// plain ones. Called by the start-up routine, never from a static
// constructor; until then all are nil.
void InitFilterKernels(const TCpuFeatures& Cpu);

// Which form BiquadMono and BiquadStereo hold.
TFilterKernelForm FilterKernelForm();

// State-variable filter. State: 8 Doubles, low-pass state at 0 and band-pass
// state at 2. Outputs points to three output pointers: low, band, high; the
// low output may be Src.
void SVFBlock(const TBiquadCoefs& Coefs, double* State, const float* Src, float* const* Outputs,
              int32_t Count);

// As SVFBlock with f and q advanced by FStep and QStep after each sample. The
// ramped values are not written back: the caller stores the end values.
void SVFBlockRamp(const TBiquadCoefs& Coefs, double* State, const float* Src, float* const* Outputs,
                  int32_t Count, float FStep, float QStep);

// Two-pole loops with c and d ramped by CStep and DStep after each sample.
// State: Doubles, y at 0 and v at 2. The low pass outputs y, the high pass
// x - y. Src and Dst may be the same buffer.
void TwoPoleLPBlockRamp(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                        float* Dst, float CStep, float DStep);
void TwoPoleHPBlockRamp(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                        float* Dst, float CStep, float DStep);

// Four-stage ladder low-pass. State: 10 Singles, stages s1..s4 at 0, 2, 4, 6
// and the last two-sample sum of stage 4 at 8. Src and Dst may be the same
// buffer. LadderBlockSat runs every stage through a soft clip of slope 1/2 at
// 0 that approaches +-1 for large values.
void LadderBlock(const TBiquadCoefs& Coefs, float* State, const float* Src, int32_t Count,
                 float* Dst);
void LadderBlockSat(const TBiquadCoefs& Coefs, float* State, const float* Src, int32_t Count,
                    float* Dst);
