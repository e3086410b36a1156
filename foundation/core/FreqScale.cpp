#include "FreqScale.h"

#include <cmath>

void InitFreqScale(TFreqScale& S, double MinFreq, double MaxFreq, double K) {
  const double k3 = K * K * K;
  S.MinFreq = MinFreq;
  S.MaxFreq = MaxFreq;
  S.C = k3;
  if (k3 == 0.0) {
    S.BreakPos = 0.0;
    return;
  }
  S.BreakPos = k3 * std::log(2.0) / std::log(2.0 * MaxFreq / MinFreq) +
               (MinFreq / MaxFreq) * (1.0 - k3);
  S.C = k3 * MaxFreq / MinFreq;
  S.LnC1 = std::log(S.C + 1.0);
  S.InvLnC1 = 1.0 / S.LnC1;
  S.InvOneMinusBreak = 1.0 / (1.0 - S.BreakPos);
  S.InvRange = 1.0 / (MaxFreq - MinFreq);
  S.InvC = 1.0 / S.C;
}

double FreqScaleToFreq(const TFreqScale& S, double Pos) {
  if (S.C == 0.0) return Pos * S.MaxFreq;
  if (Pos < S.BreakPos) return Pos * S.MinFreq / S.BreakPos;
  return S.MinFreq + (S.MaxFreq - S.MinFreq) *
                         (std::exp((Pos - S.BreakPos) * S.InvOneMinusBreak * S.LnC1) - 1.0) *
                         S.InvC;
}

double FreqScaleToPos(const TFreqScale& S, double Freq) {
  if (S.C == 0.0) return Freq / S.MaxFreq;
  if (Freq < S.MinFreq) return Freq * S.BreakPos / S.MinFreq;
  return std::log((Freq - S.MinFreq) * S.InvRange * S.C + 1.0) * S.InvLnC1 *
             (1.0 - S.BreakPos) +
         S.BreakPos;
}
