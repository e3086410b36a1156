// What both forms of the plate read off the record before a block: the
// running states in the record's library areas, the loop coefficients, the
// output taps; and the shape of the tank's modulation.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "PlateParts.h"
#include "ReverbRecord.h"

namespace plate {

// Output level of the tap sums.
inline constexpr float OutputGain = 0.6f;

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

// Coefficients that the library derives from the record once per block.
struct TLoopCoefs {
  float Loss[REVERB_LINE_COUNT];  // gain of each tank line's delay (lines 4-11)
  float ShelfGain;   // (Y - 1) / 2 of one bass shelf, two per round trip
  float CrossCoef;   // crossover all-pass coefficient
  float ModDepth[2]; // peak-to-peak delay change of lines 4 and 8, samples
  uint32_t ModInc;   // modulation phase step per sample
};

TLoopCoefs DeriveLoop(const TReverbRecord& r);

// 0..1 over a cycle of the phase: a triangle bent into parabolic arcs.
inline float ModShape(uint32_t phase) {
  const int32_t s = static_cast<int32_t>(phase);
  const uint32_t magnitude = s < 0 ? 0u - phase : phase;              // 0..2^31
  const float x = float(magnitude) * (1.0f / 1073741824.0f) - 1.0f;  // -1..1
  return 0.5f + 0.5f * x * (2.0f - std::fabs(x));
}

// The second half's modulation runs a quarter cycle behind the first's.
inline constexpr uint32_t ModQuarterCycle = 0x40000000u;

// Signed taps: line and sign, in the order of AllPassLenA / AllPassLenB.
struct TTap {
  int Line;
  float Sign;
};
inline constexpr TTap LeftTaps[REVERB_TAP_COUNT] = {{9, 1}, {9, 1}, {10, -1}, {11, 1},
                                                    {5, -1}, {6, -1}, {7, -1}};
inline constexpr TTap RightTaps[REVERB_TAP_COUNT] = {{5, 1}, {5, 1}, {6, -1}, {7, 1},
                                                     {9, -1}, {10, -1}, {11, -1}};

// Everything a block reads off the record and updates in it.
struct TPlateSetup {
  TLine Line[REVERB_LINE_COUNT];
  TLine Pre;
  TInputState In;
  TDampState Damp;
  TBassState Bass;
  TModState Mod;
  TLoopCoefs Loop;
  bool LowCutOn;  // a coefficient of 0 is not "off" here
  float LowCutCoef, HighCutCoef, DampCoef;
  float G1, G2, G3, G4;
  int32_t LeftTap[REVERB_TAP_COUNT], RightTap[REVERB_TAP_COUNT];  // K of each Tap(K)
};

TPlateSetup ReadSetup(const TReverbRecord& r);
// Flushes the filter states and stores positions and states into the record.
void WriteBack(TPlateSetup& s, TReverbRecord& r);

}  // namespace plate
