#include "DSP_Tension.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Rounding.h"

namespace {

constexpr double TwoPow32 = 4294967296.0;
constexpr uint32_t NeverPhase = 0xFFFFFFFFu;

// Rounds x (ties to even) and keeps the low 32 bits: phases are fractions of
// a cycle modulo 2^32, so -1 becomes 0xFFFFFFFF and -2 becomes 0xFFFFFFFE.
// Going through a 64-bit integer keeps the conversion defined for negative x.
uint32_t RoundPhase(double x) {
  return static_cast<uint32_t>(static_cast<uint64_t>(Round64(x)));
}

}  // namespace

void SetTension(TTension& R, float T) {
  R.T = T;
  if (T != 0.0f) {
    const float a = std::fabs(T);
    R.InvAbsT = 1.0f / a;
    R.LnAbsT1 = static_cast<float>(std::log(static_cast<double>(a) + 1.0));
  }
}

float ApplyTension(const TTension& R, double X) {
  // Both zeros are the identity: SetTension keeps the derived values of the
  // previous tension for -0 as for +0, so they must not be used for either.
  if ((std::bit_cast<uint32_t>(R.T) << 1) == 0) return static_cast<float>(X);
  const double inv = R.InvAbsT;
  const double ln = R.LnAbsT1;
  if (R.T < 0.0f) return static_cast<float>((std::exp(X * ln) - 1.0) * inv);
  return static_cast<float>(1.0 - (std::exp((1.0 - X) * ln) - 1.0) * inv);
}

void SetupLFOShape(TLFOShape& S, bool Bipolar, float Tension, float Skew, float Width) {
  SetTension(S.Tension, Tension);
  S.Bipolar = Bipolar ? 1 : 0;

  const double w = Width;
  // Width 1 gives Round(-1), that is 0xFFFFFFFF: the rise ends with the cycle.
  S.RiseEnd = w > 0.0 ? RoundPhase((1.0 - w) * TwoPow32 - 1.0) : NeverPhase;

  double x = ((1.0 - w) / 2.0 - (1.0 - std::fabs(w)) * static_cast<double>(Skew)) * TwoPow32;
  const double lastRiseStart = static_cast<double>(S.RiseEnd - 1u);
  if (x > lastRiseStart)
    x = lastRiseStart;
  else
    x = std::max(x, 1.0);
  S.RiseStart = RoundPhase(x);

  if (w < 0.0) {
    // Width -1 gives Round(-2): the fall then spans the whole cycle but the
    // last two phases.
    S.FallEnd = RoundPhase(w * TwoPow32 + x);
    if (S.FallEnd == 0) S.FallEnd = 1;
  } else {
    S.FallEnd = S.RiseStart;  // no low hold
  }

  S.FallSlope = static_cast<float>(2.0 / static_cast<double>(S.FallEnd));
  S.RiseSlope = static_cast<float>(2.0 / static_cast<double>(S.RiseEnd - S.RiseStart));
}

float GetLFOShapeValue(const TLFOShape& S, uint32_t Phase) {
  if (Phase > S.RiseEnd) return 1.0f;
  double v;
  if (Phase < S.FallEnd)
    v = 1.0 - static_cast<double>(Phase) * static_cast<double>(S.FallSlope);
  else if (Phase < S.RiseStart)
    return -1.0f;
  else
    v = static_cast<double>(Phase - S.RiseStart) * static_cast<double>(S.RiseSlope) - 1.0;

  if (S.Bipolar != 0)
    return static_cast<float>(
        static_cast<double>(ApplyTension(S.Tension, (v + 1.0) * 0.5)) * 2.0 - 1.0);
  return std::copysign(ApplyTension(S.Tension, std::fabs(v)), static_cast<float>(v));
}

uint32_t GetLFOShapeMid(const TLFOShape& S) {
  return ((S.RiseEnd - S.RiseStart) >> 1) + S.RiseStart + 1u;
}
