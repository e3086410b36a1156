// The modules' articulators and the lookup data built from curves the user
// edits: the filters' waveshaper tables, the Mod X and Mod Y tables of every
// articulator and the list of LFOs that run with a global phase. Everything
// here runs on the GUI thread; each rebuild holds the host lock, so the
// render never sees a table or the list half built.
#include <algorithm>
#include <initializer_list>

#include "Rounding.h"
#include "state/SynthState.h"
#include "TestPlug.h"

namespace {

// Articulator targets by index within their module.
constexpr int32_t PanningArticulator = 0;
constexpr int32_t CutoffArticulator = 2;
constexpr int32_t PitchArticulator = 3;  // operators; a filter's resonance
constexpr int32_t PhaseArticulator = 4;
constexpr int32_t PluckDampArticulator = 5;

// The target the editor shows for a filter's waveshaper curve.
constexpr int32_t WaveshaperTarget = 8;

constexpr int32_t WaveshaperUnipolarEntries = 16384;

bool IsFilter(int32_t Module) {
  return Module >= FirstFilterModule && Module < FirstFilterModule + FilterCount;
}

// A scan's value in double precision, as the state computes its Single
// output. Rounded to an Int16 entry, the Single would put values within a
// thousandth of a step of a half-way point on the wrong side.
double ScanValue(const TMMap& Map, const TMEnvState& State) {
  if (State.Span == 0.0f || State.Index < 0 || State.Index > Map.LastIndex()) return State.Output;
  return SegmentShape(Map.Points[State.Index], State.Pos) * State.Span + State.StartLevel;
}

bool StartsAdditive(int32_t Kind, int32_t Target) {
  if (Target == PanningArticulator || Target == PitchArticulator) return true;
  if (Kind == KindFilter) return Target == CutoffArticulator;
  if (Kind == KindOperator) return Target == PhaseArticulator;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

std::unique_ptr<TOpArticulator> NewModuleArticulator(int32_t Kind, int32_t Index) {
  auto art = std::make_unique<TOpArticulator>();
  TOpArticulator& A = *art;
  A.LFOGain = 1.0f;
  A.Envelope->SharedState = nullptr;  // a voice lends one at note start
  A.SetMode(StartsAdditive(Kind, Index) ? 1 : 0);
  // The pitch envelope carries glide offsets beyond the curve's levels.
  if (Kind == KindOperator && Index == PitchArticulator) A.SetClampLevels(0);

  for (TMMap* map : {A.KeyMap.get(), A.VelMap.get(), A.RandomMap.get(), A.ModXMap.get(), A.ModYMap.get()}) {
    map->Clear();
    map->Recalculate();
  }

  // Unison: flat at the neutral level, with a point in the middle to bend.
  TMMap& unison = *A.UnisonMap;
  const float level = unison.IsBipolar() ? 0.5f : 1.0f;
  unison.Clear();
  unison.Points.clear();
  unison.AddPoint(0.0, level, 0.0f);
  unison.AddPoint(0.5, level, 0.0f);
  unison.AddPoint(0.5, level, 0.0f);
  unison.Recalculate();

  // Plucked damp: low keys ring long, high keys damp fast.
  if (Kind == KindOperator && Index == PluckDampArticulator) {
    TMMap& key = *A.KeyMap;
    key.Points.clear();
    key.AddPoint(0.0, 0.0625f, 0.0f);
    key.AddPoint(key.FixedLength, 0.9375f, 0.125f);
    key.Recalculate();
  }
  return art;
}

void TTestPlug::InitArticulators(int32_t Module) {
  TOperator& m = Modules[Module];
  m.Articulators.clear();
  for (int32_t a = 0; a < m.ArticulatorCount; ++a) {
    std::unique_ptr<TOpArticulator> art = NewModuleArticulator(m.Kind, a);
    BuildModMapTable(*art, 0);
    BuildModMapTable(*art, 1);
    UpdateMapsActive(*art);
    m.Articulators.push_back(std::move(art));
  }
}

void TTestPlug::InitWaveshaperMap(int32_t Module) {
  TOperator& m = Modules[Module];
  auto map = std::make_unique<TMMap>();
  map->Points.clear();
  map->AddPoint(0.0, 0.0f, 0.0f);
  map->AddPoint(1.875, 0.75f, 0.75f);
  // The end point belongs at the map's length, where every load puts it.
  map->ApplyFixedLength();
  map->Recalculate();
  m.WaveshaperMap = std::move(map);
  m.WaveshaperBipolar = 0;
}

// ---------------------------------------------------------------------------
// Waveshaper tables

void TTestPlug::FreeWaveshaperTable(int32_t Module) {
  if (Module < 0 || Module >= ModuleCount) return;
  THostLock lock(Host);
  TOperator& m = Modules[Module];
  m.WaveshaperTable = nullptr;
  m.WaveshaperBlock.reset();
}

void TTestPlug::BuildWaveshaperTable(int32_t Module) {
  if (!IsFilter(Module)) return;
  THostLock lock(Host);
  TOperator& m = Modules[Module];
  FreeWaveshaperTable(Module);
  if (m.WaveshaperOn == 0 || !m.WaveshaperMap) return;

  // A bipolar map spans -1..1 with twice the entries; its values are
  // measured from the centre.
  const TMMap& map = *m.WaveshaperMap;
  const int32_t b = map.IsBipolar() ? 1 : 0;
  const int32_t n = (b + 1) * WaveshaperUnipolarEntries;
  auto block = std::make_unique<int16_t[]>(static_cast<size_t>(n) + 2);
  int16_t* table = block.get() + 1;
  const double step = 1.0 / (n - 1);
  const double scale = (b + 1) * 32768.0 - 1.0;
  TMEnvState state;
  map.InitScanState(state);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = Round(ScanValue(map, state) * scale);
    // The rounding's indefinite value (a NaN level) lands on the low end.
    table[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    map.AdvanceState(state, step);
  }
  // The guards let an interpolating reader step one entry past either end.
  table[-1] = table[0];
  table[n] = table[n - 1];

  m.WaveshaperBlock = std::move(block);
  m.WaveshaperTable = table;
  m.WaveshaperLast = n - 1;
}

void TTestPlug::SetWaveshaperBipolar(int32_t Module, bool Bipolar) {
  if (!IsFilter(Module)) return;
  {
    THostLock lock(Host);
    TOperator& m = Modules[Module];
    if (!m.WaveshaperMap) return;
    TMMap& map = *m.WaveshaperMap;
    if (map.IsBipolar() == Bipolar) return;

    struct TOldPoint {
      double Time;
      float Level, Tension;
      uint8_t SegType;
    };
    std::vector<TOldPoint> old;
    old.reserve(map.Points.size());
    double t = 0.0;
    for (const TMEnvPoint& p : map.Points) {
      t += p.Delta;
      old.push_back({t, p.Level, p.Tension, p.SegType});
    }

    map.SetCentreMode(Bipolar ? 1 : 0);
    map.Points.clear();
    auto insert = [&map](double Time, float Level, float Tension, uint8_t SegType) {
      const int32_t i = map.InsertPoint(Time, Level, Tension);
      map.Points[i].SegType = SegType;
    };

    const int32_t last = static_cast<int32_t>(old.size()) - 1;
    if (Bipolar) {
      // The lower half is the old curve turned about the centre: walked
      // backwards, each segment comes from the point after it, and a
      // single curve bends the other way.
      for (int32_t i = last; i >= 0; --i) {
        float tension = 0.0f;
        uint8_t type = SegSingleCurve;
        if (i < last) {
          type = old[i + 1].SegType;
          tension = type == SegSingleCurve ? -old[i + 1].Tension : old[i + 1].Tension;
        }
        insert(0.5 - old[i].Time / 2.0, 0.5f - old[i].Level / 2.0f, tension, type);
      }
      // The upper half is the old curve squeezed into 0.5..1; a first point
      // at level 0 would repeat the centre.
      for (int32_t i = 0; i <= last; ++i) {
        if (i == 0 && old[i].Level == 0.0f) continue;
        insert(0.5 + old[i].Time / 2.0, 0.5f + old[i].Level / 2.0f, old[i].Tension, old[i].SegType);
      }
    } else {
      // The upper half stretched over the whole map.
      for (const TOldPoint& p : old) {
        if (p.Time < 0.5) continue;
        const double time = (p.Time - 0.5) * 2.0;
        if (map.Points.empty() && time > 0.0) insert(0.0, 0.0f, 0.0f, SegSingleCurve);
        insert(time, std::clamp((p.Level - 0.5f) * 2.0f, 0.0f, 1.0f), p.Tension, p.SegType);
      }
    }
    map.RemoveRedundantPoints();
    map.Recalculate();
    m.WaveshaperBipolar = Bipolar ? 1 : 0;
    BuildWaveshaperTable(Module);
  }
  SetArticulatorTarget(WaveshaperTarget);
}

// ---------------------------------------------------------------------------
// Modulation map tables and map use

void TTestPlug::BuildModMapTable(TOpArticulator& Art, int32_t Index) {
  if (Index != 0 && Index != 1) return;
  THostLock lock(Host);
  const TMMap& map = Index == 0 ? *Art.ModXMap : *Art.ModYMap;
  std::vector<float>& table = Index == 0 ? Art.ModXTable : Art.ModYTable;
  if (map.IsDefault()) {
    table.clear();
    table.shrink_to_fit();
    return;
  }
  table.resize(ModMapTableSize);
  TMEnvState state;
  map.InitScanState(state);
  for (float& entry : table) {
    entry = state.Output;
    map.AdvanceState(state, 1.0 / (ModMapTableSize - 1));
  }
}

void TTestPlug::UpdateMapsActive(TOpArticulator& Art) {
  THostLock lock(Host);
  float level;
  Art.MapsActive = !(Art.KeyMap->IsFlat(level) && Art.VelMap->IsFlat(level));
}

// ---------------------------------------------------------------------------
// Global LFOs

void TTestPlug::RebuildGlobalLFOList() {
  THostLock lock(Host);
  GlobalLFOs.clear();
  for (TOperator& m : Modules)
    for (const std::unique_ptr<TOpArticulator>& art : m.Articulators)
      if ((art->LFO->Options & OptShared) != 0) GlobalLFOs.push_back(art->LFO.get());
}

void TTestPlug::SetLFOPhase(TMLFO& LFO, double Position) {
  THostLock lock(Host);
  LFO.ResetPhase();
  // The phase wraps modulo 2^32.
  LFO.GlobalPhase += static_cast<uint32_t>(static_cast<uint64_t>(Trunc64(LFO.PhaseStep * Position)));
}
