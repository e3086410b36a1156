#pragma once
// Curves and articulators.
//
// Every envelope, LFO, key, velocity and modulation map and waveshaper curve is
// a curve: an ordered list of points joined by shaped segments, with a centre
// level, a time scale, optional decay and sustain-loop markers and per-segment
// shape coefficients that Recalculate derives after every edit. A curve is
// edited on the GUI thread under the host lock and played per voice through a
// play state (TMEnvState) on the audio thread; the play operations touch only
// the curve's points and the state and allocate nothing.
//
// The curve stream (the whole content of a .fnv file, and the form of every
// curve inside the synth state stream) is read all-or-nothing: a stream is
// parsed into a TCurveStreamData and the curve takes it over only when the
// whole stream was accepted. Readers answer a status and let no stream error
// out; writers throw EStreamError when the stream refuses bytes.
//
// An articulator turns one envelope, one LFO and (TOscArticulator) a keyboard
// and a velocity map into one value per voice.
//
// Source files: DSP_MEnvelope.cpp (model, editing, coefficients),
// MEnvState.cpp (play states and segment shapes), MEnvCurves.cpp (envelope,
// LFO and map classes), MEnvStream.cpp (curve and articulator streams),
// Articulator.cpp (articulators).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ArticulatorRanges.h"
#include "dsp/DSP_Tension.h"
#include "Streams.h"

class TWAVSample;

// ---------------------------------------------------------------------------
// Points

// Segment types: the shape of the segment that ends at a point.
inline constexpr uint8_t SegSingleCurve = 0;
inline constexpr uint8_t SegDoubleCurve = 1;
inline constexpr uint8_t SegHold = 2;
inline constexpr uint8_t SegStairs = 3;
inline constexpr uint8_t SegSmoothStairs = 4;
inline constexpr uint8_t SegPulse = 5;
inline constexpr uint8_t SegWave = 6;
inline constexpr uint8_t SegAltSingleCurve = 7;
inline constexpr uint8_t SegAltDoubleCurve = 8;
inline constexpr uint8_t SegHalfSine = 9;
inline constexpr uint8_t SegMarkedForDeletion = 255;

// The types whose Tension bends a curve (a straight line at tension 0).
inline bool IsCurveSegType(uint8_t SegType) {
  return SegType == SegSingleCurve || SegType == SegDoubleCurve || SegType == SegAltSingleCurve ||
         SegType == SegAltDoubleCurve || SegType == SegHalfSine;
}

// ShapeSign of a segment that is a straight line.
inline constexpr int8_t ShapeStraight = 2;

struct TMEnvPoint {
  // Stored data.
  float Delta = 0.0f;    // time from the previous point (point 0: its start time), >= 0
  float Level = 0.0f;    // 0..1
  float Tension = 0.0f;  // -1..1, bends the segment that ends here
  uint8_t SegType = 0;   // 0..9, 255 = marked for deletion
  uint8_t ArpMark = 0;   // arpeggiator break: 0 none, 1 previous, 2 same, 3 next
  uint8_t Spare = 0;     // kept and compared, no meaning
  int8_t ShapeSign = 0;  // sign of Tension, or ShapeStraight; point 0 keeps what it was given
  // Computed by Recalculate.
  float OffsetWeight = 0.0f;  // weight of the play state's level offset at this point
  float Coef1 = 0.0f;         // shape coefficients; for types 0 and 1 the three
  float Coef2 = 0.0f;         // hold a TTension record (T, InvAbsT, LnAbsT1)
  float Coef3 = 0.0f;
};
using TMEnvPoints = std::vector<TMEnvPoint>;

// ---------------------------------------------------------------------------
// Bits and constants

// Caps: what the class allows (not stored).
inline constexpr uint8_t CapSustainLoop = 4;  // sustain loop allowed
inline constexpr uint8_t CapDecayPoint = 8;   // decay point allowed; envelope ADSR stored
inline constexpr uint8_t CapArpMarks = 16;    // arpeggiator marks kept
inline constexpr uint8_t CapsAll = 0x3F;

// Options: stored user options.
inline constexpr uint8_t OptTempoBased = 1;      // "Tempo-based time"
inline constexpr uint8_t OptShared = 2;          // shared envelope / global LFO phase
inline constexpr uint8_t OptBipolarTension = 4;  // "Bipolar LFO tension"
inline constexpr uint8_t OptFrozenLFO = 8;       // "Frozen LFO"

// A FixedLength of this value means the curve's length is free.
inline constexpr double CurveFreeLength = 2147483647.0;

// Kinds.
inline constexpr int32_t KindEnvelope = 1;
inline constexpr int32_t KindLFO = 2;
inline constexpr int32_t KindMap = 3;
inline constexpr int32_t KindVolumeMap = 6;  // the editor's; its old streams kept Delta as a Double

// The only curve stream version written.
inline constexpr int32_t CurveStreamVersion = 2;

// ---------------------------------------------------------------------------
// Play state

// Stage (and Phase) values of a play state.
inline constexpr int32_t StageBeforeStart = 0;      // waiting for the first point
inline constexpr int32_t StageAttack = 1;           // before the decay point
inline constexpr int32_t StageDecay = 3;            // decay point passed
inline constexpr int32_t PhaseLoop = 4;             // Phase only: inside the sustain loop
inline constexpr int32_t StageReleasePending = 5;   // release waits for an arpeggiator mark
inline constexpr int32_t StageReleased = 6;
inline constexpr int32_t StageFinished = 9;         // the curve ended (or is disabled)

struct TMEnvState {
  int32_t Stage = 0;
  int32_t Index = 0;  // point the current segment runs to
  int32_t Phase = 0;
  double Pos = 0.0;   // position in the segment, 0 <= Pos < 1 between calls
  double Rate = 0.0;  // Pos increase per caller time unit
  float StartLevel = 0.0f;  // level at the segment start, minus Centre
  float Span = 0.0f;        // level change over the segment
  float Amount = 0.0f;      // level offset applied through OffsetWeight
  float Output = 0.0f;      // current value, minus Centre
  float WaveOutput = 0.0f;  // LFO only: Output x wave
  float AttackScale = 0.0f;  // per-voice copies of the envelope's ADSR factors
  float DecayScale = 0.0f;
  float SustainOffset = 0.0f;
  float ReleaseScale = 0.0f;
  float SustainAmount = 0.0f;  // offset used from the decay point on
  uint8_t SkipLoop = 0;        // the sustain loop is held still
  uint8_t Frozen = 0;          // the output is held at FrozenLevel by the arpeggiator
  int32_t ArpCounter = -1;
  int32_t ArpTarget = -1;
  int32_t ArpCount = -1;
  float FrozenLevel = 0.0f;
  uint32_t LFOPhase = 0;  // LFO only: 32-bit wave phase
};

// The shape value y (0..1 for u in 0..1) of the segment that ends at Point, at
// position U (0 <= U < 1). The output is y x Span + StartLevel.
double SegmentShape(const TMEnvPoint& Point, double U);

// ---------------------------------------------------------------------------
// Curve stream

enum class TCurveStatus : uint8_t {
  Accepted,   // read and applied
  Rejected,   // another kind or a newer version: 4 or 8 bytes consumed, nothing changed
  Malformed,  // cut short or inconsistent: nothing changed
};

// A curve stream parsed but not yet applied.
struct TCurveStreamData {
  int32_t Version = 0;
  TMEnvPoints Points;
  uint8_t Options = 0;
  std::array<uint8_t, 3> OptionsReserved{};
  int32_t Enabled = 0;
  int32_t DecayPoint = -1;
  int32_t LoopStart = -1;
  int32_t SustainPoint = -1;
  std::array<int32_t, 4> Tail{};  // the subclass's four integers (envelope, LFO)
};

// ---------------------------------------------------------------------------
// The curve

// The largest curve file read: far above any real curve.
constexpr int64_t MaxCurveFileSize = int64_t{16} << 20;

class TCustomMEnvelope {
 public:
  // One point at time 0 with level 1 - Centre, Enabled -1, no markers.
  TCustomMEnvelope();
  virtual ~TCustomMEnvelope() = default;
  TCustomMEnvelope(const TCustomMEnvelope&) = delete;
  TCustomMEnvelope& operator=(const TCustomMEnvelope&) = delete;

  double TimeScale = 1.0;  // curve time units per caller time unit
  double Centre = 0.0;     // level that counts as zero output
  uint8_t Caps = CapsAll;
  uint8_t ClampLevels = 1;  // offset levels are clamped to MinLevel..MaxLevel
  TMEnvPoints Points;
  uint8_t Options = 0;
  std::array<uint8_t, 3> OptionsReserved{};  // travel with Options in the stream
  int32_t Enabled = -1;       // non-zero: the curve produces output
  int32_t DecayPoint = -1;    // -1 = none
  int32_t LoopStart = -1;     // sustain loop start, -1 = none
  int32_t SustainPoint = -1;  // sustain loop end, -1 = none
  int32_t Kind = 0;
  double Reserved = 0.0;
  double FixedLength = CurveFreeLength;
  double MinLevel = 0.0;
  double MaxLevel = 1.0;
  double ViewLength = 2.0;
  // Computed by Recalculate.
  uint8_t LoopIsEmpty = 0;
  uint8_t ArpBeforeSustain = 0;
  uint8_t HasRelease = 0;

  // -- Virtual operations
  virtual void SetCentre(double Value);  // then Recalculate
  // Save: writes the curve stream (throws EStreamError when the stream refuses
  // bytes) and answers Accepted. Load: ReadStream, then CommitStream when accepted.
  virtual TCurveStatus SaveLoadStream(TStream& Stream, bool Save);
  virtual void Clear();  // Options 0, Enabled -1, no markers, one default point; no Recalculate
  virtual bool CanMovePoint(int32_t Index) const;    // 1..last
  virtual bool CanDeletePoint(int32_t Index) const;  // 1..last
  virtual float GetDefaultLevel() const;             // 1 - Centre
  virtual void Recalculate();
  virtual void InitState(TMEnvState& State) const;
  virtual void InitScanState(TMEnvState& State) const;
  virtual void Advance(TMEnvState& State, double Delta) const;  // playing step
  virtual void StartStateAt(TMEnvState& State, double Time);
  virtual void RenderSingles(float* Dest, int32_t Count, double Step) const;
  virtual void RenderDoubles(double* Dest, int32_t Count, double Step) const;
  virtual void SetTimeScale(double Free, double Synced);  // Synced with OptTempoBased

  // -- The stream in parts. A subclass appends its own data in all three.
  virtual void WriteStream(TStream& Stream) const;
  // Parses one curve stream into Data without changing the curve.
  virtual TCurveStatus ReadStream(TStream& Stream, TCurveStreamData& Data) const;
  // Takes over an accepted stream: capabilities, default point of an empty
  // curve, ApplyFixedLength, Recalculate. Data.Points is moved from.
  virtual void CommitStream(TCurveStreamData& Data);

  // -- Copying and files
  // A curve of the same class: the base defaults, this curve's TimeScale,
  // Centre, Caps, ClampLevels, Kind, FixedLength and ViewLength, then Assign.
  // Subclass fields the stream does not carry start at zero.
  std::unique_ptr<TCustomMEnvelope> Clone() const;
  // Reads Source's curve stream.
  TCurveStatus Assign(const TCustomMEnvelope& Source);
  // The .fnv file. A save replaces the file in one step (the old file stays
  // when it fails); a load changes the curve only when the whole file was
  // accepted; a file that is not a regular file or is larger than
  // MaxCurveFileSize is refused. Answers whether it succeeded; reports
  // nothing.
  bool SaveLoadFile(const std::string& FileName, bool Save);

  // -- Queries
  bool IsBipolar() const { return Centre == 0.5; }
  void SetCentreMode(uint8_t Mode);  // centre 0, 0.5, 1.0 for modes 0, 1, 2
  double GetPointTime(int32_t Index) const;  // sum of the deltas 0..Index; 0 below 0
  double GetLength() const;
  // Level + OffsetWeight x Amount (clamped when ClampLevels), minus Centre.
  // Index must be a valid point index.
  double GetPointLevel(int32_t Index, float Amount) const;
  int32_t GetStepCount(int32_t Index) const;  // -1 unless a stepped segment
  void GetTensionText(int32_t Index, std::string& Text) const;  // "35% / 4 steps"
  bool IsFixedPoint(int32_t Index) const;  // has an ArpMark or is a marker
  static bool PointsEqual(const TMEnvPoint& A, const TMEnvPoint& B);
  int32_t LastIndex() const { return static_cast<int32_t>(Points.size()) - 1; }
  bool HasFreeLength() const { return FixedLength >= CurveFreeLength; }

  // -- Editing primitives (each ends with Recalculate unless noted)
  void AddPoint(double Delta, float Level, float Tension);  // no Recalculate
  void AppendPointAt(double Time, float Level, float Tension);  // no Recalculate
  int32_t InsertPoint(double Time, float Level, float Tension);
  int32_t FindPointAt(double Time) const;  // within 2^-24, else -1
  int32_t EnsurePointAt(double Time);
  void MovePoint(int32_t Index, bool Ripple, double Delta, float Level);
  void DeletePoint(int32_t Index);
  void ShiftPointIndices(int32_t Pos, int32_t Step);  // no Recalculate
  void SetSustainLoop(int32_t LoopStartIndex, int32_t LoopEndIndex);
  void PurgeMarkedPoints();
  void RemoveRedundantPoints();
  void TruncateToFixedLength();
  void ApplyFixedLength();  // no Recalculate of its own
  void ScaleTimes(double Factor);  // no Recalculate; nothing for exactly 1.0
  void DeltasToTimes();  // no Recalculate
  void TimesToDeltas();  // no Recalculate

  // -- Editing tools (MEnvTools.cpp): the editor's curve tools. Each ends
  // with Recalculate; none takes a lock.
  void FlipLevels();  // Level := 1 - Level
  // Levels scaled so that the lowest becomes Low and the highest High;
  // nothing for an empty or flat curve.
  void NormalizeLevels(double Low, double High);
  // A point less than 0.04 after its predecessor moves the predecessor
  // earlier, by up to 0.04 for a full jump (curve segments only).
  void SmoothAbruptChanges();
  // Thins the points between FromTime and ToTime (FromTime < 0: the whole
  // curve) so that the curve stays within Tolerance; fixed points and the
  // points around curved segments stay. Reports progress.
  void DecimatePoints(double Tolerance, double FromTime, double ToTime);
  // Re-renders the curve on a grid of a thousandth of ViewLength (at most
  // 4194304 values), then smooths it (UseKernel false: followers with the
  // attack AttackFrames x AttackSlope and the release ReleaseFrames x
  // ReleaseSlope forward, the complements backward) or convolves it with
  // Kernel's first channel (normalised to its sum; all ones for a sum of
  // 0), delays it by Shift grid steps, rebuilds the points with markers and
  // arpeggiator marks at their old times and decimates them by Tolerance.
  void ApplyFilter(bool UseKernel, TWAVSample* Kernel, float Tolerance, double Shift, double ReleaseSlope,
                   double ReleaseFrames, double AttackSlope, double AttackFrames);
  // Replaces the curve by the amplitude envelope of Sample (up to 4194304
  // frames, read without changing it): three attack/release followers of
  // Attack and Release milliseconds, normalised to a peak of 1, decimated.
  // A sample with a tempo gives a tempo-based, shared curve whose sustain
  // loop spans it. Nothing for an empty sample.
  void FollowSample(TWAVSample& Sample, double Attack, double Release);

  // -- Play operations (audio thread: no allocation, no lock)
  void AdvanceState(TMEnvState& State, double Delta) const;  // scanning step
  void Release(TMEnvState& State) const;
  void SetArpCounter(TMEnvState& State, int32_t Target, int32_t Count) const;
  double WrapTimeIntoLoop(double Time) const;
  void SkipAttack(TMEnvState& State, double Fraction) const;
  float GetValueAt(double Time) const;
  void RenderRange(float* Dest, int32_t Count, double Width, double Offset) const;

 protected:
  // The base constructor's defaults without Clear: subclass constructors
  // set their fields and then call their own Clear.
  struct TBlank {};
  explicit TCustomMEnvelope(TBlank);
  // A new object of this class as the base constructor leaves it (for Clone).
  virtual std::unique_ptr<TCustomMEnvelope> NewBlank() const;

  double PointLevel(int32_t Index, float Amount, bool Clamp) const;
  void SetOutput(TMEnvState& State) const;  // Output from the segment value
};

// ---------------------------------------------------------------------------
// Envelope

class TMEnvelope : public TCustomMEnvelope {
 public:
  TMEnvelope();

  std::array<int32_t, 4> ADSRInt{};  // attack, decay, sustain, release; 128 = 100 %
  std::array<float, 4> ADSR{};       // ADSRInt / 128
  float SustainLevel = 0.0f;         // ADSR[2] with a sustain point, else 0
  // Set by the engine at note start; with OptShared a new voice starts from a
  // copy of this state.
  const TMEnvState* SharedState = nullptr;

  void Clear() override;        // ADSRInt 128, 128, 0, 128, then the base Clear
  void Recalculate() override;  // the base, then UpdateADSR
  void InitState(TMEnvState& State) const override;
  void WriteStream(TStream& Stream) const override;
  TCurveStatus ReadStream(TStream& Stream, TCurveStreamData& Data) const override;
  void CommitStream(TCurveStreamData& Data) override;

  void UpdateADSR();
  void UpdateStateADSR(TMEnvState& State) const;
  void SetStateAmount(TMEnvState& State, float Value) const;
  void RefreshState(TMEnvState& State) const;

 protected:
  explicit TMEnvelope(TBlank);
  std::unique_ptr<TCustomMEnvelope> NewBlank() const override;
};

// ---------------------------------------------------------------------------
// LFO

// The period in curve time units of an LFO speed, and its inverse.
double LFOPeriodFromSpeed(double Speed);
double LFOSpeedFromPeriod(double Period);

class TMLFO : public TCustomMEnvelope {
 public:
  TMLFO();

  double PhaseStep = 0.0;       // wave phase per caller time unit (2^32 = one cycle)
  double VoicePhaseStep = 0.0;  // PhaseStep, 0 with OptFrozenLFO
  uint32_t GlobalPhase = 0;     // shared phase, advanced by the engine
  TLFOShape Shape;
  int32_t Speed = 0;         // 0..65536
  int32_t ShapeTension = 0;  // +-128 full tension
  int32_t Skew = 0;          // +-128 = +-0.5
  int32_t PulseWidth = 0;    // +-128 = +-1.0

  void Clear() override;  // one point at time 0, level 0.5; the wave controls stay
  bool CanMovePoint(int32_t Index) const override;  // 0..last
  void Recalculate() override;
  void InitState(TMEnvState& State) const override;
  void Advance(TMEnvState& State, double Delta) const override;
  void StartStateAt(TMEnvState& State, double Time) override;
  void WriteStream(TStream& Stream) const override;
  TCurveStatus ReadStream(TStream& Stream, TCurveStreamData& Data) const override;
  void CommitStream(TCurveStreamData& Data) override;

  // Round(min(2^32 / 625 x (10001^(Speed / 65536) - 1) x Factor, 805306368)).
  int64_t GetPhaseStep(double Factor) const;
  void ResetPhase();  // GlobalPhase := the middle of the wave's rise

 protected:
  explicit TMLFO(TBlank);
  std::unique_ptr<TCustomMEnvelope> NewBlank() const override;
};

// ---------------------------------------------------------------------------
// Map: a function from 0..FixedLength (1.0) to a level, looked up through an
// optional table of rendered values.

class TMMap : public TCustomMEnvelope {
 public:
  // Kind 3, fixed length 1.0, no capabilities. The owner calls Clear before use.
  TMMap();

  std::vector<float> Table;  // rendered values minus Centre, folded; empty = none
  int32_t TableOffset = 0;   // equal leading values folded into the first entry
  int32_t TableLast = 0;     // index of the last entry
  float TableScale = 0.0f;   // table positions per unit of X
  float DefaultLevel = 0.0f;  // level of a cleared map: 1 - Centre
  TMEnvPoints DefaultPoints;  // points Clear restores; empty = none
  int32_t Resolution = 0;     // entries to render; 0 = none, < 0 = no table at all

  void SetCentre(double Value) override;
  void Clear() override;  // no Recalculate
  bool CanMovePoint(int32_t Index) const override;    // 1..last - 1
  bool CanDeletePoint(int32_t Index) const override;  // 1..last - 1
  float GetDefaultLevel() const override;
  void Recalculate() override;  // the base, then BuildLookupTable
  void StartStateAt(TMEnvState& State, double Time) override;
  void RenderSingles(float* Dest, int32_t Count, double Step) const override;
  void RenderDoubles(double* Dest, int32_t Count, double Step) const override;
  virtual bool IsDefault() const;

  bool IsFlat(float& Level) const;
  bool IsLinear() const;
  void BuildLookupTable();
  float GetMapValue(double X) const;  // audio thread: no allocation, no lock

 protected:
  explicit TMMap(TBlank);
  std::unique_ptr<TCustomMEnvelope> NewBlank() const override;
};

// ---------------------------------------------------------------------------
// Articulators

inline constexpr std::array<const char*, 3> ArticulatorModeNames = {
    "Unipolar product", "Bipolar addition", "Bipolar product"};

struct TArticulatorState {
  TMEnvState EnvState;
  TMEnvState LFOState;
  float Value = 0.0f;
};

class TArticulator {
 public:
  // Envelope and LFO, time scale 1, defaults.
  TArticulator();
  virtual ~TArticulator() = default;
  TArticulator(const TArticulator&) = delete;
  TArticulator& operator=(const TArticulator&) = delete;

  int32_t Mode = 0;  // 0..127: 0 unipolar product, 1 bipolar addition, 2 bipolar product
  std::unique_ptr<TMEnvelope> Envelope;
  std::unique_ptr<TMLFO> LFO;
  float Base = 0.0f;
  float EnvAmount = 1.0f;
  float LFOAmount = 0.5f;

  virtual void SetMode(int32_t NewMode);  // centres of the envelope (and maps)
  virtual void SetClampLevels(uint8_t Value);
  // The articulator stream; a load changes nothing unless every curve in it
  // was accepted. Mode is the owner's to store.
  virtual TCurveStatus SaveLoadStream(TStream& Stream, bool Save);
  virtual void SetDefaults();
  virtual void SetTimeScale(double Free, double Synced);
  virtual double GetLength() const;
  // Audio thread: Value from Base, the envelope and the LFO.
  virtual void Advance(TArticulatorState& State, double Delta) const;
  void Start(TArticulatorState& State) const;

 protected:
  // The curves of the articulator stream in stream order: the envelope, the
  // LFO, then a subclass's maps.
  virtual void GetStreamCurves(std::vector<TCustomMEnvelope*>& Curves);
  // The envelope's and the LFO's contributions by mode.
  float AddEnvelope(float Value, const TArticulatorState& State) const;
  float AddLFO(float Value, const TArticulatorState& State) const;
};

class TOscArticulator : public TArticulator {
 public:
  TOscArticulator();

  std::unique_ptr<TMMap> KeyMap;
  std::unique_ptr<TMMap> VelMap;

  void SetMode(int32_t NewMode) override;
  void SetDefaults() override;  // the base defaults, both maps cleared
  // Keyboard map at Key / 120 and velocity map at Velocity, combined by mode.
  float GetMapFactor(float Key, float Velocity) const;

 protected:
  void GetStreamCurves(std::vector<TCustomMEnvelope*>& Curves) override;
};
