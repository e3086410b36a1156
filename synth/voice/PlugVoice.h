#pragma once
// One sounding note of the engine: the voice record, the per-module state of
// a voice and its processing lists, and the pool the records come from.
//
// Everything here is plain data of fixed size: a voice holds its ten module
// states and every list at its largest possible length, so starting,
// rebuilding and ending voices on the audio thread never touches the heap.
// The records themselves come from a pool the engine fills when it is made.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "curves/DSP_MEnvelope.h"
#include "effects/DSP_Phaser.h"
#include "engine/ParamDescriptors.h"
#include "dsp/SoundKernels.h"
#include "TavmirShapes.h"
#include "VoiceFilters.h"
#include "abi/PlugABI.h"

// Engine voices per instance: 14 notes at unison 9, or 128 single notes.
inline constexpr int32_t VoicePoolSize = 128;
inline constexpr int32_t MaxUnisonOrder = 9;

inline constexpr int32_t VoiceOperatorCount = 6;      // modules 0..5
inline constexpr int32_t VoiceFirstFilter = 6;        // modules 6..8
inline constexpr int32_t VoiceFilterCount = 3;
inline constexpr int32_t VoiceMixModules = 9;         // operators and filters
inline constexpr int32_t VoiceArticulators = 8;       // the most a module has

// Voice states.
inline constexpr int32_t VoicePlaying = 1;
inline constexpr int32_t VoiceReleased = 5;
inline constexpr int32_t VoiceEnding = 9;
inline constexpr int32_t VoiceEnded = 10;

// ShownNote and Key of a voice without one.
inline constexpr int32_t NoVoiceKey = 0x7FFFFFFF;
// Age of a released main voice: older than any held one.
inline constexpr int32_t ReleasedVoiceAge = 0x4FFFFFFF;
// Pitch value that makes the next block recompute the operator frequencies:
// 2^31, which no pitch in cents reaches.
inline constexpr float PitchRefresh = 2147483648.0f;

// A list of at most Capacity pointers with its length.
template <typename T, int32_t Capacity>
struct TFixedList {
  T Items[Capacity];
  int32_t Count = 0;

  void Clear() { Count = 0; }
  // Further items beyond the capacity are dropped; the lists are sized so
  // that none can arrive.
  void Add(T Item) {
    if (Count < Capacity) Items[Count++] = Item;
  }
  int32_t High() const { return Count - 1; }
  bool Empty() const { return Count == 0; }
  T operator[](int32_t Index) const { return Items[Index]; }
  const T* begin() const { return Items; }
  const T* end() const { return Items + Count; }
};

// A phase-modulation destination: Target += Amount x the source's sample.
struct TFMTarget {
  float* Target;
  float Amount;
};

// A ring-modulation destination: Target := (Amount x sample + Rest) x Target.
struct TRMTarget {
  float* Target;
  float Amount;
  float Rest;
};

struct TOpParam;

// A phase-modulation input an operator gathers from its source's output
// block: Source's record Record of FMTargets.
struct TFMInput {
  const TOpParam* Source;
  int32_t Record;
};

// The state of one module (operator, filter or the effects module) in one
// voice.
struct TOpParam {
  int32_t Index;       // module index 0..9
  uint8_t Active;      // processed for this voice
  uint8_t PerSample;   // operator: needs the sample-by-sample path
  float OutL, OutR;    // target gains into the dry mix
  float CurOutL, CurOutR;
  float SendL, SendR;  // target gains into the effects send
  float CurSendL, CurSendR;
  float FilterAmount[VoiceFilterCount];  // feed into filter 6, 7, 8

  // Oscillator. Phase counts cycles until a pitch table is chosen, table
  // samples afterwards.
  double Phase;
  float BaseStep;      // cycles per sample before the articulators
  float RMAcc;         // ring-modulation accumulator of the current sample
  float PitchFactor;   // exp(pitch articulator x range)
  float PMInput;       // phase modulation collected for the next sample
  float Step;          // table samples per output sample
  const float* Table;  // nil until a pitch table is chosen
  int32_t Mask, Size;
  float InvSize;
  int32_t FirstFade, LastFade;
  TShapeTableRec* TableRec;  // nil with the base table
  float* OutPtr;             // write position in the module's work block
  TFMTarget FMTargets[VoiceOperatorCount];
  TRMTarget RMTargets[VoiceOperatorCount];
  int32_t FMCount, RMCount;
  // The same connections seen from the target, for the render that gathers
  // them: first the sources listed after this operator (they reach it a
  // sample later), then those listed before it, each group in list order;
  // SelfFM is this operator's own record in FMTargets, -1 without.
  TFMInput FMInputs[VoiceOperatorCount];
  int32_t FMLateCount, FMInputCount;
  int32_t SelfFM;
  TTwoPoleHPState DCRecord;
  float NoiseAmount, NoiseKeep, NoiseOffset;
  int32_t SoftCount;   // samples of attack softening left, -1 = none
  float SoftCoef, SoftStep, SoftPrev;

  // Plucked string: a delay line in a table block of the pool.
  int32_t PluckLength;
  float PluckFeedbackCache;
  float PluckDelayComp;          // line length plus the damping filter's delay
  TShapeTableRec* PluckBlock;    // the block that holds the line, nil without
  float* PluckBuffer;
  float* PluckPtr;               // nil while no string runs
  float* PluckEnd;
  float PluckLast, PluckC, PluckG;
  uint32_t PluckFrac;            // 32-bit fraction of the read position
  int32_t SpeedInt;              // read speed, 32.32 fixed point
  uint32_t SpeedFrac;
  int32_t PendingSteps;
  float PluckCur, PluckPrev;

  // Filter stage (filter modules; VoiceFilters.cpp).
  uint8_t FilterType;
  int32_t StageHigh;   // last stage in use, -1: no filter stage
  int32_t Alternate;   // 1: staggered stage frequencies (modes 4 and 5)
  float StageNorm;     // per-stage share of resonance, levels and gain
  float StageScale;    // bandwidth scale of the band-pass and band-stop types
  float RateScale;     // 44100 / the filter's own rate
  bool Oversample2;    // the stage runs at twice the voice rate
  bool AltMode;        // the alternate resonance switch
  TFilterStage Stages[FilterStageCount];
  TPhaserState Phaser;

  // Articulators: the value of each target and its ramp.
  float ArtValue[VoiceArticulators];
  float ArtPrev[VoiceArticulators];
  float ArtStep[VoiceArticulators];
  float ArtBase[VoiceArticulators];  // note-start value, maps applied
  TArticulatorState ArtStates[VoiceArticulators];
  uint8_t ArtActive[VoiceArticulators];
  TFixedList<int32_t, VoiceArticulators> ActiveArts;
  int32_t ActiveArtsHigh;
};

// One engine voice. The host knows only the main voice of a note; unison
// copies are linked behind it through Next.
struct TPlugVoice {
  intptr_t HostTag;
  const TVanticVoiceParams* Params;  // the host's record, read until the voice ends
  int32_t State;
  int32_t ControlCountdown;
  float Pitch;          // cents; PitchRefresh forces the frequencies to be recomputed
  int32_t FirstBlock;
  int32_t ShownNote;    // note on the editor keyboard, NoVoiceKey when none
  int32_t NoteId;
  int32_t Key;          // rounded key of the one-voice-per-key rule, NoVoiceKey for copies
  int32_t OscUnisonRole;  // 0 normal, -1 main voice of an oscillator-only group, 1 copy
  int32_t BufferBank;     // 0 or 6
  float UnisonGainSaved;
  float UnisonPhase;
  float UnisonPanPos;
  float UnisonGain;
  float UnisonRatio;
  float VoiceGain;
  float UnisonDetune;
  float UnisonSpread;
  float LayerGain;
  float SpreadGain;
  bool IsSubLayer;
  TPlugVoice* Next;
  TPlugVoice* First;    // the main voice; nil for the main voice itself
  int32_t LinkedCount;  // main voice: linked voices not yet ended
  int32_t Age;          // main voice: samples since start; -1 for copies and after the end
  int32_t ModXIndex, ModYIndex;
  float ModX, ModY;
  TOpParam Modules[ModuleCount];

  // Processing lists (pointers into Modules).
  TFixedList<TOpParam*, VoiceOperatorCount> ProcessList;  // per-sample operators first
  int32_t PerSampleHigh;
  int32_t ProcessHigh;
  // The per-sample operators gather their phase-modulation inputs (FMInputs)
  // from the output blocks of their sources.
  bool GatherInputs;
  // With gathered inputs and no loop across operators: they can render one
  // after the other, each its whole sub-block, in the order of BlockList
  // (every source before its targets).
  bool BlockOrder;
  TFixedList<TOpParam*, VoiceOperatorCount> BlockList;
  // With BlockList whole: the depth of each per-sample operator by list
  // position (one deeper than its deepest source, 0 without one) and the
  // deepest.
  int32_t ListDepth[VoiceOperatorCount];
  int32_t DeepestDepth;
  TFixedList<TOpParam*, VoiceMixModules> FilterInputs[VoiceFilterCount];
  TFixedList<TOpParam*, VoiceMixModules> OutputList;
  TFixedList<TOpParam*, VoiceMixModules> DCList;
  TFixedList<TOpParam*, VoiceMixModules> SoftList;
  TFixedList<TOpParam*, VoiceMixModules> SendList;
  TFixedList<TOpParam*, ModuleCount> ArtList;

  bool Pooled;  // the record is handed out by its pool
};

// What a note start hands the set-up of each of its voices.
struct TVoiceStart {
  intptr_t HostTag;
  const TVanticVoiceParams* Params;
  float Pitch;         // the unglided pitch in cents
  float Key;           // key for the keyboard maps (the sub layer's an octave lower)
  float Velocity;      // 0..1
  float UnisonPos;     // 0..1, 0.5 for a single voice
  float EnvVariation;  // attack and decay factor of this copy, 1/128 = none
  float AttackScale;   // velocity link to the attack length
  float AttackTime;    // velocity link to the attack start
  bool Glide;
};

// The voice records of one engine instance, made at once. Take and Give
// never allocate.
class TVoicePool {
 public:
  explicit TVoicePool(int32_t Capacity);
  TVoicePool(const TVoicePool&) = delete;
  TVoicePool& operator=(const TVoicePool&) = delete;

  // A free record (fields undefined), nil when every record is out.
  TPlugVoice* Take();
  void Give(TPlugVoice* Voice);
  // Voice is one of this pool's records and is handed out.
  bool Owns(const TPlugVoice* Voice) const;
  int32_t FreeCount() const { return FFreeCount; }
  int32_t Capacity() const { return FCapacity; }

 private:
  int32_t FCapacity;
  std::unique_ptr<TPlugVoice[]> FRecords;
  std::unique_ptr<TPlugVoice*[]> FFree;
  int32_t FFreeCount;
};

// A field of the host's voice record; a value that is not finite counts as 0.
inline float VoiceParam(float Value) { return std::isfinite(Value) ? Value : 0.0f; }

// A switch byte that the editor writes without the host lock while the audio
// thread reads it.
inline uint8_t LoadOption(const uint8_t& Byte) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(Byte)).load(std::memory_order_relaxed);
}
inline void StoreOption(uint8_t& Byte, uint8_t Value) {
  std::atomic_ref<uint8_t>(Byte).store(Value, std::memory_order_relaxed);
}
