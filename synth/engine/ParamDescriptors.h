#pragma once
// The host parameters: 597 integers addressed by a flat index 0..596. Every
// parameter stands for one editor control, which gives its range, its reset
// value and (through its hint) its name. This unit holds the controls' data
// as the editor form sets them and the table of all 597 parameters laid out
// from it; the engine reads it now, the editor form later.
//
// Layout of the flat index:
//   0..19     main
//   20..325   operators 1-6, 51 each: 3 own, then 6 articulator targets x 8
//   326..399  filter 1: 10 own, then 8 targets x 8
//   400..473  filter 2: the same
//   474..546  filter 3: 9 own (no "To next filter"), then 8 targets x 8
//   547..570  effects module: 9 effect parameters, then 3 delay units x 5
//   571..586  effects module: 2 targets x 8
//   587..595  main: mixing equalizer
//   596       main: portamento
#include <array>
#include <cstdint>
#include <string_view>

#include "curves/ArticulatorRanges.h"

inline constexpr int32_t ParamCount = 597;

// The HPM_GetParamFlags answer of a parameter whose range is centred on 0
// (levels, pans, offsets); every other parameter answers 0.
inline constexpr int32_t ParamFlagBipolar = 4;

// How the hint text of a value is made (the bridge's value-text routines).
enum class THintClass : uint8_t {
  None,         // no hint
  RatioOf128,   // percent of value / 128
  RatioOfMax,   // percent of value / Max
  RatioOfRange, // percent of (value - Min) / (Max - Min)
  Semitones,    // pitch in semitones
  Cents,        // pitch in cents
  Pan,          // value div 2 as a pan of 64
  DelayTime,    // beats:48ths when tempo-synced, else milliseconds
  DelayOffset,  // the delay's computed stereo offset in ms, left or right
  EQLevel,      // value / 100 dB
  EQFrequency,  // the band's computed frequency in Hz
  EQWidth,      // value / 65536
};

// One editor control that stands for host parameters.
struct TControlDesc {
  std::string_view Control;  // the form's control
  int32_t Min, Max, Default; // Default = the control's reset value
  std::string_view Hint;     // the hint as the form sets it, codes included
  THintClass HintClass;
  int32_t Flags;             // the HPM_GetParamFlags answer
};

// Main page, local index = entry.
inline constexpr std::array<TControlDesc, 20> MainControls{{
    {"MainVolSlider", 0, 160, 128, "^b^aMaster level", THintClass::RatioOf128, 0},
    {"MainLFOVolSlider", -128, 128, 0, "^b^aMaster LFO level", THintClass::RatioOfMax, ParamFlagBipolar},
    {"MainPitchSlider", -24, 24, 0, "^b^aMaster pitch", THintClass::Semitones, ParamFlagBipolar},
    {"VolAttWheel", 0, 256, 128, "^b^aVolume attack", THintClass::RatioOf128, 0},
    {"VolDecWheel", 0, 256, 128, "^b^aVolume decay", THintClass::RatioOf128, 0},
    {"VolSusWheel", -128, 128, 0, "^b^aVolume sustain", THintClass::RatioOf128, 0},
    {"VolRelWheel", 0, 256, 128, "^b^aVolume release", THintClass::RatioOf128, 0},
    {"FAttWheel", 0, 256, 128, "^b^aFilter attack", THintClass::RatioOf128, 0},
    {"FDecWheel", 0, 256, 128, "^b^aFilter decay", THintClass::RatioOf128, 0},
    {"FSusWheel", -128, 128, 0, "^b^aFilter sustain", THintClass::RatioOf128, 0},
    {"FRelWheel", 0, 256, 128, "^b^aFilter release", THintClass::RatioOf128, 0},
    {"FatOrderSelect", 1, 9, 1, "^b^aUnison order", THintClass::None, 0},
    {"FatPanWheel", 0, 128, 128, "^b^aUnison panning", THintClass::RatioOfRange, 0},
    {"FatVolWheel", 16, 128, 100, "^b^aUnison volume", THintClass::RatioOfRange, 0},
    {"FatPitchWheel", 0, 256, 128, "^b^aUnison pitch", THintClass::RatioOfRange, 0},
    {"FatSubWheel", 0, 96, 0, "^b^aUnison sub level", THintClass::RatioOfRange, 0},
    {"FatPhaseWheel", 0, 128, 16, "^b^aUnison phase", THintClass::RatioOfRange, 0},
    {"FatEnvWheel", 0, 192, 0, "^b^aUnison envelope variation", THintClass::RatioOfRange, 0},
    {"ModXWheel", 0, 512, 256, "^b^aModulation X", THintClass::RatioOfMax, 0},
    {"ModYWheel", 0, 512, 256, "^b^aModulation Y", THintClass::RatioOfMax, 0},
}};

// Operator page, local index = entry.
inline constexpr std::array<TControlDesc, 3> OperatorControls{{
    {"PhaseWheel", 0, 256, 0, "^b^aStarting phase", THintClass::RatioOfMax, 0},
    {"VolWheel", -256, 256, 256, "^b^aVolume", THintClass::RatioOfMax, ParamFlagBipolar},
    {"PEnvRangeWheel", 0, 4800, 1200, "^b^aPitch envelope/LFO amount", THintClass::Cents, 0},
}};

// Filter page, local index = entry; the third filter has no entry 9.
// Local index 4 is shown by one of two controls of the same range and name:
// FLowWheel for the state-variable type (reset value 0, the table's default)
// and FilterGainControl for the shelf, peaking and drive types.
inline constexpr std::array<TControlDesc, 10> FilterControls{{
    {"FOrderSelect", 0, 5, 1, "^b^aFilter mode", THintClass::None, 0},
    {"FEnvWheel", 0, 256, 128, "^b^aCutoff envelope / LFO amount", THintClass::RatioOfMax, 0},
    {"FCutWheel", 0, 256, 128, "^b^aCutoff frequency", THintClass::RatioOfMax, 0},
    {"FResWheel", 0, 256, 128, "^b^aResonance / bw / feedback", THintClass::RatioOfMax, 0},
    {"FLowWheel", 0, 128, 0, "^b^aLow / gain / drive", THintClass::RatioOfMax, 0},
    {"FBandWheel", 0, 128, 0, "^b^aBand", THintClass::RatioOfMax, 0},
    {"FHighWheel", 0, 128, 0, "^b^aHigh", THintClass::RatioOfMax, 0},
    {"WSPreAmpWheel", 64, 192, 128, "^b^aWaveshaper pre amp", THintClass::RatioOf128, 0},
    {"WSMixWheel", 0, 128, 0, "^b^aWaveshaper mix", THintClass::RatioOfMax, 0},
    {"ToNextFWheel", -256, 256, 0, "^b^aTo next filter", THintClass::RatioOfMax, ParamFlagBipolar},
}};
inline constexpr TControlDesc FilterGainControl{
    "FGainWheel", 0, 128, 128, "^b^aLow / gain / drive", THintClass::RatioOfMax, 0};

// Effects page: the module's own parameters 0..8.
inline constexpr std::array<TControlDesc, 9> EffectsControls{{
    {"FXPanWheel", -128, 128, 0, "^b^aPanning", THintClass::Pan, ParamFlagBipolar},
    {"ChOrderSelect", 0, 9, 4, "^b^aChorus order", THintClass::RatioOfMax, 0},
    {"ChDepthWheel", 0, 1024, 512, "^b^aChorus depth", THintClass::RatioOfMax, 0},
    {"ChSpeedWheel", 0, 1024, 768, "^b^aChorus speed", THintClass::RatioOfMax, 0},
    {"ChDelayWheel", 0, 128, 8, "^b^aChorus delay", THintClass::RatioOfMax, 0},
    {"ChSpreadWheel", 0, 128, 128, "^b^aChorus spread", THintClass::RatioOfMax, 0},
    {"ChCrossWheel", -128, 128, -32, "^b^aChorus cross", THintClass::RatioOfMax, ParamFlagBipolar},
    {"ChVolWheel", -128, 128, 128, "^b^aChorus volume", THintClass::RatioOfMax, ParamFlagBipolar},
    {"FXSendVolWheel", 0, 128, 128, "^b^aSend level", THintClass::RatioOfMax, 0},
}};

// The five fields of a delay unit. The three units share these controls, so
// their parameters (local 9 + 5d + field) share names too.
inline constexpr int32_t DelayUnitCount = 3;
inline constexpr std::array<TControlDesc, 5> DelayControls{{
    {"DelFBWheel", 0, 127, 64, "^b^aDelay feedback level", THintClass::RatioOfMax, 0},
    {"DelTimeWheel", 0, 384, 144, "^b^aDelay time", THintClass::DelayTime, 0},
    {"DelTimeOfsWheel", -512, 512, 0, "^b^aDelay time stereo offset", THintClass::DelayOffset, ParamFlagBipolar},
    {"DelVolWheel", -128, 128, 64, "^b^aDelay volume", THintClass::RatioOfMax, ParamFlagBipolar},
    {"DelModeSelect", 0, 2, 0, "^b^aDelay feedback mode", THintClass::None, 0},
}};

// Mixing equalizer, main local index 40 + entry: levels, frequencies, widths
// of bands 1-3.
inline constexpr std::array<TControlDesc, 9> MixEQControls{{
    {"MixEQLevel1Slider", -1800, 1800, 0, "^b^aEQ band 1 level", THintClass::EQLevel, ParamFlagBipolar},
    {"MixEQLevel2Slider", -1800, 1800, 0, "^b^aEQ band 2 level", THintClass::EQLevel, ParamFlagBipolar},
    {"MixEQLevel3Slider", -1800, 1800, 0, "^b^aEQ band 3 level", THintClass::EQLevel, ParamFlagBipolar},
    {"MixEQFreq1Wheel", 0, 65536, 8950, "^b^aEQ band 1 freq", THintClass::EQFrequency, 0},
    {"MixEQFreq2Wheel", 0, 65536, 33145, "^b^aEQ band 2 freq", THintClass::EQFrequency, 0},
    {"MixEQFreq3Wheel", 0, 65536, 49305, "^b^aEQ band 3 freq", THintClass::EQFrequency, 0},
    {"MixEQBW1Wheel", 0, 65536, 17500, "^b^aEQ band 1 width", THintClass::EQWidth, 0},
    {"MixEQBW2Wheel", 0, 65536, 17500, "^b^aEQ band 2 width", THintClass::EQWidth, 0},
    {"MixEQBW3Wheel", 0, 65536, 17500, "^b^aEQ band 3 width", THintClass::EQWidth, 0},
}};

// Main local index 49: a button whose Down state (0/1) is the value.
inline constexpr TControlDesc PortaControl{
    "PortaBtn", 0, 1, 0, "^b^aPortamento", THintClass::None, 0};

// The curve editor's wheels, one per articulator integer (TArticulatorParam).
// Their hints carry an empty short part before the "|".
inline constexpr std::array<TControlDesc, ArticulatorParamCount> ArticulatorControls{{
    {"EnvAttWheel", EnvTimeScaleRange.Min, EnvTimeScaleRange.Max, ArticulatorDefaults[apAttack],
     "|^b^aAttack time scale", THintClass::None, 0},
    {"EnvDecWheel", EnvTimeScaleRange.Min, EnvTimeScaleRange.Max, ArticulatorDefaults[apDecay],
     "|^b^aDecay time scale", THintClass::None, 0},
    {"EnvSusWheel", EnvSustainRange.Min, EnvSustainRange.Max, ArticulatorDefaults[apSustain],
     "|^b^aSustain level offset", THintClass::None, ParamFlagBipolar},
    {"EnvRelWheel", EnvTimeScaleRange.Min, EnvTimeScaleRange.Max, ArticulatorDefaults[apRelease],
     "|^b^aRelease time scale", THintClass::None, 0},
    {"LFOSpeedWheel", LFOSpeedRange.Min, LFOSpeedRange.Max, ArticulatorDefaults[apLFOSpeed],
     "|^b^aLFO speed", THintClass::None, 0},
    {"LFOTensionWheel", LFOShapeRange.Min, LFOShapeRange.Max, ArticulatorDefaults[apLFOTension],
     "|^b^aLFO tension", THintClass::None, ParamFlagBipolar},
    {"LFOSkewWheel", LFOShapeRange.Min, LFOShapeRange.Max, ArticulatorDefaults[apLFOSkew],
     "|^b^aLFO skew", THintClass::None, ParamFlagBipolar},
    {"LFOPWWheel", LFOPulseWidthRange.Min, LFOPulseWidthRange.Max, ArticulatorDefaults[apLFOPulseWidth],
     "|^b^aLFO pulse width", THintClass::None, ParamFlagBipolar},
}};

// The modules in tab order: operators 0-5, filters 6-8, the effects module 9.
inline constexpr int32_t ModuleCount = 10;
inline constexpr int32_t EffectsModule = 9;
inline constexpr int32_t ModuleFirstParam[ModuleCount] = {20, 71, 122, 173, 224, 275, 326, 400, 474, 547};
inline constexpr int32_t ModuleControlCount[ModuleCount] = {3, 3, 3, 3, 3, 3, 10, 10, 9, 24};
inline constexpr int32_t MixEQFirstParam = 587;     // main local index 40
inline constexpr int32_t PortamentoParam = 596;     // main local index 49

// Articulator targets by module kind, as the names spell them (lower case;
// a parameter's name raises the first letter).
inline constexpr std::array<std::string_view, 6> OperatorTargets{
    "panning", "volume", "input modulation", "pitch", "phase", "plucked damp"};
inline constexpr std::array<std::string_view, 8> FilterTargets{
    "panning", "volume", "filter cutoff frequency", "filter resonance / bw / feedback",
    "filter low / gain / drive", "filter band", "filter high", "waveshaper"};
inline constexpr std::array<std::string_view, 2> EffectsTargets{"panning", "volume"};

enum class TParamSection : uint8_t {
  Main,         // main 0..19, Module -1
  Operator,     // an operator's own parameter
  Filter,       // a filter's own parameter
  Effects,      // effects module 0..8
  Delay,        // effects module 9..23: delay unit (L - 9) div 5, field (L - 9) mod 5
  Articulator,  // articulator integer LocalIndex of target Target of Module
  MixEQ,        // main 40..48, Module -1
  Portamento,   // main 49, Module -1
};

inline constexpr int32_t ParamNameCapacity = 72;  // with the terminating zero

struct TParamDescriptor {
  TParamSection Section;
  int32_t Module;      // 0..9, -1 for the main section (with EQ and portamento)
  int32_t LocalIndex;  // own: index within the module (main: 0..19, 40..49); articulator: 0..7
  int32_t Target;      // the articulator target, -1 for own parameters
  char Name[ParamNameCapacity];  // zero-terminated, as GetName gives it
  int32_t Min, Max, Default;
  THintClass HintClass;
  int32_t Flags;       // the HPM_GetParamFlags answer

  constexpr std::string_view NameText() const { return Name; }
};

// All 597 parameters, by flat index.
const std::array<TParamDescriptor, ParamCount>& ParamDescriptors();

// The parameter of a flat index, or nullptr outside 0..596.
const TParamDescriptor* FindParamDescriptor(int32_t Index);
