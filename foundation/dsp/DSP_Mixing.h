#pragma once
// Block mixing with the cheapest primitive for the gains at hand, and the
// stereo gain matrix for a volume, a pan position and a stereo separation.
// Gains of exactly +0.0 and 1.0 and steps of exactly +0.0 are told apart by
// their bit patterns and skip the multiplication. The block routines need the
// signal-processing library.
#include <cstdint>

#include "SoundKernels.h"

// Dst[i] += Src[i]·gain, the gain starting at Gain and growing by GainStep per
// value: a ramp for a non-zero step; else nothing for Gain 0, a plain add for
// Gain 1.0, a product with the constant otherwise.
void AddBlockGain(const float* Src, float* Dst, int32_t Count, float Gain, float GainStep);

// Dst[i] := Src[i]·gain: a ramp for a non-zero step; else zeroes for Gain 0
// (whatever Src holds), a move for Gain 1.0 (nothing when Dst is Src), a
// product with the constant otherwise. Src may be Dst.
void CopyBlockGain(const float* Src, float* Dst, int32_t Count, float Gain, float GainStep);

// Src mono into Dst stereo, each side's gain moving from GainL / GainR toward
// TargetL / TargetR over Count frames by at most MaxStep per frame (see
// InitGainRamp); GainL and GainR are left at the ramp's end.
void MixMonoToStereoSmooth(const float* Src, float* Dst, int32_t Count, float& GainL,
                           float& GainR, float TargetL, float TargetR, float MaxStep);

// True when the direct gains are equal and the cross gains and all four
// increments are zero: the matrix is a plain gain.
bool IsNeutralMatrix(const TStereoMatrix& M);

// Fills the four gains of M for Pan (-1..1) and Vol, with the linear or the
// constant-power pan law; half of what the pan takes from one side is fed
// into the other. The increments are not touched.
void CalcStereoMatrix(TStereoMatrix& M, bool LinearPan, float Pan, float Vol);

// CalcStereoMatrix with a stereo separation: s = (5^Sep - 1)·0.25 for Sep > 0,
// s = Sep for Sep < 0, is added to both cross-feed amounts, each capped at 1
// before it is halved. Negative amounts subtract the other side and widen the
// image.
void CalcStereoMatrixSep(TStereoMatrix& M, bool LinearPan, float Pan, float Vol, float Sep);
