// The control side of the effects, the matrix and the modules: turns the
// stored parameter integers into the gains, lengths, frequencies and flags
// the render reads, and makes, sizes and frees the effect objects (delay
// lines, reverb, chorus) from them. All of it runs on the control thread
// under the host lock, so the render never sees an object half set up and
// never allocates.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/LogConstants.h"
#include "Rounding.h"
#include "TestPlug.h"

namespace {

// The filter articulator that moves the cutoff frequency.
constexpr int32_t CutoffArticulator = 2;

// Only +0.0 counts as silent: a gain is tested by its bits.
bool NonZero(float Gain) { return std::bit_cast<uint32_t>(Gain) != 0; }

// Echo and pre-delay lengths in frames: Time counts 384ths of a second free
// running and 192ths of a beat tempo-synced.
int32_t TimeToFrames(double Rate, int32_t Time, bool TempoSync, float Tempo) {
  return TempoSync ? Round(Rate * Time * 0.3125 / Tempo) : Round(Rate * Time / 384.0);
}

// The room the lines and the chorus keep beyond their delay, in frames at the
// effects rate: the longest slice the render runs. A host's block length
// beyond the render's largest block is sliced to that, so it needs no more.
int32_t EffectsBlockRoomOf(const TTestPlug& P) {
  return EffectsRoom(std::min(P.BlockLength, TTestPlug::MaxRenderFrames), P.EffectsFactor);
}

}  // namespace

float ExpLevel(int32_t P, int32_t D) {
  const double s = static_cast<double>(P) / D;
  double a = std::fabs(s);
  if (a != 1.0) a = (std::pow(11.0, a) - 1.0) / 10.0;
  return static_cast<float>(s < 0.0 ? -a : a);
}

float ShapeTensionCurve(float X) { return PreFilterHarmonics(X); }

// ---------------------------------------------------------------------------
// Effects section

void TTestPlug::UpdateEffectRouting() {
  THostLock lock(Host);
  // Preset data and the send selector may hold any track below "none".
  if (Settings.SendTrack < -1) Settings.SendTrack = -1;
  EffectsInUse = (LastDelay >= 0 || ReverbSettings.ReverbOn || Settings.SendTrack >= 0) ? 1 : 0;
  // A serial delay feeds the next stage: the reverb when it runs, else the
  // delays after it. The last delay line therefore always goes to the mix.
  DelayCount = ReverbSettings.ReverbOn ? DelayUnitCount : LastDelay;
  for (int32_t d = 0; d < DelayUnitCount; ++d) Delays[d].Active = (Delays[d].DelayRouted && d < DelayCount) ? 1 : 0;
}

void TTestPlug::UpdateDelays() {
  THostLock lock(Host);
  EffectsBlockRoom = EffectsBlockRoomOf(*this);
  const double rate = EffectsRenderer->Rate;

  LastDelay = -1;
  for (int32_t d = 0; d < DelayUnitCount; ++d) {
    TDelayRecord& r = Delays[d];
    const double offset = (std::pow(1001.0, std::abs(r.TimeOffset) / 512.0) - 1.0) * 50.0;
    r.StereoOffset = static_cast<float>(r.TimeOffset < 0 ? -offset : offset);

    // The values a line takes are kept for every unit, so that a unit
    // switched on finds them ready.
    r.BaseLength = TimeToFrames(rate, r.Time, r.TempoSync != 0, Tempo);
    // One channel echoes after L frames, the other the stereo offset later:
    // the left one for a negative offset, the right one for a positive one.
    const int32_t offsetFrames = Round(offset * rate / 100000.0);
    r.LengthL = r.BaseLength + offsetFrames;
    r.LengthR = r.BaseLength;
    if (r.TimeOffset > 0) std::swap(r.LengthL, r.LengthR);
    r.FeedbackGain = r.Feedback / 128.0f;
    r.OutputGain = ExpLevel(r.Volume, 128);
    r.OffsetL = (r.LengthL - r.BaseLength) * 8;
    r.OffsetR = (r.LengthR - r.BaseLength) * 8;

    if (!r.DelayOn) {
      r.Line.reset();
      continue;
    }
    if (!r.Line) r.Line = std::make_unique<TDelay_32FS>(*EffectsRenderer);
    // The delayed channel is written offsetFrames after the write position,
    // so the ring needs that much room beyond a block. A line of the same
    // size keeps its echoes.
    const int64_t extra = int64_t{EffectsBlockRoom} + offsetFrames;
    r.Line->SetDelay(static_cast<int32_t>(std::min<int64_t>(extra, INT32_MAX)), r.BaseLength);
    r.Line->Feedback = r.FeedbackGain;
    LastDelay = d;
  }
  UpdateEffectRouting();
}

void TTestPlug::UpdateReverb() {
  THostLock lock(Host);
  const TReverbSettings& s = ReverbSettings;
  TReverbDerived& v = ReverbValues;
  v.PreDelayFrames = TimeToFrames(EffectsRate, s.R[2], s.PreDelaySync != 0, Tempo);
  v.Decay = static_cast<float>(static_cast<double>(s.R[5]) * EffectsRate / 10.0);
  // The lowest low cut and the highest high settings mean "off".
  v.LowCut = s.R[0] == 19 ? 0 : s.R[0];
  v.HighCut = s.R[1] == 221 ? 0 : s.R[1];
  v.HighDamping = s.R[6] == 221 ? 0 : s.R[6];
  v.RoomSize = s.R[3];
  v.Diffusion = s.R[4];
  v.Colour = s.R[7];
  v.WetGain = s.R[8] / 256.0f;
  ReverbWet = v.WetGain;

  if (!s.ReverbOn) {
    Reverb.reset();
  } else {
    // A new object loads the reverb library again when it is missing.
    if (!Reverb) Reverb = std::make_unique<TVanticReverb>(ProgramPath);
    TVanticReverb& r = *Reverb;
    // The lines are sized for the rate and the pre-delay; every other
    // setting only needs the coefficients again.
    if (r.Rate != EffectsRate || r.PreDelay != v.PreDelayFrames) {
      // Lines that cannot grow keep the rate and pre-delay they were made
      // for, so the next update tries again.
      const int32_t rate = r.Rate, preDelay = r.PreDelay;
      r.Rate = EffectsRate;
      r.PreDelay = v.PreDelayFrames;
      try {
        r.AllocateLines();
      } catch (...) {
        r.Rate = rate;
        r.PreDelay = preDelay;
        throw;
      }
    }
    r.Decay = v.Decay;
    r.LowCut = static_cast<float>(v.LowCut);
    r.HighCut = static_cast<float>(v.HighCut);
    r.HighDamp = static_cast<float>(v.HighDamping);
    r.Room = v.RoomSize;
    r.Diffusion = v.Diffusion;
    r.Colour = v.Colour;
    r.Dirty = 1;
  }
  UpdateEffectRouting();
}

void TTestPlug::UpdateChorus() {
  THostLock lock(Host);
  EffectTailLength = static_cast<int32_t>(int64_t{OversampledRate} * 100 / 44100);
  const int32_t* p = Settings.EffectParams;
  TChorusDerived& c = ChorusValues;
  // Order 0 means no chorus.
  c.Order = (p[1] < 1 || EffectsFactor < 1) ? 0 : p[1];
  c.Depth = p[2] / 1024.0f;
  c.Speed = p[3] / 1024.0f;
  c.Delay = p[4] / 128.0f;
  c.Spread = p[5] / 128.0f;
  c.Cross = p[6] / 128.0f;
  c.Volume = p[7] / 128.0f;

  if (c.Order == 0) {
    Flanger.reset();
    return;
  }
  if (!Flanger) Flanger = std::make_unique<TStereoFlanger>();
  TStereoFlanger& f = *Flanger;
  f.Order = c.Order;
  f.Depth = c.Depth;
  f.Speed = c.Speed;
  f.Delay = c.Delay;
  f.Spread = c.Spread;
  f.Cross = c.Cross;
  f.Volume = c.Volume;
  f.Setup(EffectsBlockRoomOf(*this), EffectsRate);
  // The chorus keeps sounding for as long as its line is.
  const int64_t tail = int64_t{EffectTailLength} + f.LineLength;
  EffectTailLength = static_cast<int32_t>(std::min<int64_t>(tail, INT32_MAX));
}

void TTestPlug::UpdateEffectsLevels() {
  THostLock lock(Host);
  EffectsPan = Settings.EffectParams[0] / 256.0f;
  SendGain = ExpLevel(Settings.EffectParams[8], 128);
  // The send level is the gain of the send to the host's mixer track.
  SendTrackGain = SendGain;
}

// ---------------------------------------------------------------------------
// Main section

void TTestPlug::UpdateMainLevels() {
  THostLock lock(Host);
  MasterGain = ExpLevel(Settings.MainParams[0], 128);
  MasterLFOGain = ExpLevel(Settings.MainParams[1], 128);
  MasterPitchCents = Settings.MainParams[2] * 100;
  for (TOperator& m : Modules)
    for (const std::unique_ptr<TOpArticulator>& art : m.Articulators) art->LFOGain = MasterLFOGain;
  for (int32_t f = FirstFilterModule; f < FirstFilterModule + FilterCount; ++f) UpdateFilter(f);
}

void TTestPlug::UpdateModXY() {
  THostLock lock(Host);
  ModXInput = Settings.MainParams[18] / 512.0f;
  ModYInput = Settings.MainParams[19] / 512.0f;
  // The map markers follow at the next idle call.
  if (!EditorHidden) ModDisplayDirty = 1;
}

void TTestPlug::UpdateSoften() {
  THostLock lock(Host);
  SoftenDepth = Round((std::pow(101.0, SoftenAmount / 128.0) - 1.0) * 10.0);
}

// ---------------------------------------------------------------------------
// Modules

void TTestPlug::UpdateOperatorGains(int32_t Op) {
  if (Op < 0 || Op >= OperatorCount) return;
  THostLock lock(Host);
  TOperator& m = Modules[Op];
  m.PitchEnvRange = static_cast<float>(m.Params[2] * 2 * LnCent);
  m.Volume = m.Params[1] / 256.0f;
}

void TTestPlug::UpdateOperator(int32_t Op) {
  if (Op < 0 || Op >= OperatorCount) return;
  THostLock lock(Host);
  TOperator& m = Modules[Op];
  m.StartPhase = m.Params[0] / 256.0f;
  m.FreqFactor = static_cast<double>(m.Ratio) * NoteBase / 20000.0;
  m.FixedStep = m.FreqOffset == 0 ? 0.0 : m.FreqOffset / (static_cast<double>(OversampledRate) * 100.0);
  RefreshVoicePitch();
}

void TTestPlug::UpdateFilter(int32_t Module) {
  if (Module < FirstFilterModule || Module >= FirstFilterModule + FilterCount) return;
  THostLock lock(Host);
  TOperator& m = Modules[Module];
  const int32_t* p = m.Params;
  m.CutoffAmount = p[1] / 128.0f;
  m.CutoffLFOGain = m.CutoffAmount * MasterLFOGain;
  if (CutoffArticulator < static_cast<int32_t>(m.Articulators.size()))
    m.Articulators[CutoffArticulator]->LFOGain = m.CutoffLFOGain;
  m.Cutoff = p[2] / 256.0f;
  m.Resonance = p[3] / 256.0f;
  m.Low = ExpLevel(p[4], 128);
  m.Band = ExpLevel(p[5], 128);
  m.High = ExpLevel(p[6], 128);
  m.WSPreAmp = p[7] / 128.0f;
  m.WSMix = p[8] / 128.0f;
  m.ToNextGain = ExpLevel(p[9], 256);
}

bool TTestPlug::ShapeHasHarmonics(int32_t Op) const {
  if (Op < 0 || Op >= OperatorCount) return false;
  int32_t count = 0;
  for (float magnitude : Modules[Op].Description.Magnitudes)
    if (magnitude != 0.0f) ++count;
  return count > 4;
}

// The shape is found or built before the lock is taken; under it the voices
// give back their pitch tables of the old shape, which is then released.
void TTestPlug::RebuildShape(int32_t Op) {
  if (Op < 0 || Op >= OperatorCount) return;
  TTavmirShape* shape = FindOrCreateShape(Modules[Op].Description, ShapeOptionsOf(Op));
  THostLock lock(Host);
  RefreshVoiceTables();
  RefreshVoicePitch();
  TTavmirShape* old = Modules[Op].Shape;
  Modules[Op].Shape = shape;
  ReleaseShape(old);
}

TShapeOptions TTestPlug::ShapeOptionsOf(int32_t Op) const {
  const TOperator& m = Modules[Op];
  TShapeOptions o{};
  o.Half = m.Half;
  o.HalfSilent = m.HalfSilent;
  o.Abs = m.Abs;
  o.AttenuateRinging = m.AttenuateRinging;
  // The operator's render-quality byte is the shape's high-quality option.
  o.HighQuality = m.RenderQuality;
  return o;
}

// ---------------------------------------------------------------------------
// Modulation matrix

void TTestPlug::ApplyModMatrix() {
  {
    THostLock lock(Host);
    for (int32_t m = 0; m < FirstFilterModule + FilterCount; ++m) {
      auto cell = [&](int32_t Column) {
        return Settings.MatrixMute[0][m][Column] ? 0 : Settings.ModMatrix[0][m][Column];
      };
      TOperator& module = Modules[m];
      module.Pan = cell(MatrixPanColumn) / 512.0f;
      module.EffectsGain = ExpLevel(cell(MatrixEffectsColumn), 256);
      module.OutputGain = ExpLevel(cell(MatrixOutputColumn), 256);
    }
    UpdateVoiceModulation();
  }
  RebuildModuleUsage();
}

// Which modules take part in the sound, for the editor's tabs. A module is in
// use when a path leads from it to the output: an operator reaches the output
// directly, through the operators it modulates or through a filter that is in
// use; a filter is in use when it has input (from an operator in use or from
// the filter before it) and reaches the output (itself or through the filter
// after it).
void TTestPlug::RebuildModuleUsage() {
  enum : uint8_t { Used = 1, HasInput = 2, ReachesOutput = 4, FedByPrevious = 8 };
  constexpr int32_t FilterEnd = FirstFilterModule + FilterCount;
  uint8_t u[ModuleCount] = {};

  auto cell = [&](int32_t Page, int32_t Row, int32_t Column) {
    return Settings.MatrixMute[Page][Row][Column] ? 0 : Settings.ModMatrix[Page][Row][Column];
  };
  // An operator is used, and with it every operator that modulates it.
  auto markUsed = [&](auto& self, int32_t m) -> void {
    if (u[m] >= Used) return;
    u[m] = Used;
    for (int32_t k = 0; k < OperatorCount; ++k)
      if (cell(0, m, k) != 0 || cell(1, m, k) != 0) self(self, k);
  };

  for (int32_t k = 0; k < OperatorCount; ++k)
    if (NonZero(Modules[k].EffectsGain) || NonZero(Modules[k].OutputGain)) markUsed(markUsed, k);

  bool feeds[OperatorCount][ModuleCount] = {};  // operator k into filter f
  for (int32_t f = FirstFilterModule; f < FilterEnd; ++f) {
    for (int32_t k = 0; k < OperatorCount; ++k) {
      feeds[k][f] = NonZero(ExpLevel(cell(0, f, k), 256));
      if (feeds[k][f]) u[f] = HasInput;
    }
    if (NonZero(Modules[f].EffectsGain) || NonZero(Modules[f].OutputGain)) u[f] |= ReachesOutput;
  }
  for (int32_t f = FirstFilterModule; f + 1 < FilterEnd; ++f)
    if (NonZero(Modules[f].ToNextGain)) u[f + 1] |= FedByPrevious;

  // Along the filter chain: input flows forward, the way out flows back.
  for (int32_t f = FirstFilterModule + 1; f < FilterEnd; ++f)
    if ((u[f] & FedByPrevious) && (u[f - 1] & HasInput)) u[f] |= HasInput;
  for (int32_t f = FilterEnd - 1; f > FirstFilterModule; --f)
    if ((u[f] & FedByPrevious) && (u[f] & ReachesOutput)) u[f - 1] |= ReachesOutput;
  for (int32_t f = FirstFilterModule; f < FilterEnd; ++f)
    u[f] = ((u[f] & HasInput) && (u[f] & ReachesOutput)) ? Used : 0;

  for (int32_t f = FirstFilterModule; f < FilterEnd; ++f)
    for (int32_t k = 0; k < OperatorCount; ++k)
      if (feeds[k][f] && u[f] > 0) markUsed(markUsed, k);

  for (int32_t m = 0; m < FilterEnd; ++m)
    if (u[m] > 0 && NonZero(Modules[m].EffectsGain)) u[EffectsModule] = Used;

  for (int32_t m = 0; m < ModuleCount; ++m) Modules[m].InUse = u[m] > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Mixing equalizer

void TTestPlug::UpdateMixEQBand(int32_t Band) {
  if (Band < 0 || Band >= MixEQBandCount) return;
  THostLock lock(Host);
  TMixEQBand& b = MixEQ[Band];
  b.FreqHz = static_cast<float>(159.9 * (std::pow(101.0, b.Freq / 65536.0) - 1.0) + 10.0);
  b.WidthFactor = b.Width / 65536.0f;
  b.GainDB = static_cast<float>(b.Gain * 0.01);
  // A band switched to 0 dB still rings out for a fifth of a second.
  b.Counter = b.Gain != 0 ? -1 : EQBandFrames;
  b.Filter.Kind = b.TypeIndex;
  b.Filter.GainDB = b.GainDB;
  b.Filter.Freq = b.FreqHz;
  b.Filter.Res = b.WidthFactor;
  SetupBiquad(b.Filter, *EffectsRenderer);
}

void TTestPlug::UpdateMixEQ() {
  THostLock lock(Host);
  for (int32_t b = 0; b < MixEQBandCount; ++b) UpdateMixEQBand(b);
}

void TTestPlug::UpdateMixEQTypes() {
  THostLock lock(Host);
  for (TMixEQBand& b : MixEQ) b.TypeIndex = b.Type + 6;
  ResetMixEQState();
  UpdateMixEQ();
}

void TTestPlug::ResetMixEQState() {
  THostLock lock(Host);
  for (TMixEQBand& b : MixEQ) {
    if (b.Counter > 0) b.Counter = 0;
    for (double& s : b.Filter.State) s = 0.0;
  }
}
