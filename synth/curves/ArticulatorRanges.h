#pragma once
// The eight integers of every articulator and the one range each may take.
// An articulator is an envelope (attack, decay and release time scales and a
// sustain level offset; 128 = 100 %) and an LFO (speed, tension, skew and
// pulse width). The editor's wheels, the host parameters and the curve reader
// all hold these integers to the same ranges.
#include <cstdint>

struct TIntRange {
  int32_t Min;
  int32_t Max;

  constexpr bool Contains(int32_t Value) const { return Value >= Min && Value <= Max; }
  constexpr int32_t Clamp(int32_t Value) const {
    return Value < Min ? Min : (Value > Max ? Max : Value);
  }
};

// The position of each integer among an articulator's eight.
enum TArticulatorParam : int32_t {
  apAttack = 0,
  apDecay = 1,
  apSustain = 2,
  apRelease = 3,
  apLFOSpeed = 4,
  apLFOTension = 5,
  apLFOSkew = 6,
  apLFOPulseWidth = 7,
};

inline constexpr int32_t ArticulatorParamCount = 8;

inline constexpr TIntRange EnvTimeScaleRange{0, 256};      // attack, decay, release
inline constexpr TIntRange EnvSustainRange{-128, 128};     // sustain level offset
inline constexpr TIntRange LFOSpeedRange{512, 65536};
inline constexpr TIntRange LFOShapeRange{-128, 128};       // tension, skew
inline constexpr TIntRange LFOPulseWidthRange{-112, 112};

// Indexed by TArticulatorParam.
inline constexpr TIntRange ArticulatorRanges[ArticulatorParamCount] = {
    EnvTimeScaleRange, EnvTimeScaleRange, EnvSustainRange, EnvTimeScaleRange,
    LFOSpeedRange,     LFOShapeRange,     LFOShapeRange,   LFOPulseWidthRange,
};

// The values of a new envelope and a new LFO, which are also the reset values
// of the editor's wheels.
inline constexpr int32_t ArticulatorDefaults[ArticulatorParamCount] = {
    128, 128, 0, 128, 40000, 0, 0, 0,
};
