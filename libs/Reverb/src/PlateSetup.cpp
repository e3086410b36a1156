// The loop gain. The object's LoopGain counts only the four tank delays, but
// a round trip also spends the length of each all-pass line inside the
// all-passes: a loop built on that gain would ring about 1.4 times longer than
// Decay. And the delay through an all-pass differs from frequency to
// frequency, so no single gain per stage gives every mode the same decay.
// Instead every tank line, all-pass or delay, loses what its own length takes
// at 60 dB per Decay: the tank is a lossless one whose every sample of delay
// is damped alike, and each of its modes decays in exactly Decay. The bass
// shelf gain is taken from the same whole round trip of lines 4-11.
#include "PlateSetup.h"

namespace plate {

namespace {

constexpr double LnOneThousandth = -6.907755278982137;
constexpr double Pi = 3.14159265358979323846;

// Crossover of the bass shelf.
constexpr double BassCrossoverHz = 500.0;
// The tank's first all-passes move their delay by up to this much (peak to
// peak), at this rate, the two halves a quarter cycle apart.
constexpr double ModDepthSeconds = 0.0004;
constexpr double ModRateHz = 0.8;

int32_t TapDelay(int32_t len, int32_t lineLen) {
  if (len < 1) return 1;
  return len > lineLen ? lineLen : len;
}

}  // namespace

TLoopCoefs DeriveLoop(const TReverbRecord& r) {
  TLoopCoefs c{};
  const int32_t* len = r.LineLen;
  const double delays = double(len[5]) + len[7] + len[9] + len[11];
  const double roundTrip = delays + len[4] + len[6] + len[8] + len[10];

  // 60 dB over Decay samples, for each sample of delay.
  for (int i = 4; i < REVERB_LINE_COUNT; ++i)
    c.Loss[i] = r.Decay > 0.0f ? float(std::exp(LnOneThousandth * len[i] / double(r.Decay))) : 0.0f;

  // The object's bass gain answers a quarter of the delays alone,
  // Y = exp(ln 0.001 * S / Decay * (1/M - 1) / 4). One shelf of each half
  // carries half of the round trip's extra bass decay: Y^(2 T / S).
  const double quarterY = 1.0 + 2.0 * double(r.BassGain);
  const double shelfY = quarterY > 0.0 ? std::pow(quarterY, 2.0 * roundTrip / delays) : 1.0;
  c.ShelfGain = float((shelfY - 1.0) * 0.5);

  // The crossover stays at 500 Hz for cuts as well as boosts. The object's
  // coefficient moves the corner of a cut up by 1 / Y, which for the deep
  // cuts of a short bass decay would shorten the middle band's decay too.
  const double rate = r.Rate > 0 ? double(r.Rate) : 44100.0;
  double w = BassCrossoverHz / rate;
  if (w > 0.45) w = 0.45;
  const double t = std::tan(Pi * w);
  c.CrossCoef = float((t - 1.0) / (t + 1.0));

  const double depth = ModDepthSeconds * rate;
  const int32_t modLines[2] = {len[4], len[8]};
  for (int h = 0; h < 2; ++h) {
    const double room = double(modLines[h]) - 2.0;
    c.ModDepth[h] = float(depth < room ? depth : (room > 0.0 ? room : 0.0));
  }
  c.ModInc = uint32_t(4294967296.0 * ModRateHz / rate);
  return c;
}

TPlateSetup ReadSetup(const TReverbRecord& r) {
  TPlateSetup s;
  for (int i = 0; i < REVERB_LINE_COUNT; ++i) s.Line[i] = {r.LinePtrs[i], r.LineLen[i], r.LinePos[i]};
  s.Pre = {r.PreDelayPtr, r.PreDelayLen, r.PreDelayPos};
  s.In = LoadState<TInputState>(r.RunState104);
  s.Damp = LoadState<TDampState>(r.RunState148);
  s.Bass = LoadState<TBassState>(r.RunState164);
  s.Mod = LoadState<TModState>(r.LibraryArea36);
  s.Loop = DeriveLoop(r);
  s.LowCutOn = r.LowCut != 0.0f;
  s.LowCutCoef = r.LowCutCoef;
  s.HighCutCoef = r.HighCutCoef;
  s.DampCoef = r.HighDampCoef;
  s.G1 = r.EarlyGain1;
  s.G2 = r.EarlyGain2;
  s.G3 = r.EarlyGain3;
  s.G4 = r.EarlyGain4;
  for (int k = 0; k < REVERB_TAP_COUNT; ++k) {
    s.LeftTap[k] = TapDelay(r.AllPassLenA[k], s.Line[LeftTaps[k].Line].Len);
    s.RightTap[k] = TapDelay(r.AllPassLenB[k], s.Line[RightTaps[k].Line].Len);
  }
  return s;
}

void WriteBack(TPlateSetup& s, TReverbRecord& r) {
  FlushState(s.In.LowCut);
  FlushState(s.In.HighCut);
  FlushState(s.Damp.Left);
  FlushState(s.Damp.Right);
  FlushState(s.Bass.Left);
  FlushState(s.Bass.Right);

  for (int i = 0; i < REVERB_LINE_COUNT; ++i) r.LinePos[i] = s.Line[i].Pos;
  r.PreDelayPos = s.Pre.Pos;
  StoreState(r.RunState104, s.In);
  StoreState(r.RunState148, s.Damp);
  StoreState(r.RunState164, s.Bass);
  StoreState(r.LibraryArea36, s.Mod);
}

}  // namespace plate
