#pragma once
// The synth state stream: an instance's whole patch as the host saves it,
// the default state file holds it and preset copy and paste carries it.
//
// A stream is one little-endian version dword, then the body: a zlib stream
// from version 5 on, plain bytes before. The writer always writes version
// 19; the reader takes versions 0..19.
//
// A load is split in two. ReadSynthState parses and checks the whole stream
// into a TSynthState beside the engine, touching nothing of it; only a
// complete, checked state reaches TTestPlug::CommitSynthState, which swaps it
// in under the host lock. A damaged stream therefore changes nothing. The
// record is plain data and new objects, so a caller may also build or edit
// one (a converted preset) and commit it the same way.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "curves/OpArticulator.h"
#include "Streams.h"
#include "engine/TestPlug.h"

inline constexpr int32_t SynthStateVersion = 19;
// The version dword that marks a stream no reader takes.
inline constexpr int32_t SynthStateNoVersion = 2147483647;
// The longest info text a stream may carry.
inline constexpr int32_t MaxInfoTextBytes = 1 << 20;

// The filter settings record: 12 dwords. The first four hold the filter's
// switches, the rest are kept as read and written back.
inline constexpr int32_t FilterSettingWords = 12;
enum : int32_t {
  fsFilterType = 0,              // 0..12
  fsOversampleWhenRequired = 1,  // 0, 1
  fsAltResonance = 2,            // 0, 1
  fsWaveshaperOn = 3,            // 0, 1
};

// The first 23 bytes of a delay record.
struct TStateDelay {
  int32_t Feedback = 0;
  int32_t Time = 0;
  int32_t TimeOffset = 0;
  int32_t Volume = 0;
  int32_t FeedbackMode = 0;  // 0..2
  uint8_t TempoSync = 0;
  uint8_t DelayRouted = 0;
  uint8_t DelayOn = 0;
};

// The saved part of a mixing-equalizer band.
struct TStateEQBand {
  int32_t Gain = 0;
  int32_t Freq = 0;
  int32_t Width = 0;
  int32_t Type = 0;  // 0..2
};

// One module record: an operator (0..5), a filter (6..8) or the effects
// module (9). Fields of the other kinds stay at zero and are not stored.
struct TStateModule {
  int32_t Params[ModuleParamWords] = {};

  // Operator: the shape record.
  int32_t Ratio = 0;
  int32_t FreqOffset = 0;
  int32_t Noise = 0;
  TShapeDescription Description{};
  uint8_t Half = 0, HalfSilent = 0, Abs = 0;
  uint8_t FreeRun = 0, Center = 0, DeClick = 0, Pluck = 0, BandLimit = 0;

  // Filter: the settings record, the waveshaper map and its layout.
  int32_t FilterSettings[FilterSettingWords] = {};
  uint8_t WaveshaperBipolar = 0;
  std::unique_ptr<TMMap> WaveshaperMap;

  // Every articulator of the module in array order (operator 6, filter 8,
  // effects module 2).
  std::vector<std::unique_ptr<TOpArticulator>> Articulators;
};

struct TSynthState {
  TSynthSettings Settings{};
  int32_t SoftenAmount = 0;
  // The option bytes; which switch lives where is one table in the commit
  // and the capture.
  uint8_t OptionBytes[OptionByteCount] = {};
  TStateDelay Delays[DelayUnitCount];
  TReverbSettings Reverb{};
  int32_t MixEQMode = 0;  // 0..3
  TStateEQBand MixEQ[MixEQBandCount];
  std::string InfoText;   // the info editor's bytes, as they came
  TStateModule Modules[ModuleCount];
};

// What a read made of a stream.
enum class TStateReadResult {
  Loaded,   // Out holds the complete state
  Refused,  // a version no reader takes: nothing was read, nothing to report
  Damaged,  // short, corrupt or inconsistent: Out is to be thrown away
};

// Reads a state stream from its version dword on. Every count is checked
// against the bytes really there and every value that becomes a size, count
// or index is clamped into its range. Never throws for bad input.
TStateReadResult ReadSynthState(TStream& Source, TSynthState& Out);
// The body alone, plain (already decompressed), as version Version has it.
// False when it ends early or is inconsistent.
bool ReadSynthStateBody(TStream& Body, int32_t Version, TSynthState& Out);

// Writes version 19: the version dword, then the body compressed. Throws
// EStreamError when the sink takes fewer bytes than given.
void WriteSynthState(const TSynthState& State, TStream& Sink);
// The plain body of version 19.
void WriteSynthStateBody(const TSynthState& State, TStream& Body);

// A new articulator for slot Index of a module of Kind, as a new instance
// has it: mode, level clamping and the maps' defaults.
std::unique_ptr<TOpArticulator> NewModuleArticulator(int32_t Kind, int32_t Index);
// A copy of an articulator or a map through its own stream.
std::unique_ptr<TOpArticulator> CloneArticulator(TOpArticulator& Source, int32_t Kind, int32_t Index);
std::unique_ptr<TMMap> CloneMap(const TMMap& Source);
// A record with every module's objects made (the articulators of each kind
// and the filters' maps), ready to be filled or edited.
void InitStateModules(TSynthState& State);

// The message a failed load or save shows.
inline constexpr const char* StateFailureMessage =
    "Something went wrong loading the Tavmir plugin state. Please contact us.";
