#pragma once
// The frequency axis of the equalizer, denoise and spectrum displays: a 0..1
// position maps to a frequency, linearly from 0 up to MinFreq (below
// BreakPos) and exponentially from MinFreq to MaxFreq above it. K = 0 gives a
// purely linear axis; larger K moves the axis towards a logarithmic one.

struct TFreqScale {
  double MinFreq = 0.0;
  double BreakPos = 0.0;  // the position below which the scale is linear
  double C = 0.0;         // the curve constant; 0 marks a purely linear scale
  double LnC1 = 0.0;      // ln(C + 1)
  double InvLnC1 = 0.0;   // 1 / LnC1
  double InvOneMinusBreak = 0.0;  // 1 / (1 - BreakPos)
  double InvRange = 0.0;  // 1 / (MaxFreq - MinFreq)
  double InvC = 0.0;      // 1 / C
  double MaxFreq = 0.0;
};

// Sets S up for the range MinFreq..MaxFreq with curve K. K = 0 makes the
// scale linear and leaves the curve fields as they were.
void InitFreqScale(TFreqScale& S, double MinFreq, double MaxFreq, double K);

// Position 0..1 to frequency, and the exact inverse.
double FreqScaleToFreq(const TFreqScale& S, double Pos);
double FreqScaleToPos(const TFreqScale& S, double Freq);
