#pragma once
// The filter stage of a voice's filter modules: the thirteen filter types,
// the per-stage record and the state-variable frequency tables. The engine
// routines that set a stage up, compute its coefficients each sub-block and
// run it over a block are members of TTestPlug (VoiceFilters.cpp).
#include <cstdint>
#include <vector>

#include "dsp/DSP_FiltersEx.h"

// Filter types (the module's FilterType byte).
enum : int32_t {
  FilterStateVariable = 0,  // "Chocolate state variable"
  FilterTwoPoleLP = 1,      // "Lime low pass"
  FilterTwoPoleHP = 2,      // "Lime high pass"
  FilterBiquadLP = 3,       // "Vanilla low pass" .. "Vanilla high shelf": 3..10
  FilterBiquadBP = 4,
  FilterBiquadBS = 5,
  FilterBiquadHP = 6,
  FilterBiquadAP = 7,
  FilterLowShelf = 8,
  FilterPeaking = 9,
  FilterHighShelf = 10,
  FilterLadder = 11,        // "Mango low pass"
  FilterPhaser = 12,        // "Cherry phaser"
  FilterTypeHigh = 12,
};

// Filter modes: 0 off, 1..3 that many stages, 4 and 5 the alternate modes
// with staggered stage frequencies.
inline constexpr int32_t FilterModeHigh = 5;
inline constexpr int32_t FilterStageCount = 3;

// Entries of a state-variable table before a high rate cuts it, and the
// value that ends a cut table.
inline constexpr int32_t SVFTableSize = 4096;
inline constexpr float SVFTableLimit = 1.175f;

// One filter stage: the kernel's coefficients and state, and for the
// state-variable and two-pole types the per-sample ramps of Freq and Res
// (FStep, QStep) and the values reached at the end of the previous block.
struct TFilterStage : TBiquadCoefs {
  float FStep = 0.0f;
  float QStep = 0.0f;
  float PrevF = 0.0f;
  float PrevQ = 0.0f;
};

struct TOpParam;

// Whether a filter module's stage is one of the biquad types, which run
// their stages through BiquadMono.
bool IsBiquadStage(const TOpParam& Filter);

// Fills Table with the state-variable coefficients 2 sin(pi f / rate) for
// the control values F = i / 2048 (0.01 + F = 2 sin(pi f / 44100)) at a
// filter rate of 44100 / RateScale; the table ends early, on SVFTableLimit,
// where the coefficient reaches it.
void BuildSVFTable(std::vector<float>& Table, double RateScale);
