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
// The loop gain. The object's LoopGain counts only the four tank delays, but
// a round trip also spends the length of each all-pass line inside the
// all-passes: a loop built on that gain would ring about 1.4 times longer than
// Decay. And the delay through an all-pass differs from frequency to
// frequency, so no single gain per stage gives every mode the same decay.
// Instead every tank line, all-pass or delay, loses what its own length takes
// at 60 dB per Decay: the tank is a lossless one whose every sample of delay
// is damped alike, and each of its modes decays in exactly Decay. The bass
// shelf gain is taken from the same whole round trip of lines 4-11.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "PlateParts.h"
#include "ReverbRecord.h"

using plate::TLine;

namespace {

constexpr double LnOneThousandth = -6.907755278982137;
constexpr double Pi = 3.14159265358979323846;

// Output level of the tap sums.
constexpr float OutputGain = 0.6f;
// Crossover of the bass shelf.
constexpr double BassCrossoverHz = 500.0;
// The tank's first all-passes move their delay by up to this much (peak to
// peak), at this rate, the two halves a quarter cycle apart.
constexpr double ModDepthSeconds = 0.0004;
constexpr double ModRateHz = 0.8;

// Running filter states, kept in the areas that the object's Clear zeroes.
struct TInputState {    // RunState104
  float LowCut;         // first-order all-pass of the low cut
  float HighCut;        // one-pole of the high cut
  float Unused;
};
struct TDampState {     // RunState148
  float Left, Right;
};
struct TBassState {     // RunState164
  float Left, Right;
  float Unused[2];
};
// Kept by the library across Clear: the modulation phase.
struct TModState {      // LibraryArea36
  uint32_t Phase;
};
static_assert(sizeof(TInputState) == sizeof(TReverbRecord::RunState104));
static_assert(sizeof(TDampState) == sizeof(TReverbRecord::RunState148));
static_assert(sizeof(TBassState) == sizeof(TReverbRecord::RunState164));
static_assert(sizeof(TModState) <= sizeof(TReverbRecord::LibraryArea36));

template <typename T, size_t N>
T LoadState(const uint8_t (&area)[N]) {
  T value;
  std::memcpy(&value, area, sizeof value);
  return value;
}

template <typename T, size_t N>
void StoreState(uint8_t (&area)[N], const T& value) {
  std::memcpy(area, &value, sizeof value);
}

bool Inside(const TReverbRecord& r, const float* start, int32_t len) {
  const auto lo = reinterpret_cast<uintptr_t>(r.Lines);
  const auto hi = lo + static_cast<uintptr_t>(r.BufferLength) * sizeof(float);
  const auto p = reinterpret_cast<uintptr_t>(start);
  return start != nullptr && p >= lo && p + static_cast<uintptr_t>(len) * sizeof(float) <= hi;
}

// The record describes lines that lie inside its memory, with positions
// inside the lines.
bool LayoutValid(const TReverbRecord& r) {
  if (r.Lines == nullptr || r.BufferLength <= 0) return false;
  for (int i = 0; i < REVERB_LINE_COUNT; ++i) {
    if (r.LineLen[i] < 1 || r.LinePos[i] < 0 || r.LinePos[i] >= r.LineLen[i]) return false;
    if (!Inside(r, r.LinePtrs[i], r.LineLen[i])) return false;
  }
  if (r.PreDelayLen < 1 || r.PreDelayPos < 0 || r.PreDelayPos >= r.PreDelayLen) return false;
  return Inside(r, r.PreDelayPtr, r.PreDelayLen);
}

// Coefficients that the library derives from the record once per block.
struct TLoopCoefs {
  float Loss[REVERB_LINE_COUNT];  // gain of each tank line's delay (lines 4-11)
  float ShelfGain;   // (Y - 1) / 2 of one bass shelf, two per round trip
  float CrossCoef;   // crossover all-pass coefficient
  float ModDepth[2]; // peak-to-peak delay change of lines 4 and 8, samples
  uint32_t ModInc;   // modulation phase step per sample
};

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

// 0..1 over a cycle of the phase: a triangle bent into parabolic arcs.
inline float ModShape(uint32_t phase) {
  const int32_t s = static_cast<int32_t>(phase);
  const uint32_t magnitude = s < 0 ? 0u - phase : phase;              // 0..2^31
  const float x = float(magnitude) * (1.0f / 1073741824.0f) - 1.0f;  // -1..1
  return 0.5f + 0.5f * x * (2.0f - std::fabs(x));
}

// Signed taps: line and sign, in the order of AllPassLenA / AllPassLenB.
struct TTap {
  int Line;
  float Sign;
};
constexpr TTap LeftTaps[REVERB_TAP_COUNT] = {{9, 1}, {9, 1}, {10, -1}, {11, 1},
                                             {5, -1}, {6, -1}, {7, -1}};
constexpr TTap RightTaps[REVERB_TAP_COUNT] = {{5, 1}, {5, 1}, {6, -1}, {7, 1},
                                              {9, -1}, {10, -1}, {11, -1}};

int32_t TapDelay(int32_t len, int32_t lineLen) {
  if (len < 1) return 1;
  return len > lineLen ? lineLen : len;
}

void ProcessPlate(TReverbRecord& r, const float* src, float* dst, int32_t count) {
  TLine line[REVERB_LINE_COUNT];
  for (int i = 0; i < REVERB_LINE_COUNT; ++i) line[i] = {r.LinePtrs[i], r.LineLen[i], r.LinePos[i]};
  TLine pre{r.PreDelayPtr, r.PreDelayLen, r.PreDelayPos};

  TInputState in = LoadState<TInputState>(r.RunState104);
  TDampState damp = LoadState<TDampState>(r.RunState148);
  TBassState bass = LoadState<TBassState>(r.RunState164);
  TModState mod = LoadState<TModState>(r.LibraryArea36);

  const TLoopCoefs loop = DeriveLoop(r);
  const bool lowCutOn = r.LowCut != 0.0f;  // a coefficient of 0 is not "off" here
  const float lowCutCoef = r.LowCutCoef;
  const float highCutCoef = r.HighCutCoef;
  const float dampCoef = r.HighDampCoef;
  const float g1 = r.EarlyGain1, g2 = r.EarlyGain2, g3 = r.EarlyGain3, g4 = r.EarlyGain4;

  int32_t leftTap[REVERB_TAP_COUNT], rightTap[REVERB_TAP_COUNT];
  for (int k = 0; k < REVERB_TAP_COUNT; ++k) {
    leftTap[k] = TapDelay(r.AllPassLenA[k], line[LeftTaps[k].Line].Len);
    rightTap[k] = TapDelay(r.AllPassLenB[k], line[RightTaps[k].Line].Len);
  }

  for (int32_t n = 0; n < count; ++n) {
    // Input: low cut, pre-delay, high cut, diffusion.
    float x = src[n];
    if (lowCutOn) x = 0.5f * (x - plate::FirstOrderAllPass(in.LowCut, x, lowCutCoef));
    const float delayed = pre.Oldest();
    pre.Write(x);
    x = plate::OnePole(in.HighCut, delayed, highCutCoef);
    x = plate::AllPass(line[0], x, g1);
    x = plate::AllPass(line[1], x, g1);
    x = plate::AllPass(line[2], x, g2);
    x = plate::AllPass(line[3], x, g2);

    // Each half takes the other's output from the end of its last delay.
    const float fromLeft = loop.Loss[7] * line[7].Oldest();
    const float fromRight = loop.Loss[11] * line[11].Oldest();

    const float depthL = loop.ModDepth[0] * ModShape(mod.Phase);
    const float depthR = loop.ModDepth[1] * ModShape(mod.Phase + 0x40000000u);
    mod.Phase += loop.ModInc;

    // Left half.
    float a = plate::AllPassShortened(line[4], x + fromRight, -g3, loop.Loss[4], depthL);
    float d = loop.Loss[5] * line[5].Oldest();
    line[5].Write(a);
    d = plate::OnePole(damp.Left, d, dampCoef);
    d += loop.ShelfGain * (d + plate::FirstOrderAllPass(bass.Left, d, loop.CrossCoef));
    d = plate::AllPass(line[6], d, g4, loop.Loss[6]);
    line[7].Write(d);

    // Right half.
    a = plate::AllPassShortened(line[8], x + fromLeft, -g3, loop.Loss[8], depthR);
    d = loop.Loss[9] * line[9].Oldest();
    line[9].Write(a);
    d = plate::OnePole(damp.Right, d, dampCoef);
    d += loop.ShelfGain * (d + plate::FirstOrderAllPass(bass.Right, d, loop.CrossCoef));
    d = plate::AllPass(line[10], d, g4, loop.Loss[10]);
    line[11].Write(d);

    float outL = 0.0f, outR = 0.0f;
    for (int k = 0; k < REVERB_TAP_COUNT; ++k) {
      outL += LeftTaps[k].Sign * line[LeftTaps[k].Line].Tap(leftTap[k]);
      outR += RightTaps[k].Sign * line[RightTaps[k].Line].Tap(rightTap[k]);
    }
    dst[2 * n] = OutputGain * outL;
    dst[2 * n + 1] = OutputGain * outR;
  }

  plate::FlushState(in.LowCut);
  plate::FlushState(in.HighCut);
  plate::FlushState(damp.Left);
  plate::FlushState(damp.Right);
  plate::FlushState(bass.Left);
  plate::FlushState(bass.Right);

  for (int i = 0; i < REVERB_LINE_COUNT; ++i) r.LinePos[i] = line[i].Pos;
  r.PreDelayPos = pre.Pos;
  StoreState(r.RunState104, in);
  StoreState(r.RunState148, damp);
  StoreState(r.RunState164, bass);
  StoreState(r.LibraryArea36, mod);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void Process_Vantic_32FM_32FS(
    const float* Src, float* Dst, int32_t Count, TReverbRecord* Self) {
  if (Count <= 0 || Dst == nullptr) return;
  // The caller relies on Dst holding Count frames afterwards.
  if (Src == nullptr || Self == nullptr || !LayoutValid(*Self)) {
    std::memset(Dst, 0, sizeof(float) * 2 * static_cast<size_t>(Count));
    return;
  }
  ProcessPlate(*Self, Src, Dst, Count);
}
