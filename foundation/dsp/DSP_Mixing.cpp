#include "DSP_Mixing.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "DSP_IPP.h"

namespace {

inline bool IsBits(float x, uint32_t bits) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b == bits;
}

constexpr uint32_t PlusZeroBits = 0x00000000u;
constexpr uint32_t OneBits = 0x3F800000u;

inline bool IsPlusZero(float x) { return IsBits(x, PlusZeroBits); }
inline bool IsOne(float x) { return IsBits(x, OneBits); }

// The direct gains for Pan and Vol and the share a, b of each side's gain
// that goes to the other side (a: right into left, b: left into right): what
// the pan takes from one side, before halving.
void PanShares(bool LinearPan, float Pan, float Vol, float& Left, float& Right, float& a,
               float& b) {
  if (LinearPan)
    PanGainsLinear(Left, Right, Pan, Vol);
  else
    PanGainsPower(Left, Right, Pan, Vol * SqrtTwo);  // the centre gives Vol on both sides
  a = 0.0f;
  b = 0.0f;
  if (Pan > 0.0f) b = 1.0f - Left / Vol;
  if (Pan < 0.0f) a = 1.0f - Right / Vol;
}

// Half of each share is fed across; the direct gains keep the rest.
void FillMatrix(TStereoMatrix& M, float Left, float Right, float a, float b) {
  a *= 0.5f;
  M.RL = Left * a;
  M.LL = Left * (1.0f - a);
  b *= 0.5f;
  M.LR = Right * b;
  M.RR = Right * (1.0f - b);
}

void SetGains(TStereoMatrix& M, float Direct) {
  M.LL = Direct;
  M.RR = Direct;
  M.RL = 0.0f;
  M.LR = 0.0f;
}

}  // namespace

void AddBlockGain(const float* Src, float* Dst, int32_t Count, float Gain, float GainStep) {
  assert(IPPLibraryComplete());
  if (!IsPlusZero(GainStep))
    AddBlockRamp(Src, Dst, Count, Gain, GainStep);
  else if (IsPlusZero(Gain))
    return;
  else if (IsOne(Gain))
    ippsAdd_32f_I(Src, Dst, Count);
  else
    ippsAddProductC_32f(Src, Gain, Dst, Count);
}

void CopyBlockGain(const float* Src, float* Dst, int32_t Count, float Gain, float GainStep) {
  assert(IPPLibraryComplete());
  if (!IsPlusZero(GainStep))
    ScaleMonoRamp(Src, Dst, Count, Gain, GainStep);
  else if (IsPlusZero(Gain))
    ippsZero_32f(Dst, Count);
  else if (IsOne(Gain)) {
    if (Dst != Src) ippsMove_32f(Src, Dst, Count);
  } else if (Dst == Src)
    ippsMulC_32f_I(Gain, Dst, Count);
  else
    ippsMulC_32f(Src, Gain, Dst, Count);
}

void MixMonoToStereoSmooth(const float* Src, float* Dst, int32_t Count, float& GainL,
                           float& GainR, float TargetL, float TargetR, float MaxStep) {
  float stepL, stepR, startL, startR;
  InitGainRamp(stepL, GainL, startL, TargetL, MaxStep, Count);
  InitGainRamp(stepR, GainR, startR, TargetR, MaxStep, Count);
  if (IsPlusZero(stepL) && IsPlusZero(stepR)) {
    if (IsPlusZero(TargetL) && IsPlusZero(TargetR)) return;
    if (IsOne(TargetL) && IsOne(TargetR))
      AddMonoToStereo(Src, Dst, Count);
    else
      MixMonoToStereo(Src, Dst, Count, GainL, GainR);
  } else {
    MixMonoToStereoRamp(Src, Dst, Count, startL, startR, stepL, stepR);
  }
}

bool IsNeutralMatrix(const TStereoMatrix& M) {
  return M.LL == M.RR && M.RL == 0.0f && M.LR == 0.0f && IsPlusZero(M.dLL) &&
         IsPlusZero(M.dRR) && IsPlusZero(M.dRL) && IsPlusZero(M.dLR);
}

void CalcStereoMatrix(TStereoMatrix& M, bool LinearPan, float Pan, float Vol) {
  if (Pan == 0.0f) return SetGains(M, Vol);
  if (Vol == 0.0f) return SetGains(M, 0.0f);
  float left, right, a, b;
  PanShares(LinearPan, Pan, Vol, left, right, a, b);
  FillMatrix(M, left, right, a, b);
}

void CalcStereoMatrixSep(TStereoMatrix& M, bool LinearPan, float Pan, float Vol, float Sep) {
  if (Pan == 0.0f && Sep == 0.0f) return SetGains(M, Vol);
  if (Vol == 0.0f) return SetGains(M, 0.0f);
  float left, right, a, b;
  PanShares(LinearPan, Pan, Vol, left, right, a, b);
  if (Sep != 0.0f) {
    const float s = Sep > 0.0f ? static_cast<float>((std::pow(5.0, Sep) - 1.0) * 0.25) : Sep;
    a = std::min(a + s, 1.0f);
    b = std::min(b + s, 1.0f);
  }
  FillMatrix(M, left, right, a, b);
}
