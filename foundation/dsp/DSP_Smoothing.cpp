#include "DSP_Smoothing.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/SoundConstants.h"

double SmoothCoef(double Time) { return std::exp(LnOnePercent / Time); }

// ---------------------------------------------------------------------------
// Value smoothers

namespace {

// Three decays c, cP and cP^2 mixed so that the step response starts at 0
// and settles at 1 with a smooth, S-shaped rise.
void SetupThreeDecayMix(TSmoother& S, double Time, double P) {
  const double T = std::max(Time, 10.0);
  const double c = 1.0 - 4.8 / T;
  S.C0 = c;
  S.C1 = c * P;
  S.C2 = c * P * P;
  const double L1 = std::log(S.C0);
  const double L2 = std::log(S.C1);
  const double L3 = std::log(S.C2);
  S.W0 = 1.0 / (2.0 / L2 - 1.0 / L3 - 1.0 / L1);
  S.W1 = S.W0 * (L3 * (L1 - L2) / ((L3 - L2) * L2) - L1 / L2);
  S.W2 = S.W0 * (L2 - L1) / (L3 - L2);
}

}  // namespace

void SetupSmoother(TSmoother& S, int32_t Kind, double Time, double P) {
  if (!(Time > 0.0)) Kind = -1;
  if (Kind == 1 && !(P > 0.0 && P < 1.0)) {
    // P = 1 would divide by zero and P <= 0 has no logarithm.
    assert(!"SetupSmoother: kind 1 needs 0 < P < 1");
    Kind = 0;
  }
  S.Kind = Kind;
  switch (Kind) {
    case 0:
      S.C0 = std::exp(LnOnePercent / std::max(Time, 1.0));
      break;
    case 1:
      SetupThreeDecayMix(S, Time, P);
      break;
    case 2:  // three stages together take about Time
      S.C0 = std::exp(LnOnePercent / std::max(Time * (1.0 / std::sqrt(3.0)), 1.0));
      break;
    case 3:  // two stages
      S.C0 = std::exp(LnOnePercent / std::max(Time * (1.0 / std::sqrt(2.0)), 1.0));
      break;
    default:
      break;
  }
}

void ResetSmoother(TSmootherState& St, double Value) {
  St.Cur = Value;
  St.S0 = 0.0;
  St.S1 = 0.0;
  St.S2 = 0.0;
}

double SmoothValue(const TSmoother& S, TSmootherState& St, double Input) {
  const double d = Input - St.Cur;
  switch (S.Kind) {
    case 0:
      St.Cur = (St.Cur - Input) * S.C0 + Input;
      return St.Cur;
    case 1:
      St.S0 = S.C0 * St.S0 + d;
      St.S1 = S.C1 * St.S1 + d;
      St.S2 = S.C2 * St.S2 + d;
      return St.Cur + S.W0 * St.S0 + S.W1 * St.S1 + S.W2 * St.S2;
    case 2:
      St.S0 = (St.S0 - d) * S.C0 + d;
      St.S1 = (St.S1 - St.S0) * S.C0 + St.S0;
      St.S2 = (St.S2 - St.S1) * S.C0 + St.S1;
      return St.Cur + St.S2;
    case 3:
      St.S0 = (St.S0 - d) * S.C0 + d;
      St.S1 = (St.S1 - St.S0) * S.C0 + St.S0;
      return St.Cur + St.S1;
    default:
      return Input;
  }
}

// ---------------------------------------------------------------------------
// Attack/release follower

namespace {

double FollowerCoef(double Time) {
  return Time > 0.0 ? std::exp(LnOnePercent / std::max(Time, 1.0)) : 0.0;
}

// A state this small is silence: flushed once per block, so a decaying
// follower ends in exact zeros instead of denormals.
double FlushState(double State) {
  return std::fabs(State) <= static_cast<double>(TinyThreshold) ? 0.0 : State;
}

// One follower step, written like FollowAttackRelease so that both give the
// same bits.
inline double FollowStep(double State, double x, double Attack, double Release, bool Equal) {
  const double coef = (Equal || x >= State) ? Attack : Release;
  return (State - x) * coef + x;
}

void FollowBlockMonoPlain(TAttackRelease& AR, float* Data, int32_t Count) {
  const double attack = AR.AttackCoef;
  const double release = AR.ReleaseCoef;
  const bool equal = AR.EqualCoefs != 0;
  double s = AR.StateL;
  for (int32_t i = 0; i < Count; ++i) {
    s = FollowStep(s, Data[i], attack, release, equal);
    Data[i] = static_cast<float>(s);
  }
  AR.StateL = FlushState(s);
}

template <typename Sample>
void FollowBlockStereoPlain(TAttackRelease& AR, Sample* Data, int32_t Frames) {
  const double attack = AR.AttackCoef;
  const double release = AR.ReleaseCoef;
  const bool equal = AR.EqualCoefs != 0;
  double l = AR.StateL;
  double r = AR.StateR;
  for (int32_t i = 0; i < Frames; ++i) {
    l = FollowStep(l, Data[2 * i], attack, release, equal);
    r = FollowStep(r, Data[2 * i + 1], attack, release, equal);
    Data[2 * i] = static_cast<Sample>(l);
    Data[2 * i + 1] = static_cast<Sample>(r);
  }
  AR.StateL = FlushState(l);
  AR.StateR = FlushState(r);
}

}  // namespace

void SetAttackRelease(TAttackRelease& AR, double Attack, double Release) {
  AR.AttackCoef = FollowerCoef(Attack);
  AR.ReleaseCoef = FollowerCoef(Release);
  AR.EqualCoefs = AR.AttackCoef == AR.ReleaseCoef ? 1 : 0;
}

double FollowAttackRelease(TAttackRelease& AR, double Input) {
  const double coef = Input > AR.StateL ? AR.AttackCoef : AR.ReleaseCoef;
  AR.StateL = (AR.StateL - Input) * coef + Input;
  return AR.StateL;
}

TFollowBlockMonoProc FollowBlockMono = nullptr;
TFollowBlockStereoProc FollowBlockStereo = nullptr;
TFollowBlockStereoDoubleProc FollowBlockStereoDouble = nullptr;

void InitSmoothingKernels() {
  FollowBlockMono = FollowBlockMonoPlain;
  FollowBlockStereo = FollowBlockStereoPlain<float>;
  FollowBlockStereoDouble = FollowBlockStereoPlain<double>;
}
