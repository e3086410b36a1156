#pragma once
// Sample-block kernels: mix, scale, pan, convert, clip, measure and window
// blocks of 32-bit float samples, and the two-pole high-pass used as a DC
// blocker.
//
// Sixteen kernels exist in a plain form and, most of them, in a SIMD form;
// they are called through procedure variables that InitSoundKernels fills
// once from the processor record. The variables start with their plain forms
// and never change after start-up. The other kernels have one form and are
// called directly.
//
// A mono block is Count consecutive Singles; a stereo block is Count frames
// of two interleaved Singles (left, right). A count of 0 (or less) processes
// nothing. Unless a routine says otherwise, Src may be Dst where both have the
// same layout; other overlaps are not allowed. Ramped kernels use Gain + i·Step
// for value or frame i and do not write the final gains back.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "CpuFeatures.h"
#include "core/SoundConstants.h"

// The gain matrix of a stereo frame: (L, R) -> (L·LL + R·RL, R·RR + L·LR),
// with per-frame increments of the four gains.
struct TStereoMatrix {
  float LL = 0.0f;   // left to left
  float RR = 0.0f;   // right to right
  float RL = 0.0f;   // right to left
  float LR = 0.0f;   // left to right
  float dLL = 0.0f;
  float dRR = 0.0f;
  float dRL = 0.0f;
  float dLR = 0.0f;
};

// Two halves of one zeroed heap block of 2·Count Singles: Left is the block,
// Right = Left + Count. Freeing Left frees both.
struct TSplitBuffer {
  float* Left = nullptr;
  float* Right = nullptr;
};

// State of the two-pole high-pass. State holds YL, YR (the followers of the
// left and right input), VL, VR (their velocities) and four Doubles more that
// the owner may use; the mono kernel uses YL and VL.
struct TTwoPoleHPState {
  float C = 0.0f;  // stiffness
  float D = 0.0f;  // damping factor of the velocity, applied per frame
  double State[8] = {};
};
enum : int { HPStateYL = 0, HPStateYR = 1, HPStateVL = 2, HPStateVR = 3 };

// 1 / sin(pi/4), the constant-power pan compensation; set by InitSoundKernels.
extern float SqrtTwo;

// ---------------------------------------------------------------------------
// Procedure variables

using TMixStereoProc = void (*)(const float* Src, float* Dst, int32_t Count, float GainL,
                                float GainR);
using TMixStereoRampProc = void (*)(const float* Src, float* Dst, int32_t Count, float GainL,
                                    float GainR, float StepL, float StepR);
using TMonoGainProc = void (*)(const float* Src, float* Dst, int32_t Count, float Gain);
using TMonoRampProc = void (*)(const float* Src, float* Dst, int32_t Count, float Gain,
                               float Step);
using TStereoSumProc = void (*)(const float* Src, float* Dst, int32_t Count);
using TStereoMatrixProc = bool (*)(const float* Src, float* Dst, int32_t Count,
                                   const TStereoMatrix& M);
using TClipStereoProc = void (*)(float* Data, int32_t Count, float Limit);
using TStereoDoubleProc = void (*)(const double* Src, double* Dst, int32_t Count);

// Dst.L += Src.L·GainL; Dst.R += Src.R·GainR.
extern TMixStereoProc MixStereo;
// MixStereo with the gains advancing by StepL and StepR per frame.
extern TMixStereoRampProc MixStereoRamp;
// Src mono, Dst stereo: Dst.L += x·GainL; Dst.R += x·GainR.
extern TMixStereoProc MixMonoToStereo;
// MixMonoToStereo with ramped gains.
extern TMixStereoRampProc MixMonoToStereoRamp;
// Dst += Src·Gain (mono).
extern TMonoGainProc MixMono;
// Dst := Src·Gain (mono).
extern TMonoGainProc ScaleMono;
// Dst := Src·Gain, Gain advancing by Step per value.
extern TMonoRampProc ScaleMonoRamp;
// Both channels of a stereo block times Gain.
extern TMonoGainProc ScaleStereo;
// ScaleStereo with Gain advancing by Step per frame.
extern TMonoRampProc ScaleStereoRamp;
// Src stereo, Dst mono: Dst := (L + R)·Gain. Src may be Dst.
extern TMonoGainProc StereoToMonoGain;
// Src stereo, Dst mono: Dst := L + R. Src may be Dst.
extern TStereoSumProc StereoToMonoSum;
// Dst := M applied to Src; True when it ramped (a non-zero increment). With
// unit direct gains, no cross gains or increments and Src = Dst nothing is
// touched.
extern TStereoMatrixProc ApplyStereoMatrix;
// Dst += M applied to Src; True when it ramped. A matrix of +0.0 direct gains
// and nothing else adds nothing.
extern TStereoMatrixProc MixStereoMatrix;
// Every value limited to -Limit..Limit in place.
extern TClipStereoProc ClipStereo;
// Frames of two Doubles, each source frame written twice (Count source
// frames; Src and Dst do not overlap). Both buffers 16-byte aligned.
extern TStereoDoubleProc UpsampleStereoDouble2x;
// Frames of two Doubles: destination frame i := (source frames 2i + 2i+1)·0.5
// (Count destination frames; Src may be Dst). Both buffers 16-byte aligned.
extern TStereoDoubleProc DownsampleStereoDouble2x;

enum class TKernelForm : uint8_t { Plain, SSE, SSE2 };

struct TKernelFormEntry {
  const char* Name;  // the variable's name
  TKernelForm Form;  // the form it holds now
};
inline constexpr int SoundKernelCount = 16;

// Start-up: every variable gets its plain form, then the SSE forms of twelve
// kernels when Cpu has SSE, and the SSE2 forms of the two Double samplers when
// it has SSE2 (3DNow! has no forms here; MixMonoToStereoRamp and ClipStereo
// stay plain). Also sets SqrtTwo. Tests pass injected records.
void InitSoundKernels(const TCpuFeatures& Cpu);

// The form each of the sixteen variables holds, in the order above.
std::array<TKernelFormEntry, SoundKernelCount> SoundKernelForms();

// ---------------------------------------------------------------------------
// Direct kernels

// Dst += Src·Gain, Gain advancing by Step per value.
void AddBlockRamp(const float* Src, float* Dst, int32_t Count, float Gain, float Step);
// Src mono, Dst stereo: Dst.L += x; Dst.R += x.
void AddMonoToStereo(const float* Src, float* Dst, int32_t Count);
// Stereo: Dst.L := Src.L·Gains[i]; Dst.R := Src.R·Gains[i].
void ScaleStereoByCurve(const float* Src, float* Dst, const float* Gains, int32_t Count);
// Peak := the largest absolute value, 0 for an empty block.
void GetBlockPeakSSE(const float* Data, int32_t Count, float& Peak);
// Src stereo, Dst mono: Dst[i] := max(|L|, |R|).
void StereoPeakToMono(const float* Src, float* Dst, int32_t Count);
// Dst[i] := min(Src[i], Dst[i]).
void MinBlock(const float* Src, float* Dst, int32_t Count);
// The larger of two non-negative values, compared as 32-bit integers.
float MaxNonNegSingle(float A, float B);
// True when no absolute value exceeds Threshold.
bool IsBlockSilent(const float* Data, int32_t Count, float Threshold);
// Every value limited to -Limit..Limit in place.
void ClipMono(float* Data, int32_t Count, float Limit);

// X, or 0 when its magnitude is at most TinyThreshold or it is NaN.
double FlushTiny(double X);
// X := 0 when its magnitude is below TinyThreshold. Inline: the effects'
// feedback loops call it at every sample.
inline void FlushTinySingle(float& X) {
  if ((std::bit_cast<uint32_t>(X) & 0x7FFFFFFFu) < std::bit_cast<uint32_t>(TinyThreshold)) X = 0.0f;
}
void FlushTinySingles(float* Data, int32_t Count);
void FlushTinyDoubles(double* Data, int32_t Count);

// Dst := Src·Scale rounded to nearest (ties to even), saturated to
// -32768..32767; NaN gives 0.
void FloatToInt16Block(const float* Src, int16_t* Dst, int32_t Count, float Scale);
// Dst := Src·Scale.
void Int16ToFloatBlock(const int16_t* Src, float* Dst, int32_t Count, float Scale);
// Src mono, Dst stereo: both channels := Src[i]; works from the last value
// backwards, so Src may be the first half of Dst.
void MonoToStereo(const float* Src, float* Dst, int32_t Count);
// The same in one buffer of 2·Count values whose first half holds the mono block.
void MonoToStereoInPlace(float* Data, int32_t Count);
// Src stereo, Dst mono: Dst := (L + R)·0.5.
void StereoToMono(const float* Src, float* Dst, int32_t Count);

// Allocates the zeroed block of 2·Count Singles and sets both halves (both
// nil for Count <= 0); throws std::bad_alloc when memory runs out.
void AllocSplitBuffer(TSplitBuffer& B, int32_t Count);
// Frees the block and sets both halves nil.
void FreeSplitBuffer(TSplitBuffer& B);
// Src stereo: B.Left[i] := L, B.Right[i] := R.
void DeinterleaveToSplit(const float* Src, TSplitBuffer& B, int32_t Count);
// Src stereo 16-bit: B.Left[i] := L·Scale, B.Right[i] := R·Scale.
void DeinterleaveInt16ToSplit(const int16_t* Src, TSplitBuffer& B, int32_t Count, float Scale);
// Dst stereo: L := B.Left[i], R := B.Right[i].
void InterleaveFromSplit(float* Dst, const TSplitBuffer& B, int32_t Count);

// Zeroes the eight state Doubles.
void ClearFilterState(TTwoPoleHPState& F);
// Per channel and frame: V += C·(x - Y); Y += V; out := x - Y; V *= D. The
// state runs in double; at the end Y and V are stored back through FlushTiny.
// Src may be Dst.
void TwoPoleHPBlock(TTwoPoleHPState& F, const float* Src, float* Dst, int32_t Count);
void TwoPoleHPBlockStereo(TTwoPoleHPState& F, const float* Src, float* Dst, int32_t Count);
// TwoPoleHPBlock of Filters[k] on Blocks[k] in place, for k < Channels, with
// the same results: up to four channels run side by side.
void TwoPoleHPBlocks(TTwoPoleHPState* const* Filters, float* const* Blocks, int32_t Channels, int32_t Count);
// The same on Channels blocks of four lanes, frame i of lane l at
// Blocks[c][Stride i + l] (16-byte aligned), lane l of channel c with
// Filters[4 c + l], nil for a lane that is not filtered (its samples change,
// its state is kept nowhere).
void TwoPoleHPLanes(TTwoPoleHPState* const* Filters, float* const* Blocks, int32_t Channels, int32_t Stride,
                    int32_t Count);
// Its forms for K = 1..6 channels in one loop, [K - 1]: SSE2 with two
// lanes to a vector of doubles, AVX (HighPassLanesAVX.cpp, chosen by
// InitSoundKernels where the processor has it) with four.
using TTwoPoleHPLanesProc = void (*)(TTwoPoleHPState* const* Filters, float* const* Blocks, size_t Stride,
                                     int32_t Count);
extern const TTwoPoleHPLanesProc TwoPoleHPLanesAVX[6];
// The filter values of four lanes (nil filters give 0) and the store of Y and
// V back through FlushTiny, for the forms.
struct TTwoPoleHPLaneValues {
  alignas(32) double C[4], D[4], Y[4], V[4];
  TTwoPoleHPLaneValues() = default;
  explicit TTwoPoleHPLaneValues(TTwoPoleHPState* const* Filters);
  void Store(TTwoPoleHPState* const* Filters) const;
};

// A gain ramp from Gain toward Target over Count frames, each step at most
// MaxStep: Start := Gain; Step := the per-frame step; Gain := the gain at the
// ramp's end. No difference: Step 0 and Gain unchanged. Count must be > 0.
void InitGainRamp(float& Step, float& Gain, float& Start, float Target, float MaxStep,
                  int32_t Count);
// Only the step: (Target - Gain) / Count limited to MaxStep, or 0.
void CalcGainStep(float& Step, float Gain, int32_t Count, float Target, float MaxStep);

// Constant-power pan (Pan -1..1): angle (1 + Pan)·pi/4, Left := cos·Vol,
// Right := sin·Vol.
void PanGainsPower(float& Left, float& Right, float Pan, float Vol);
// Linear pan: Pan with the sign bit set: Left := Vol, Right := (1 + Pan)·Vol;
// else Right := Vol, Left := (1 - Pan)·Vol.
void PanGainsLinear(float& Left, float& Right, float Pan, float Vol);

// Fills Count values of an analysis window and answers their sum (summed in
// double by the signal-processing library). Kinds: 0 Blackman-Harris,
// 1 Blackman-Nuttall, 2 Hann, 3 Hamming, 4 triangle, 5 Gaussian (Param the
// width), 6 Kaiser (Param the usual beta), 7 tapered cosine (Param the flat
// fraction); another kind writes nothing and answers the sum of what is there.
// Count 1 gives the single value 1.0; Count <= 0 writes nothing and answers 0.
// Needs the signal-processing library.
double MakeWindow(float* Data, int32_t Count, int32_t Kind, double Param);
