// The plate: a figure-eight tank of two halves that feed each other, fed by
// a band-limited, pre-delayed and diffused mono input, with seven signed taps
// per output channel read inside the tank.
//
// Per sample: low cut, pre-delay, high cut, four input all-passes (lines 0-3);
// then each half runs a slowly modulated all-pass (lines 4 / 8), a delay
// (5 / 9), the damping low-pass, the bass shelf, the loop gain, a second
// all-pass (6 / 10), a delay (7 / 11) and the loop gain again, and feeds the
// other half.
//
// This is the plain form, one sample after the other: the definition of the
// plate's output, which the block form (PlateBlocks.h) reproduces bit for bit.
#include "PlateForms.h"
#include "PlateSetup.h"

namespace plate {

void ProcessPlateSample(TReverbRecord& r, const float* src, float* dst, int32_t count) {
  TPlateSetup s = ReadSetup(r);
  TLine* line = s.Line;
  TLine& pre = s.Pre;
  TInputState in = s.In;
  TDampState damp = s.Damp;
  TBassState bass = s.Bass;
  TModState mod = s.Mod;
  const TLoopCoefs& loop = s.Loop;
  const float g1 = s.G1, g2 = s.G2, g3 = s.G3, g4 = s.G4;

  for (int32_t n = 0; n < count; ++n) {
    // Input: low cut, pre-delay, high cut, diffusion.
    float x = src[n];
    if (s.LowCutOn) x = 0.5f * (x - FirstOrderAllPass(in.LowCut, x, s.LowCutCoef));
    const float delayed = pre.Oldest();
    pre.Write(x);
    x = OnePole(in.HighCut, delayed, s.HighCutCoef);
    x = AllPass(line[0], x, g1);
    x = AllPass(line[1], x, g1);
    x = AllPass(line[2], x, g2);
    x = AllPass(line[3], x, g2);

    // Each half takes the other's output from the end of its last delay.
    const float fromLeft = loop.Loss[7] * line[7].Oldest();
    const float fromRight = loop.Loss[11] * line[11].Oldest();

    const float depthL = loop.ModDepth[0] * ModShape(mod.Phase);
    const float depthR = loop.ModDepth[1] * ModShape(mod.Phase + ModQuarterCycle);
    mod.Phase += loop.ModInc;

    // Left half.
    float a = AllPassShortened(line[4], x + fromRight, -g3, loop.Loss[4], depthL);
    float d = loop.Loss[5] * line[5].Oldest();
    line[5].Write(a);
    d = OnePole(damp.Left, d, s.DampCoef);
    d += loop.ShelfGain * (d + FirstOrderAllPass(bass.Left, d, loop.CrossCoef));
    d = AllPass(line[6], d, g4, loop.Loss[6]);
    line[7].Write(d);

    // Right half.
    a = AllPassShortened(line[8], x + fromLeft, -g3, loop.Loss[8], depthR);
    d = loop.Loss[9] * line[9].Oldest();
    line[9].Write(a);
    d = OnePole(damp.Right, d, s.DampCoef);
    d += loop.ShelfGain * (d + FirstOrderAllPass(bass.Right, d, loop.CrossCoef));
    d = AllPass(line[10], d, g4, loop.Loss[10]);
    line[11].Write(d);

    float outL = 0.0f, outR = 0.0f;
    for (int k = 0; k < REVERB_TAP_COUNT; ++k) {
      outL += LeftTaps[k].Sign * line[LeftTaps[k].Line].Tap(s.LeftTap[k]);
      outR += RightTaps[k].Sign * line[RightTaps[k].Line].Tap(s.RightTap[k]);
    }
    dst[2 * n] = OutputGain * outL;
    dst[2 * n + 1] = OutputGain * outR;
  }

  s.In = in;
  s.Damp = damp;
  s.Bass = bass;
  s.Mod = mod;
  WriteBack(s, r);
}

}  // namespace plate
