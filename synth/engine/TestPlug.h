#pragma once
// The synthesizer engine: the plugin object CreatePlugInstance makes. It holds
// the patch (the settings block, the option bytes, the ten module records, the
// delay, reverb and mixing-equalizer records), the values derived from it
// that the render reads, the rates, and the editor's selections.
//
// The update routines compute into plain fields the settings that the
// effect objects (oversamplers, delay lines, reverb, chorus) take, and make,
// size and free those objects from them on the control thread.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "curves/ArticulatorRanges.h"
#include "dsp/AudioRenderer.h"
#include "effects/DSP_Delay.h"
#include "dsp/DSP_FiltersEx.h"
#include "effects/DSP_Flanger.h"
#include "effects/DSP_KXReverb.h"
#include "effects/DSP_Oversample.h"
#include "dx7/DX7_SYSEX.h"
#include "curves/OpArticulator.h"
#include "ParamDescriptors.h"
#include "plugin/QM_PlugBridge.h"
#include "core/QuickLists.h"
#include "voice/PlugVoice.h"
#include "voice/TavmirShapes.h"

// The library's one info record, the same for every instance.
extern const TVanticPlugInfo TavmirPlugInfo;

inline constexpr int32_t MatrixPages = 2;   // 0 frequency modulation and filter feeds, 1 ring modulation
inline constexpr int32_t MatrixSize = 9;    // rows = destination module, columns = source
inline constexpr int32_t MatrixPanColumn = 6;
inline constexpr int32_t MatrixEffectsColumn = 7;
inline constexpr int32_t MatrixOutputColumn = 8;
inline constexpr int32_t OperatorCount = 6;
inline constexpr int32_t FirstFilterModule = 6;
inline constexpr int32_t FilterCount = 3;
inline constexpr int32_t MixEQBandCount = 3;
inline constexpr int32_t OptionByteCount = 12;
inline constexpr int32_t PortaOnByte = 4;             // OptionBytes[4]
inline constexpr int32_t ModuleParamWords = 10;       // Params saved per module
inline constexpr int32_t MaxArticulators = 8;         // per module: operator 6, filter 8, effects 2
inline constexpr int32_t HarmonicCount = 256;
inline constexpr int32_t ControlDividers[2] = {96, 8};  // by control-rate choice (choice > 0)
inline constexpr int32_t MaxOversampleStages = 6;
// The glide memory's "none": a bit pattern, a NaN as a float.
inline constexpr uint32_t GlideNoneBits = 0x7FFFFFFF;

// Module kinds (TOperator::Kind).
enum : int32_t { KindOperator = 0, KindFilter = 1, KindEffects = 2 };

// The settings block: the patch's main integers as the state stream stores
// them. The stream writes the fields in this order, the main integers split:
// MainParams 0..2, ModMatrix, MainParams 3..17, EffectParams, SendTrack,
// MainParams 18, 19, the option dwords, option bytes, the two option dwords
// and MatrixMute (962 bytes).
struct TSynthSettings {
  int32_t MainParams[20];
  int32_t ModMatrix[MatrixPages][MatrixSize][MatrixSize];  // [page][destination][source]
  int32_t EffectParams[9];
  int32_t SendTrack;          // -1 = no send track
  // The five option dwords (block offsets 768..784).
  float ModSmoothFactor;      // 768: set by SetControlRate, 0.01^(ControlScale / 96)
  int32_t ControlRateLive;    // 772: control-rate choice, 0 = divider 96, else 8
  int32_t ControlRateRender;  // 776
  int32_t OversampleLive;     // 780: oversampling stage counts 0..6
  int32_t OversampleRender;   // 784
  // The four option bytes (788..791), the editor's switches.
  uint8_t ModSmooth;
  uint8_t Randomness;
  uint8_t GlobalPitchArt;
  uint8_t OneVoicePerKey;
  // The two option dwords (792, 796).
  int32_t OptionDwords[2];
  uint8_t MatrixMute[MatrixPages][MatrixSize][MatrixSize];  // non-zero: the cell counts as 0
};

// The ten module records: operators 0..5, filters 6..8, the effects module 9.
struct TOperator {
  // Own parameters (operators 3, filters 10, the effects module none).
  int32_t Params[ModuleParamWords];

  // Operator: the pitch fields (the shape record's dwords 1..3).
  int32_t Ratio;        // frequency factor, 20000 = x1
  int32_t FreqOffset;   // fixed frequency in hundredths of a hertz, 0 = off
  int32_t Noise;
  TShapeDescription Description;
  uint8_t Half, HalfSilent, Abs;  // shape options
  uint8_t FreeRun, Center, DeClick, Pluck, BandLimit;  // operator switches
  uint8_t AttenuateRinging, HighQuality;
  uint8_t RenderQuality;  // copy of the engine's RenderQuality
  uint8_t BipolarShape;
  TTavmirShape* Shape;    // the shared band-limited shape (one reference), nil without one
  // Operator derived values.
  float StartPhase;       // Params[0] / 256 of a cycle
  float Volume;           // Params[1] / 256
  float PitchEnvRange;    // Params[2] x 2 x LnCent
  double FreqFactor;      // Ratio x NoteBase / 20000
  double FixedStep;       // FreqOffset / (OversampledRate x 100)

  // Filter: the 48 bytes of filter settings the state stream keeps.
  int32_t FilterSettings[12];
  uint8_t WaveshaperBipolar;
  float WaveshaperCentre;  // 0.5
  // The waveshaper: its switch, its transfer curve and the table built from
  // it (BuildWaveshaperTable). WaveshaperTable points at entry 0 inside
  // WaveshaperBlock, which has one guard entry before it and one after entry
  // WaveshaperLast; both are nil while the waveshaper is off.
  uint8_t WaveshaperOn;
  std::unique_ptr<TMMap> WaveshaperMap;
  std::unique_ptr<int16_t[]> WaveshaperBlock;
  int16_t* WaveshaperTable;
  int32_t WaveshaperLast;  // 16383 for a unipolar map, 32767 for a bipolar one
  float FilterGains[3];    // 1.0
  // Filter derived values.
  float CutoffAmount;      // Params[1] / 128
  float CutoffLFOGain;     // CutoffAmount x master LFO gain
  float Cutoff, Resonance; // Params[2] / 256, [3] / 256
  float Low, Band, High;   // ExpLevel(Params[4..6], 128)
  float WSPreAmp, WSMix;   // Params[7] / 128, [8] / 128
  float ToNextGain;        // ExpLevel(Params[9], 256)
  // Filter switches: the filter type (0..12) and two bytes of the editor.
  uint8_t FilterType = 1;
  uint8_t OversampleWhenRequired;
  uint8_t AltResonance;
  // Cutoff and Resonance as the render took them at the start of the voice
  // block; the filter stage reads only these.
  float CutoffNow, ResonanceNow;

  // Matrix derived values (operators and filters).
  float Pan;
  float EffectsGain;
  float OutputGain;
  uint8_t InUse;

  // One articulator per target: operators 6, filters 8, the effects module 2.
  int32_t ArticulatorCount;
  std::vector<std::unique_ptr<TOpArticulator>> Articulators;

  int32_t FirstParam;     // flat index of the first own parameter
  int32_t ControlCount;   // own parameters
  int32_t Kind;           // KindOperator, KindFilter, KindEffects
};

// One of the three delay units.
struct TDelayRecord {
  int32_t Feedback;      // 0..127
  int32_t Time;          // 0..384
  int32_t TimeOffset;    // -512..512
  int32_t Volume;        // -128..128
  int32_t FeedbackMode;  // 0..2
  uint8_t TempoSync;
  uint8_t DelayRouted;   // serial
  uint8_t DelayOn;
  // Derived: what the delay line takes.
  int32_t BaseLength;    // frames
  int32_t LengthL, LengthR;
  float FeedbackGain;    // Feedback / 128
  float OutputGain;      // ExpLevel(Volume, 128)
  float StereoOffset;    // hundredths of a millisecond, signed
  uint8_t Active;        // serial: the echoes feed the next stage
  // The echo line, nil while the unit is off. The render plays it in mode
  // FeedbackMode with gain OutputGain; the stereo offset delays one channel
  // by writing it OffsetL or OffsetR bytes (whole frames) after WritePtr.
  std::unique_ptr<TDelay_32FS> Line;
  int32_t OffsetL, OffsetR;
};

// The reverb unit's settings and the parameter set its object takes.
struct TReverbSettings {
  int32_t R[9];          // R2 pre-delay, R8 wet level
  uint8_t ReverbOn;
  uint8_t PreDelaySync;
};

struct TReverbDerived {
  int32_t PreDelayFrames;
  float Decay;           // R5 x EffectsRate / 10
  int32_t LowCut;        // R0, 0 when 19
  int32_t HighCut;       // R1, 0 when 221
  int32_t HighDamping;   // R6, 0 when 221
  int32_t RoomSize, Diffusion, Colour;  // R3, R4, R7
  float WetGain;         // R8 / 256
};

// The chorus values its object takes.
struct TChorusDerived {
  int32_t Order;
  float Depth, Speed, Delay, Spread, Cross, Volume;
};

// One band of the mixing equalizer.
struct TMixEQBand {
  int32_t Gain;   // hundredths of a dB, -1800..1800
  int32_t Freq;   // 0..65536 on the frequency scale
  int32_t Width;  // 0..65536
  int32_t Type;   // 0..2
  // Derived.
  int32_t Counter;    // -1 while the gain is non-zero, else frames left to ring out
  int32_t TypeIndex;  // Type + 6
  float GainDB;
  float FreqHz;
  float WidthFactor;
  TBiquadCoefs Filter;
};

// The global DC-removal filter: the two-pole high-pass record.
using TDCFilter = TTwoPoleHPState;

struct TSynthState;

class TTestPlug : public TVanticPlugBridge, public IEnvEditorEvents {
 public:
  // Builds an instance with the built-in patch, then reads the editor's
  // selections from the user's settings and announces itself to the host.
  TTestPlug(intptr_t Tag, TVanticHostRecord* Host);
  ~TTestPlug() override;
  // Writes the editor's selections, then ends the object.
  void DestroySelf() override;

  // ---- Parameter model (TestPlugParams.cpp)
  struct TParamAddress {
    int32_t ModuleIndex;  // -1 main (with EQ and portamento), else 0..9
    int32_t LocalIndex;
    int32_t Target;       // articulator target, -1 for own parameters
    const TParamDescriptor* Desc;
  };
  // Index must lie in 0..ParamCount - 1.
  static TParamAddress MapParamIndex(int32_t Index);
  int32_t ProcessParam(int32_t Index, int32_t Value, int32_t Flags) override;
  bool GetName(int32_t Section, int32_t Index, int32_t Value, std::string& Name) override;
  // Re-applies every parameter; nothing while UpdatesSuspended.
  void ApplyAllSettings();
  // The HPM_GetParamFlags answer: 4 for bipolar parameters, else 0.
  static int32_t GetParamFlags(int32_t Index);
  // The stored value of a parameter (no lock, no flags).
  int32_t StoredParam(int32_t Index) const;
  void SetPortaOn(bool On);
  bool GlideMemoryNone() const;
  void ClearGlideMemory();

  // ---- Editor operations (EditorOps.cpp): what the editor form shows, the
  // envelope editor frame's events and the idle work. GUI thread.
  // Index -1 shows the main tab and keeps ArtModule; 0..9 a module.
  void SelectModule(int32_t Index);
  // Makes module Index (0..9) the one whose articulators are edited.
  void ShowModule(int32_t Index);
  // Part 0 envelope, 1 LFO, 2 keyboard, 3 velocity, 4 Mod X, 5 Mod Y,
  // 6 random, 7 unison map; shows the curve of ArtTarget in the frame.
  void SetArticulatorPart(int32_t Part);
  void SetArticulatorTarget(int32_t Target);
  // Shows the map marker at the input of the shown map, or hides it.
  void UpdateMapMarker();
  // Columns of the articulator-target selector of a module.
  int32_t TargetColumns(int32_t Module) const;
  // The selector column of a target: 0..6 in order, then the filter's
  // waveshaper map (8) before its waveshaper (7).
  static int32_t TargetPosition(int32_t Target);
  // The curve the frame edits for the selections, nil for the harmonics.
  TCustomMEnvelope* ShownCurve() const;
  // A change of the edited curve runs under the host lock; changes that
  // playing voices cannot follow stop them first. The end releases the lock
  // and then rebuilds what derives from the curve. An end without a begin
  // is ignored.
  void EditorBeginUpdate(TMEUpdate ID) override;
  void EditorEndUpdate(TMEUpdate ID) noexcept override;
  void EditorShowHint(const std::string& Msg) override;
  // The value of a curve point as "0.50" (bipolar maps from -1 to 1).
  void EditorGetValueHint(double Value, int32_t ValueType, std::string& Msg) override;
  // The queued note messages onto the keyboard, a pending marker refresh,
  // then the bridge's idle work.
  void Idle() override;
  int32_t EditorUpdateDepth = 0;  // begin-updates not yet ended
  // ---- end of the editor operations block

  // ---- Updates that wait for the voices.
  void UpdateUnison();
  void KillAllVoices();

  // ---- Articulators, waveshaper tables, modulation map tables and the
  // global LFO list (TestPlugArticulators.cpp). Each rebuild runs under the
  // host lock, so the render never sees half a table or list.
  void FreeWaveshaperTable(int32_t Module);
  // A filter's table from its map; none while its waveshaper is off.
  void BuildWaveshaperTable(int32_t Module);
  // Converts a filter's map between the unipolar and the bipolar layout by
  // point mirroring, rebuilds the table and shows the waveshaper target.
  void SetWaveshaperBipolar(int32_t Module, bool Bipolar);
  // Index 0: ModXTable from ModXMap, 1: ModYTable from ModYMap.
  void BuildModMapTable(TOpArticulator& Art, int32_t Index);
  void UpdateMapsActive(TOpArticulator& Art);
  void RebuildGlobalLFOList();
  // Restarts an LFO's shared phase and moves it on by Position control ticks.
  void SetLFOPhase(TMLFO& LFO, double Position);

  // ---- State stream (StateCommit.cpp; the format in SynthState.h)
  // Save writes version 19; a load that fails changes nothing and shows the
  // failure message once, a version no reader takes changes nothing quietly.
  void SaveLoadState(IStream* Stream, bool Save) override;
  // The patch as a state record, with copies of the curves and articulators.
  void CaptureSynthState(TSynthState& Out);
  // Swaps a complete state in: the shapes are built first, then under the
  // host lock the voices stop, the state is swapped in and everything derived
  // from it is recomputed (ApplyAllSettings); the old objects go afterwards.
  void CommitSynthState(TSynthState&& State);
  // The default state file Data/Default.dat beside Tavmir.so: a missing or
  // unreadable one leaves the built-in patch and says so in a hint; a damaged
  // one shows the load failure message and leaves it too.
  void LoadDefaultState();
  // The preset info text as its editor saves it; kept here while no editor
  // holds it.
  std::string InfoText;
  // Switches kept in the option bytes beside those declared elsewhere.
  uint8_t InvertArp = 0;
  uint8_t GlobalDCRemoval = 0;
  uint8_t ChorusToSend = 0;
  // ---- end of the state stream block
  // ---- DX7 import (TestPlugDX7.cpp)
  // Reads a DX7 bank file into DX7Loader and converts its first voice. A
  // file that gives no voice keeps the bank loaded before and shows "Could
  // NOT read the SYSEX file!" in the info editor. Answers whether it read.
  bool ReadDX7SysexFile(const std::string& FileName);
  // Turns voice Index of DX7Loader into the patch: the algorithm's file
  // from DX7AlgoFolder, with the voice's frequencies, levels, modulation
  // depths, feedback, envelopes and keyboard scaling written into it, is
  // committed as one state. Nothing happens when Index is not a voice; a
  // failure leaves the patch as it was and shows "Could NOT convert the
  // preset!" in the info editor. Answers whether it converted.
  bool ConvertDX7Preset(int32_t Index);
  TDX7Loader DX7Loader;
  std::string DX7FileName;  // the bank DX7Loader holds
  // The algorithm files AlgoN.dat (N = 1..32) and the note Conversion.rtf.
  std::string DX7AlgoFolder = PluginPath() + "Data/DX7Algos/";
  // ---- end of the DX7 block
  // ---- Render (BlockRender.cpp, VoiceRender.cpp)
  // Adds *Length frames of the synthesizer into Buffer (interleaved stereo)
  // and leaves *Length as it was. A call longer than RenderSliceFrames is
  // rendered slice by slice; without a complete signal-processing library it
  // adds nothing. Audio thread; allocates nothing and takes no engine lock.
  void RenderGenerator(float* Buffer, int32_t* Length) override;
  // One full pass of the render over N (1..RenderSliceFrames) host frames:
  // voices at the render rate, effects at the effects rate, the mix added
  // into Buffer at the host rate. HostFrame is where the slice starts in the
  // host's call.
  void RenderSlice(float* Buffer, int32_t N, int32_t HostFrame);
  // One voice over N frames at the render rate into the frames at MixBuf and
  // SendBuf; reports the end of a silent main voice with VoiceEnded(tag, -1)
  // as the last thing it does with the voice.
  void RenderVoice(TPlugVoice& Voice, int32_t N);
  // Count (1..VoiceLaneWidth) voices over N frames as RenderVoice renders
  // each; several render their operators side by side and must all sound,
  // be no oscillator-only group, share ControlCountdown and render together
  // (OperatorsRenderTogether). The ends are reported in list order after all.
  void RenderVoices(TPlugVoice* const* Voices, int32_t Count, int32_t N);
  // Whether Voice may render side by side with First (RenderVoices).
  bool VoiceRendersWith(const TPlugVoice& First, const TPlugVoice& Voice) const;
  // A control tick's work on one voice: modulation position, articulators,
  // operator targets and volume steps, with T samples until the next tick.
  void TickVoice(TPlugVoice& Voice, double Delta, int32_t T);
  // Sizes the scratch block that holds the mix and send blocks for
  // RenderSliceFrames x OversampleFactor frames; control thread, under the
  // host lock (at creation, with the block length and the oversampling).
  void SizeRenderBlocks();
  // The shortest slice whatever the host announces, and the most render-rate
  // frames the scratch block holds.
  static constexpr int32_t MinRenderSlice = 256;
  static constexpr int32_t MaxRenderFrames = 1 << 20;
  // The dry mix, the effects send and the effects' work block: the three
  // thirds of the scratch block, stereo frames each.
  float* MixBuf = nullptr;
  float* SendBuf = nullptr;
  float* WorkBlock = nullptr;
  // Host frames per slice: max(block length, MinRenderSlice), or fewer when
  // the scratch block could not be made that large.
  int32_t RenderSliceFrames = 0;
  // ---- end of the render block

  // ---- Voices (TestPlugVoices.cpp), voice set-up and matrix (VoiceSetup.cpp)
  // and the operator oscillator (OpOscillator.cpp). The host's audio thread
  // starts, releases and kills voices and renders them; none of these takes
  // a lock or allocates. UpdateUnison, KillAllVoices, UpdateVoiceModulation,
  // RefreshVoicePitch and RefreshVoiceTables run on the GUI thread under the
  // host lock. A voice handle is the address of a main voice; 0 is ignored.
  // The main voice, or 0 when the note was not started.
  intptr_t TriggerVoice(TVanticVoiceParams* Params, intptr_t HostTag) override;
  void ReleaseVoice(intptr_t Voice) override;
  void KillVoice(intptr_t Voice) override;
  // Does nothing and answers 0.
  int32_t VoiceEvent(intptr_t Voice, int32_t EventID, int32_t EventValue, int32_t Flags) override;
  // The main voice a handle names, nil for anything else.
  TPlugVoice* VoiceOfHandle(intptr_t Voice) const;
  // The main voice a full pool gives up first: an ended one, else the one
  // with the largest age (the earliest in the list among equals); nil when
  // no voice plays.
  TPlugVoice* OldestMainVoice() const;
  void ReleaseVoiceChain(TPlugVoice* Voice);
  void EndVoice(TPlugVoice* Voice);
  void PrepareVoiceEnd(TPlugVoice* Voice);
  void FreeVoice(TPlugVoice* Voice);  // the kill of a voice and its linked voices
  void SetupVoice(TPlugVoice& Voice, const TVoiceStart& Start);
  void BuildVoiceMatrix(TPlugVoice& Voice);
  void SetOpBaseFreq(const TPlugVoice& Voice, TOpParam& Op);
  void PickOpTable(TPlugVoice& Voice, int32_t OpIndex);
  void DropOpTables(TPlugVoice& Voice);
  void RefreshVoicePitch();
  void RefreshVoiceTables();
  void StartPluck(TOpParam& Op);
  void RetunePluck(TOpParam& Op);
  // The operator stage: N (1..ControlBlock) samples of every operator of the
  // voice's ProcessList into its work block.
  void RenderVoiceOperators(TPlugVoice& Voice, int32_t N);
  // The operator stage's parts: the block preparation of every operator,
  // and N samples of the operators of the vector path.
  void PrepareVoiceOperators(TPlugVoice& Voice);
  void RenderVectorOperators(TPlugVoice& Voice, int32_t N);
  // Whether the per-sample operators of two voices render side by side: the
  // same operators in the same order, gathering the same inputs, none a
  // string or with noise.
  static bool OperatorsRenderTogether(const TPlugVoice& A, const TPlugVoice& B);
  // The operator stage of Count (1..VoiceLaneWidth) voices that render together, N
  // (1..ControlBlock) samples: the per-sample operators of each voice in a
  // lane of the voice-lanes block. FinishVoiceLane then moves lane Lane's
  // outputs into its voice's work blocks and renders the voice's vector
  // path, as RenderVoiceOperators would have left them.
  void RenderVoiceLanes(TPlugVoice* const* Voices, int32_t Count, int32_t N);
  void FinishVoiceLane(TPlugVoice& Voice, int32_t Lane, int32_t N);
  float* VoiceLanesBlock() const;
  // Between the two, after RemoveLanesDC: the lanes split into one block per
  // operator and voice, VoiceLaneBlock(list position, lane).
  void SplitVoiceLanes(const TPlugVoice& First, int32_t Count, int32_t N);
  float* VoiceLaneBlock(int32_t Op, int32_t Lane) const;
  static constexpr int32_t MaxVoiceLanes = 8;
  // The voice modules (VoiceModules.cpp): N (1..ControlBlock) samples of the
  // voice through its operators, unison fold, DC removal, attack softening,
  // filter modules and waveshapers, mixed into the stereo frames at MixPos
  // and SendPos (each skipped while nil).
  void RenderVoiceModules(TPlugVoice& Voice, int32_t N);
  // The voice modules after the operator stage; DCRemoved skips the DC
  // removal that RemoveLanesDC has done.
  void FinishVoiceModules(TPlugVoice& Voice, int32_t N, bool DCRemoved);
  // Its parts: unison fold, DC removal and attack softening (false for a
  // copy of an oscillator-only group, which is done then); filter module K
  // (0..2) with its input mix, volume, stage and waveshaper, or only the
  // first two or the last into Buffer; the mix into MixPos and SendPos.
  bool PrepareVoiceModules(TPlugVoice& Voice, int32_t N, bool DCRemoved);
  void RenderVoiceFilter(TPlugVoice& Voice, int32_t K, int32_t N);
  void MixFilterInput(TPlugVoice& Voice, int32_t K, float* Buffer, int32_t N);
  void ShapeFilterOutput(TPlugVoice& Voice, int32_t K, float* Buffer, int32_t N);
  void MixVoiceOutputs(TPlugVoice& Voice, int32_t N);
  // After SplitVoiceLanes: FinishVoiceLane and FinishVoiceModules of Count
  // voices, with the same results as one voice after the other. With
  // LaneFilter >= 0 (from LaneBiquadFilter) the biquad stages of that filter
  // module run side by side, one voice to a lane, between the voices' work
  // before it and after it.
  void FinishVoiceLanes(TPlugVoice* const* Voices, int32_t Count, int32_t N, bool DCRemoved, int32_t LaneFilter);
  // The filter module (0..2) whose biquads Count voices that render together
  // run side by side: the first active one of each, before it none, a biquad
  // type with the same stage count and oversampling in all, and nothing after
  // it reading an operator's block; -1 when there is none.
  int32_t LaneBiquadFilter(TPlugVoice* const* Voices, int32_t Count) const;
  // Lane Lane's filter block for FinishVoiceLanes, room for 2 x ControlBlock.
  float* FilterLaneBlock(int32_t Lane) const;
  // The DC removal of Count voices that render together, on their
  // operators' lanes after RenderVoiceLanes, when every operator it filters
  // has its block there and the voices filter the same operators; answers
  // whether it ran.
  bool RemoveLanesDC(TPlugVoice* const* Voices, int32_t Count, int32_t N);
  float* MixPos = nullptr;
  float* SendPos = nullptr;
  // The filter stage (VoiceFilters.cpp). SetupFilterStage prepares a filter
  // module's stage for a new voice; RenderFilterStage runs it in place over
  // N (1..ControlBlock) samples of Buffer, a work block, computing the
  // coefficients with UpdateFilterCoefs first. BuildSVFTables fills
  // SVFTables for the render rate (control thread, host lock).
  void SetupFilterStage(TOpParam& Filter, const TOperator& Module);
  void UpdateFilterCoefs(TOpParam& Filter);
  void RenderFilterStage(TPlugVoice& Voice, TOpParam& Filter, float* Buffer, int32_t N);
  // Its parts for a biquad type, whose stages then run in BiquadMono: the
  // start (the 2x copy into Buffer when oversampled, the cut-off and
  // resonance), answering the frames the stages run; the coefficients.
  int32_t BeginFilterStage(TOpParam& Filter, float* Buffer, int32_t N);
  void UpdateBiquadStages(TOpParam& Filter);
  void BuildSVFTables();
  // State-variable tables for a filter rate of the render rate (0) and
  // twice it (1).
  std::vector<float> SVFTables[2];
  // Work block Index (0..13) as Singles, room for 2 x ControlBlock.
  float* WorkBuf(int32_t Index) const { return reinterpret_cast<float*>(ControlWorkBuffer(Index)); }
  // The shape options of an operator's record.
  TShapeOptions ShapeOptionsOf(int32_t Op) const;
  // Construction step 8: the shape cache, the voice records and the table
  // blocks of their operator slots; the destructor gives it all back (any
  // voice the host left is freed without a report).
  void InitVoiceResources();
  void DoneVoiceResources();
  // Gives the table-block pool one 16385-Single block per operator slot of
  // the voice pool (On), or takes them back (GUI thread, host lock).
  void SetHighQualityBlocks(bool On);

  // ---- Harmonics and shape files (TestPlugHarmonics.cpp): the operations
  // behind the editor's harmonics page. GUI thread; every change of a
  // description is made under the host lock and followed by RebuildShape and
  // SelectModule(SelectedTab). An Op outside 0..5 does nothing.
  // The operator becomes a plain sine: magnitude 1 at harmonic 1, the
  // shaping controls and options off, PreFilter 128, no noise. Under the host
  // lock, without a rebuild.
  void ResetShape(int32_t Op);
  // The 256 harmonic magnitudes (relative to the largest) and phases (in
  // cycles) of one cycle of 16384 Samples, or of the operator's base table
  // when Samples is nil (nothing without a shape). With Dest (512 Singles:
  // magnitudes, then phases) the result goes there; with Dest nil it
  // replaces the operator's description (the noise amount stays), and the
  // shape is rebuilt. Nothing changes when the transform cannot run; answers
  // whether it ran.
  bool ShapeToHarmonics(int32_t Op, float* Dest, const float* Samples);
  // The harmonics menu's edit Kind (0..7) on ArtModule's unlocked harmonics:
  // 0 one harmonic down, 1 one up, 2 nothing, 3 one octave up, 4 sigma and
  // 5 Gaussian attenuation of the used range, 6 phases 0, 7 random phases.
  void EditHarmonics(int32_t Kind);
  // Passes of three-tap smoothing (Amount, 1 - 2 Amount, Amount) of
  // ArtModule's unlocked magnitudes.
  void SmoothHarmonics(int32_t Passes, float Amount);
  // Any sample file the loader reads, taken as one cycle, becomes the
  // harmonics of the operator tab shown. Answers whether the description
  // was replaced; any failure leaves it as it was.
  bool LoadShapeFromAudioFile(const std::string& FileName);
  // ArtModule's base table as a one-cycle mono float WAV file, while an
  // operator tab is shown and the name ends in ".wav" (any case). Write
  // errors are swallowed; a failed save leaves an old file as it was.
  void ExportShapeAsWAV(const std::string& FileName);
  // The shape drag's callback: exports to PendingShapeFile when it is set,
  // then empties it.
  void WritePendingShapeFile();
  // The name the editor offers for a saved shape, and the file of a shape
  // drag under way (written by the editor, empty when none is).
  static constexpr const char* ShapeFileName = "Tavmir shape.wav";
  std::string PendingShapeFile;
  // ---- end of the harmonics block

  // ---- Host messages, rates (TestPlugMessages.cpp) and effects, matrix, operator set-up (TestPlugEffects.cpp)
  intptr_t Dispatcher(int32_t ID, int32_t Index, intptr_t Value) override;
  int32_t ProcessEvent(int32_t EventID, int32_t EventValue, int32_t Flags) override;
  void SetSampleRate(int32_t Rate);  // under the lock
  void SetControlRate(int32_t Divider);
  void ApplyOversampling();
  void UpdateArticulatorTiming();
  void SyncLFOsToSong();

  void UpdateEffectRouting();
  void UpdateDelays();
  void UpdateReverb();
  void UpdateChorus();
  void UpdateEffectsLevels();
  void UpdateMainLevels();
  void UpdateModXY();
  void UpdateOperatorGains(int32_t Op);
  void UpdateOperator(int32_t Op);
  void UpdateFilter(int32_t Module);
  void ApplyModMatrix();
  void RebuildModuleUsage();
  void UpdateMixEQBand(int32_t Band);
  void UpdateMixEQ();
  void UpdateMixEQTypes();
  void ResetMixEQState();
  void UpdateSoften();
  bool ShapeHasHarmonics(int32_t Op) const;
  void RebuildShape(int32_t Op);
  void UpdateVoiceModulation();

  // The control-rate choice and the oversampling stage count in force for
  // RenderQuality; stage counts are held to 0..MaxOversampleStages.
  int32_t ControlRateChoice() const;
  int32_t OversampleStageSetting() const;
  // Sub-buffer Index (0..ControlWorkCount - 1) of the control work buffer:
  // ControlWorkCapacity doubles each.
  double* ControlWorkBuffer(int32_t Index) const {
    if (!ControlWork || Index < 0 || Index >= ControlWorkCount) return nullptr;
    return ControlWork.get() + static_cast<size_t>(Index) * ControlWorkCapacity;
  }

  // 0..11 module blocks, 12 and 13 the oscillators' work, 14..19 the running
  // values of the operators rendered side by side, 20..22 their inputs,
  // 23..46 the per-sample operators of voices rendered side by side, 47..70
  // the same split into one block per operator and voice, 71..78 their
  // filter blocks (FilterLaneBlock).
  static constexpr int32_t VoiceLanesFirstBuffer = 23;
  static constexpr int32_t VoiceLanesSplitBuffer = 47;
  static constexpr int32_t FilterLanesBuffer = 71;
  static constexpr int32_t ControlWorkCount = FilterLanesBuffer + MaxVoiceLanes;
  static constexpr int32_t MinSampleRate = 1;
  static constexpr int32_t MaxSampleRate = 1000000;
  static constexpr float MinTempo = 1.0f;
  static constexpr float MaxTempo = 999.0f;

  std::unique_ptr<double[]> ControlWork;  // ControlWorkCount x ControlWorkCapacity
  int32_t ControlWorkCapacity = 0;
  // What every articulator's time-scale operation takes (UpdateArticulatorTiming):
  // the time factor S x 2 and the tempo factor S x Tempo / 60, with
  // S = ControlScale x 96 / 44100.
  double ArtTimeFactor = 0.0;
  double ArtTempoFactor = 0.0;
  // The song position in control blocks that SyncLFOsToSong sets the LFO
  // phases from.
  double SongSyncPosition = 0.0;
  // The room the delay lines and the chorus need beyond their delay: the
  // longest slice at the effects rate, EffectsRoom(BlockLength, EffectsFactor).
  int32_t EffectsBlockRoom = 0;
  // ---- end of the host-message and effects block

  // ---- Effects objects (TestPlugEffects.cpp) and the effect-rate part of
  // the block render (EffectsChain.cpp). The objects are made, sized and
  // freed by UpdateDelays, UpdateReverb and UpdateChorus (control thread,
  // host lock); the render only runs them and allocates nothing.
  // The tail the effects still take input for, at the start of a slice of
  // N frames at the render rate.
  void UpdateEffectTail(int32_t N);
  // Moves every global LFO on by N render-rate frames.
  void AdvanceGlobalCurves(int32_t N);
  // The effects over N frames at the effects rate: mixing equalizer (modes 2
  // and 3), chorus, send to the host's mixer track, the three delay lines,
  // reverb, mixing equalizer (mode 1). Mix, Send and Work are the three
  // thirds of the scratch block; HostFrame is where the slice starts in the
  // host's buffers, so that the mixer track gets the slice at its place.
  void RenderEffects(float* Mix, float* Send, float* Work, int32_t N, int32_t HostFrame = 0);
  // The three mixing-equalizer bands in place over N stereo frames.
  void ProcessMixEQ(float* Buffer, int32_t N);
  // The arpeggio order of the held notes into every voice's articulators.
  void UpdateArpeggioOrder();
  // The global DC removal over N host-rate frames, when it is on.
  void RemoveGlobalDC(float* Mix, int32_t N);
  // Rate reduction of the mix, of the send, and of the mixer track's copy.
  TPolyphase MixOversampler, SendOversampler, TrackOversampler;
  std::unique_ptr<TStereoFlanger> Flanger;  // nil while the chorus is off
  std::unique_ptr<TVanticReverb> Reverb;    // nil while the reverb is off
  float ReverbWet = 0.0f;                   // reverb output gain, R8 / 256
  float SendTrackGain = 1.0f;               // gain of the mixer-track send
  int32_t EffectTailLength = 0;             // render-rate frames
  // The distinct held note ids in arpeggio order (no more than voices).
  int32_t ArpOrder[VoicePoolSize] = {};
  int32_t ArpOrderCount = 0;
  // ---- end of the effects objects block

  // ---- Engine data
  uint8_t UpdatesSuspended = 0;
  TSynthSettings Settings{};
  int32_t SoftenAmount = 0;    // the soften wheel, 0..128
  int32_t SoftenDepth = 0;     // UpdateSoften's result from SoftenAmount
  uint8_t OptionBytes[OptionByteCount] = {};
  // The voice-query switches.
  uint8_t VelToVolume = 1;
  uint8_t VelToAttack = 0;     // bit 0 attack length, bit 1 attack time
  uint8_t RelToRelease = 1;

  int32_t SelectedTab = -1;    // -1 main, 0..5 operators, 6..8 filters, 9 effects
  int32_t ArtModule = 0;
  int32_t ArtPart = 0;         // 0 envelope, 1 LFO, 2..7 maps
  int32_t ArtTarget = 0;
  int32_t DelayTab = 0;        // 0..2 delays, 3 reverb

  TOperator Modules[ModuleCount]{};
  // The LFOs with a global phase (OptShared), in module and articulator order.
  std::vector<TMLFO*> GlobalLFOs;
  TDelayRecord Delays[DelayUnitCount]{};
  int32_t LastDelay = -1;      // the last delay unit with a line
  int32_t DelayCount = 0;
  uint8_t EffectsInUse = 0;
  TReverbSettings ReverbSettings{};
  TReverbDerived ReverbValues{};
  TChorusDerived ChorusValues{};
  int32_t EffectTail = 0;      // frames
  int32_t MixEQMode = 0;
  TMixEQBand MixEQ[MixEQBandCount]{};
  TDCFilter DCFilter;

  float Tempo = 120.0f;        // beats per minute
  int32_t BlockLength = 0;
  int32_t TicksPerBeat = 96;
  int32_t GridDivisor = 4;     // the time base's second dword

  TQuickList VoiceList{true};
  // ---- Voice state
  std::unique_ptr<TVoicePool> VoicePool;
  std::unique_ptr<TShapeTableWork> TableWork;  // pitch-table builds of this instance's voices
  int32_t MainVoiceCount = 0;
  int32_t HighQualityBlocks = 0;  // order-14 table blocks this instance gave the pool
  int32_t SampleClock = 0;        // render-rate samples since the last reset
  int32_t PortaLimit = 0;         // 0 none, 1 octave wrap, 2..5 limits of 4..1 semitones
  uint8_t UnisonDistribution = 0; // 0 original, 1 improved, 2 uniform, 3 blurred
  uint8_t OscUnisonOnly = 0;
  uint8_t PortaTrackOrigin = 0;
  uint8_t PortaVariable = 0;
  uint8_t ShowKeys = 0;           // written by the editor: its keyboard can be seen
  uint8_t ArpCurvesPresent = 0;
  uint8_t ArpOrderDirty = 0;
  uint8_t EffectsSendActive = 0;
  int32_t SampleRate = 44100;
  int32_t OversampleStages = 0;
  int32_t EffectsStages = 0;
  int32_t OversampleFactor = 1;
  int32_t OversampledRate = 44100;
  int32_t EffectsFactor = 1;
  int32_t EffectsRate = 44100;
  float NoteBase = 0.0f;       // 523.2511306 / renderer rate
  float SoftenUnit = 0.0f;     // 96 x (renderer rate / 44100)^2
  int32_t EQBandFrames = 0;    // EffectsRate div 5
  int32_t ControlBlock = 96;
  double ControlScale = 1.0;
  std::unique_ptr<TAudioRenderer> EffectsRenderer;

  uint8_t EditorHidden = 1;
  uint8_t SongSync = 0;
  uint8_t RenderQuality = 0;
  uint8_t EditorAnimations = 1;

  float MasterGain = 1.0f;
  float MasterLFOGain = 1.0f;
  int32_t MasterPitchCents = 0;
  float EffectsPan = 0.0f;
  float SendGain = 1.0f;
  float LastKey = -1.0f;       // -1 = none
  float LastVelocity = -1.0f;
  float ModXInput = 0.5f;
  float ModYInput = 0.5f;
  uint8_t ModDisplayDirty = 0;
  float LastPitch = 0.0f;      // glide memory; GlideNoneBits = none

  std::mt19937 Random;         // seeded from the clock or TAVMIR_SEED
  std::string ShapeFolder;     // the host's program folder / Data/Patches/Packs/Shapes/Tavmir/
  std::string LastShapeFolder;

 private:
  void SetBuiltInDefaults();
  void SetReverbDefaults();
  void InitModules();
  void InitArticulators(int32_t Module);
  void InitWaveshaperMap(int32_t Module);
  void ReadEditorSettings();
  void WriteEditorSettings();
  bool ControlFollows(const TParamAddress& A) const;
  void StoreParam(const TParamAddress& A, int32_t Value);
  void ShowParamHint(const TParamAddress& A, int32_t Value);
};

// s := P / D; |s| = 1 gives 1, else (11^|s| - 1) / 10, signed by s.
float ExpLevel(int32_t P, int32_t D);
// The harmonic-count curve of the pre-filter control.
float ShapeTensionCurve(float X);
