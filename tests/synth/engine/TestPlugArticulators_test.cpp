// The engine's articulators and the lookup data it builds from curves: the
// 62 articulators as construction leaves them, their parameters and time
// scales, the waveshaper tables and their bipolar conversion, the Mod X/Y
// tables, the map-use flag, the global LFO list, the host lock, and a
// voice's worth of articulators played without allocating.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "AllocCounter.h"
#include "MiniHost.h"
#include "Rounding.h"
#include "plugin/SynthStartup.h"
#include "engine/TestPlug.h"

namespace {

enum : int32_t { Set = 1, Get = 2 };

constexpr int32_t Filter1 = FirstFilterModule;

class EngineArticulators : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartLibrary(); }

  void SetUp() override {
    table = *host.Host()->Table;
    table.GetSongTime = [](TVanticHostRecord*) VANTIC_CALL -> double { return SongTicks; };
    host.Host()->Table = &table;
    SongTicks = 0.0;
    plug = std::make_unique<TTestPlug>(1, host.Host());
  }
  void TearDown() override { EXPECT_EQ(host.LockDepth, 0) << "every Lock has its Unlock"; }

  TOpArticulator& Art(int32_t Module, int32_t Target) { return *plug->Modules[Module].Articulators[Target]; }
  TMMap& Shaper(int32_t Module = Filter1) { return *plug->Modules[Module].WaveshaperMap; }

  // Replaces a map's points by (time, level, tension, type) tuples.
  struct TPointSpec {
    double Time;
    float Level, Tension;
    uint8_t SegType = SegSingleCurve;
  };
  static void SetPoints(TMMap& Map, std::initializer_list<TPointSpec> Points) {
    Map.Points.clear();
    for (const TPointSpec& p : Points) {
      Map.AppendPointAt(p.Time, p.Level, p.Tension);
      Map.Points.back().SegType = p.SegType;
    }
    Map.Recalculate();
  }
  static void ExpectPoints(const TMMap& Map, std::initializer_list<TPointSpec> Points) {
    ASSERT_EQ(Map.Points.size(), Points.size());
    int32_t i = 0;
    for (const TPointSpec& p : Points) {
      EXPECT_NEAR(Map.GetPointTime(i), p.Time, 1e-7) << i;
      EXPECT_FLOAT_EQ(Map.Points[i].Level, p.Level) << i;
      if (i > 0) {
        EXPECT_FLOAT_EQ(Map.Points[i].Tension, p.Tension) << i;
        EXPECT_EQ(Map.Points[i].SegType, p.SegType) << i;
      }
      ++i;
    }
  }

  static inline double SongTicks = 0.0;
  TMiniHost host;
  TVanticHostTable table{};
  std::unique_ptr<TTestPlug> plug;
};

TEST_F(EngineArticulators, ConstructionMakesSixtyTwoArticulators) {
  const int32_t counts[ModuleCount] = {6, 6, 6, 6, 6, 6, 8, 8, 8, 2};
  int32_t total = 0;
  for (int32_t m = 0; m < ModuleCount; ++m) {
    ASSERT_EQ(static_cast<int32_t>(plug->Modules[m].Articulators.size()), counts[m]) << m;
    total += counts[m];
  }
  EXPECT_EQ(total, 62);

  // Additive mode: panning and target 3 everywhere, a filter's cutoff, an
  // operator's phase. Only the operators' pitch envelopes run unclamped.
  const int32_t operatorModes[6] = {1, 0, 0, 1, 1, 0};
  const int32_t filterModes[8] = {1, 0, 1, 1, 0, 0, 0, 0};
  const int32_t effectsModes[2] = {1, 0};
  for (int32_t m = 0; m < ModuleCount; ++m) {
    const TOperator& module = plug->Modules[m];
    for (int32_t a = 0; a < module.ArticulatorCount; ++a) {
      SCOPED_TRACE(testing::Message() << "module " << m << " target " << a);
      const TOpArticulator& art = Art(m, a);
      const int32_t mode = module.Kind == KindOperator ? operatorModes[a]
                           : module.Kind == KindFilter ? filterModes[a]
                                                       : effectsModes[a];
      EXPECT_EQ(art.Mode, mode);
      EXPECT_EQ(art.UnisonMap->Centre, mode * 0.5);
      const uint8_t clamp = module.Kind == KindOperator && a == 3 ? 0 : 1;
      EXPECT_EQ(art.Envelope->ClampLevels, clamp);
      EXPECT_EQ(art.LFO->ClampLevels, clamp);
      EXPECT_EQ(art.LFOGain, 1.0f);
      EXPECT_EQ(art.Envelope->SharedState, nullptr);

      const bool pluck = module.Kind == KindOperator && a == 5;
      EXPECT_EQ(art.KeyMap->IsDefault(), !pluck);
      EXPECT_EQ(art.MapsActive, pluck);
      for (const TMMap* map : {art.VelMap.get(), art.RandomMap.get(), art.ModXMap.get(), art.ModYMap.get()}) {
        EXPECT_TRUE(map->IsDefault());
        EXPECT_DOUBLE_EQ(map->GetLength(), 1.0);
      }
      EXPECT_TRUE(art.ModXTable.empty());
      EXPECT_TRUE(art.ModYTable.empty());

      const float level = mode == 1 ? 0.5f : 1.0f;
      ExpectPoints(*art.UnisonMap, {{0.0, level, 0.0f}, {0.5, level, 0.0f}, {1.0, level, 0.0f}});
      EXPECT_FLOAT_EQ(art.UnisonMap->GetMapValue(0.7), mode == 1 ? 0.0f : 1.0f);
    }
  }
  ExpectPoints(*Art(2, 5).KeyMap, {{0.0, 0.0625f, 0.0f}, {1.0, 0.9375f, 0.125f}});

  // The filters' waveshaper curve, unipolar, and no table while it is off.
  for (int32_t f = Filter1; f < Filter1 + FilterCount; ++f) {
    const TOperator& m = plug->Modules[f];
    ExpectPoints(Shaper(f), {{0.0, 0.0f, 0.0f}, {1.0, 0.75f, 0.75f}});
    EXPECT_FALSE(Shaper(f).IsBipolar());
    EXPECT_EQ(m.WaveshaperBipolar, 0);
    EXPECT_EQ(m.WaveshaperTable, nullptr);
  }
  for (int32_t m : {0, 9}) EXPECT_EQ(plug->Modules[m].WaveshaperMap, nullptr);
  EXPECT_TRUE(plug->GlobalLFOs.empty());
}

// Each articulator parameter is the articulator's own integer: a write sets
// it (held to its range) and refreshes what depends on it, a get reads it.
TEST_F(EngineArticulators, ParametersReadAndWriteTheCurvesIntegers) {
  plug->Dispatcher(HPM_SetSampleRate, 0, 44100);  // a time scale below the phase step's cap
  TOpArticulator& art = Art(1, 3);  // operator 2, pitch: parameters 71 + 3 + 3 x 8
  const int32_t first = 71 + 3 + 3 * 8;
  EXPECT_EQ(plug->ProcessParam(first + apAttack, 64, Set), 64);
  EXPECT_EQ(art.Envelope->ADSRInt[0], 64);
  EXPECT_FLOAT_EQ(art.Envelope->ADSR[0], 0.5f);
  plug->ProcessParam(first + apSustain, -300, Set);
  EXPECT_EQ(art.Envelope->ADSRInt[2], -128);
  EXPECT_FLOAT_EQ(art.Envelope->SustainLevel, -1.0f);
  plug->ProcessParam(first + apRelease, 256, Set);
  EXPECT_FLOAT_EQ(art.Envelope->ADSR[3], 2.0f);

  const double step = art.LFO->PhaseStep;
  plug->ProcessParam(first + apLFOSpeed, 1 << 30, Set);
  EXPECT_EQ(art.LFO->Speed, 65536);
  EXPECT_GT(art.LFO->PhaseStep, step) << "the phase step follows the speed";
  plug->ProcessParam(first + apLFOPulseWidth, 500, Set);
  EXPECT_EQ(art.LFO->PulseWidth, 112);

  // A get answers the curve's integer, whoever set it.
  art.LFO->Skew = -77;
  art.Envelope->ADSRInt[1] = 200;
  EXPECT_EQ(plug->ProcessParam(first + apLFOSkew, 0, Get), -77);
  EXPECT_EQ(plug->ProcessParam(first + apDecay, 0, Get), 200);
  EXPECT_EQ(plug->ProcessParam(571 + apLFOSpeed, 0, Get), 40000);  // effects panning
  // Only that articulator changed.
  EXPECT_EQ(Art(1, 2).Envelope->ADSRInt[0], 128);
  EXPECT_EQ(Art(0, 3).Envelope->ADSRInt[0], 128);
}

TEST_F(EngineArticulators, TimingReachesEveryArticulator) {
  Art(7, 4).LFO->Options = OptTempoBased;
  Art(9, 1).Envelope->Options = OptTempoBased;
  plug->Dispatcher(HPM_SetSampleRate, 0, 44100);
  plug->ProcessEvent(PE_Tempo, std::bit_cast<int32_t>(90.0f), 0);
  // At 44.1 kHz a control tick is 96 frames: two curve units a second free,
  // one a beat synced.
  const double free = 2.0 * 96 / 44100;
  const double synced = 96.0 / 44100 * 90 / 60;
  for (int32_t m = 0; m < ModuleCount; ++m) {
    for (int32_t a = 0; a < plug->Modules[m].ArticulatorCount; ++a) {
      const TOpArticulator& art = Art(m, a);
      EXPECT_DOUBLE_EQ(art.Envelope->TimeScale, m == 9 && a == 1 ? synced : free) << m << " " << a;
      EXPECT_DOUBLE_EQ(art.LFO->TimeScale, m == 7 && a == 4 ? synced : free) << m << " " << a;
      EXPECT_EQ(art.LFO->PhaseStep, static_cast<double>(art.LFO->GetPhaseStep(art.LFO->TimeScale)));
    }
  }
}

TEST_F(EngineArticulators, SongSyncSetsEveryLFOPhase) {
  plug->Dispatcher(HPM_SetSampleRate, 0, 44100);
  SongTicks = 96.0;  // one beat: 22050 frames at 120 bpm, 229.6875 control ticks
  plug->Dispatcher(HPM_SetSongSync, 0, 1);
  const double position = 22050.0 / 96;
  for (int32_t m : {0, 6, 9}) {
    const TMLFO& lfo = *Art(m, 1).LFO;
    const uint32_t expected =
        GetLFOShapeMid(lfo.Shape) + static_cast<uint32_t>(Trunc64(lfo.PhaseStep * position));
    EXPECT_EQ(lfo.GlobalPhase, expected) << m;
  }
}

// A straight line through the unipolar table: entry i is i/16383 of full
// scale, with a guard entry at each end.
TEST_F(EngineArticulators, WaveshaperTableFromTheMap) {
  TOperator& m = plug->Modules[Filter1];
  SetPoints(Shaper(), {{0.0, 0.0f, 0.0f}, {1.0, 1.0f, 0.0f}});
  m.WaveshaperOn = 1;
  plug->BuildWaveshaperTable(Filter1);
  ASSERT_NE(m.WaveshaperTable, nullptr);
  ASSERT_EQ(m.WaveshaperLast, 16383);
  const int16_t* t = m.WaveshaperTable;
  for (int32_t i = 0; i <= 16383; ++i) ASSERT_EQ(t[i], Round(32767.0 * i / 16383)) << i;
  EXPECT_EQ(t[-1], t[0]);
  EXPECT_EQ(t[16384], t[16383]);

  // Switched off: no table, the last index as it was.
  m.WaveshaperOn = 0;
  plug->BuildWaveshaperTable(Filter1);
  EXPECT_EQ(m.WaveshaperTable, nullptr);
  EXPECT_EQ(m.WaveshaperLast, 16383);

  // A bipolar map fills the full range from its centre, clamped at the top.
  m.WaveshaperOn = 1;
  plug->SetWaveshaperBipolar(Filter1, true);
  ASSERT_NE(m.WaveshaperTable, nullptr);
  ASSERT_EQ(m.WaveshaperLast, 32767);
  t = m.WaveshaperTable;
  EXPECT_EQ(t[0], -32768);  // Round(-32767.5), ties to even
  EXPECT_EQ(t[32767], 32767);
  EXPECT_EQ(t[-1], -32768);
  EXPECT_EQ(t[32768], 32767);
  for (int32_t i : {1, 8191, 16383, 16384, 30000})
    EXPECT_NEAR(t[i], 65535.0 * (i / 32767.0 - 0.5), 1.0) << i;

  // A curve outside the levels' range is clamped, not wrapped.
  m.WaveshaperMap->SetCentreMode(0);
  SetPoints(Shaper(), {{0.0, 0.0f, 0.0f}, {1.0, 3.0f, 0.0f}});
  plug->BuildWaveshaperTable(Filter1);
  EXPECT_EQ(m.WaveshaperTable[m.WaveshaperLast], 32767);
  EXPECT_EQ(m.WaveshaperTable[0], 0);

  // Only filters have a waveshaper.
  plug->BuildWaveshaperTable(0);
  plug->BuildWaveshaperTable(9);
  EXPECT_EQ(plug->Modules[0].WaveshaperTable, nullptr);
}

TEST_F(EngineArticulators, BipolarConversionMirrorsThePoints) {
  TOperator& m = plug->Modules[Filter1];
  plug->SelectModule(Filter1);
  plug->SetArticulatorTarget(2);

  // The line: the lower half mirrored about the centre, and back.
  SetPoints(Shaper(), {{0.0, 0.0f, 0.0f}, {1.0, 1.0f, 0.0f}});
  plug->SetWaveshaperBipolar(Filter1, true);
  EXPECT_EQ(Shaper().Centre, 0.5);
  EXPECT_EQ(m.WaveshaperBipolar, 1);
  ExpectPoints(Shaper(), {{0.0, 0.0f, 0.0f}, {0.5, 0.5f, 0.0f}, {1.0, 1.0f, 0.0f}});
  EXPECT_EQ(plug->ArtTarget, 8) << "the editor shows the waveshaper curve";
  EXPECT_EQ(m.WaveshaperTable, nullptr) << "the switch stays off";

  plug->SetArticulatorTarget(2);
  plug->SetWaveshaperBipolar(Filter1, true);  // already bipolar: nothing
  EXPECT_EQ(plug->ArtTarget, 2);
  plug->SetWaveshaperBipolar(Filter1, false);
  EXPECT_EQ(Shaper().Centre, 0.0);
  EXPECT_EQ(m.WaveshaperBipolar, 0);
  ExpectPoints(Shaper(), {{0.0, 0.0f, 0.0f}, {1.0, 1.0f, 0.0f}});

  // Curves: a single curve bends the other way in the mirrored half, so the
  // bipolar map is odd about its centre; other types keep their tension.
  struct TCase {
    uint8_t SegType;
    float Tension;
    float MirroredTension;
  } cases[] = {{SegSingleCurve, 0.5f, -0.5f}, {SegSingleCurve, -0.8f, 0.8f}, {SegDoubleCurve, 0.3f, 0.3f}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int{c.SegType} << " tension " << c.Tension);
    SetPoints(Shaper(), {{0.0, 0.0f, 0.0f}, {1.0, 1.0f, c.Tension, c.SegType}});
    const float before = Shaper().GetValueAt(0.3);
    plug->SetWaveshaperBipolar(Filter1, true);
    ExpectPoints(Shaper(), {{0.0, 0.0f, 0.0f},
                            {0.5, 0.5f, c.MirroredTension, c.SegType},
                            {1.0, 1.0f, c.Tension, c.SegType}});
    for (double d : {0.05, 0.15, 0.3, 0.45}) {
      const float up = Shaper().GetValueAt(0.5 + d);
      EXPECT_NEAR(Shaper().GetValueAt(0.5 - d), -up, 1e-6) << d;
    }
    EXPECT_NEAR(Shaper().GetValueAt(0.65), before / 2, 1e-6) << "the upper half is the old curve";
    plug->SetWaveshaperBipolar(Filter1, false);
    ExpectPoints(Shaper(), {{0.0, 0.0f, 0.0f}, {1.0, 1.0f, c.Tension, c.SegType}});
  }

  // A first point above 0 keeps both centre points: the jump stays.
  SetPoints(Shaper(), {{0.0, 0.2f, 0.0f}, {1.0, 0.6f, 0.0f}});
  plug->SetWaveshaperBipolar(Filter1, true);
  ExpectPoints(Shaper(), {{0.0, 0.2f, 0.0f}, {0.5, 0.4f, 0.0f}, {0.5, 0.6f, 0.0f}, {1.0, 0.8f, 0.0f}});
  // Back to unipolar the points below the centre fold onto 0; a curve that
  // leaves 0 only after the start gets a point (0, 0) first.
  plug->SetWaveshaperBipolar(Filter1, false);
  ExpectPoints(Shaper(), {{0.0, 0.0f, 0.0f}, {0.0, 0.2f, 0.0f}, {1.0, 0.6f, 0.0f}});
  SetPoints(Shaper(), {{0.0, 0.0f, 0.0f}, {0.75, 0.25f, 0.0f}, {1.0, 1.0f, 0.0f}});
  Shaper().SetCentreMode(1);
  plug->SetWaveshaperBipolar(Filter1, false);
  ExpectPoints(Shaper(), {{0.0, 0.0f, 0.0f}, {0.5, 0.0f, 0.0f}, {1.0, 1.0f, 0.0f}});
}

TEST_F(EngineArticulators, ModMapTablesAndMapUse) {
  TOpArticulator& art = Art(3, 1);
  for (int32_t index : {0, 1}) {
    SCOPED_TRACE(index);
    TMMap& map = index == 0 ? *art.ModXMap : *art.ModYMap;
    const std::vector<float>& table = index == 0 ? art.ModXTable : art.ModYTable;
    map.InsertPoint(0.3, 0.2f, 0.4f);
    map.Points[2].SegType = SegStairs;
    map.Recalculate();
    plug->BuildModMapTable(art, index);
    ASSERT_EQ(table.size(), 513u);
    for (int32_t i = 0; i <= 512; ++i) ASSERT_NEAR(table[i], map.GetValueAt(i / 512.0), 1e-6) << i;

    map.Clear();
    map.Recalculate();
    plug->BuildModMapTable(art, index);
    EXPECT_TRUE(table.empty());
  }
  EXPECT_TRUE(art.ModYTable.empty());

  EXPECT_FALSE(art.MapsActive);
  art.VelMap->InsertPoint(0.5, 0.25f, 0.0f);
  plug->UpdateMapsActive(art);
  EXPECT_TRUE(art.MapsActive);
  art.VelMap->Clear();
  art.VelMap->Recalculate();
  plug->UpdateMapsActive(art);
  EXPECT_FALSE(art.MapsActive);
  // Flat at another level still counts as inactive: the factor is constant.
  for (TMEnvPoint& p : art.KeyMap->Points) p.Level = 0.25f;
  art.KeyMap->Recalculate();
  plug->UpdateMapsActive(art);
  EXPECT_FALSE(art.MapsActive);
}

TEST_F(EngineArticulators, GlobalLFOListInModuleOrder) {
  const std::pair<int32_t, int32_t> global[] = {{0, 5}, {6, 0}, {6, 7}, {9, 1}};
  for (const auto& [m, a] : global) Art(m, a).LFO->Options = OptShared | OptTempoBased;
  Art(2, 2).LFO->Options = OptTempoBased | OptFrozenLFO;  // not global
  Art(4, 4).Envelope->Options = OptShared;                // an envelope, not an LFO
  plug->RebuildGlobalLFOList();
  std::vector<TMLFO*> expected;
  for (const auto& [m, a] : global) expected.push_back(Art(m, a).LFO.get());
  EXPECT_EQ(plug->GlobalLFOs, expected);

  // The settings refresh rebuilds it.
  Art(6, 0).LFO->Options = 0;
  expected.erase(expected.begin() + 1);
  plug->ApplyAllSettings();
  EXPECT_EQ(plug->GlobalLFOs, expected);
}

// Every rebuild holds the host lock, also the ones that end early.
TEST_F(EngineArticulators, RebuildsHoldTheHostLock) {
  struct TCase {
    const char* Name;
    void (*Run)(TTestPlug&);
  } cases[] = {
      {"FreeWaveshaperTable", [](TTestPlug& p) { p.FreeWaveshaperTable(Filter1); }},
      {"BuildWaveshaperTable", [](TTestPlug& p) { p.BuildWaveshaperTable(Filter1); }},
      {"SetWaveshaperBipolar", [](TTestPlug& p) { p.SetWaveshaperBipolar(Filter1, true); }},
      {"BuildModMapTable", [](TTestPlug& p) { p.BuildModMapTable(*p.Modules[0].Articulators[0], 0); }},
      {"UpdateMapsActive", [](TTestPlug& p) { p.UpdateMapsActive(*p.Modules[0].Articulators[0]); }},
      {"RebuildGlobalLFOList", [](TTestPlug& p) { p.RebuildGlobalLFOList(); }},
  };
  for (const TCase& c : cases) {
    const int calls = host.LockCalls;
    c.Run(*plug);
    EXPECT_GT(host.LockCalls, calls) << c.Name;
    EXPECT_EQ(host.LockDepth, 0) << c.Name;
  }
}

// One voice's articulators as the render drives them: every envelope and
// LFO on, the voice's base value written before each tick, map lookups at
// note start, releases part-way; nothing allocates once warmed up.
TEST_F(EngineArticulators, AVoiceOfArticulatorsAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  plug->Dispatcher(HPM_SetSampleRate, 0, 44100);
  std::vector<TOpArticulator*> arts;
  for (TOperator& m : plug->Modules)
    for (auto& a : m.Articulators) arts.push_back(a.get());
  ASSERT_EQ(arts.size(), 62u);
  for (size_t i = 0; i < arts.size(); ++i) {
    TOpArticulator& a = *arts[i];
    a.Envelope->Enabled = -1;
    a.LFO->Enabled = -1;
    if (i % 3 == 0) a.LFO->Options = OptShared;
    if (i % 4 == 0) a.Envelope->SetSustainLoop(1, 2);
    if (i % 5 == 0) a.Envelope->Points[1].ArpMark = 3;
    a.Envelope->Recalculate();
    a.LFO->Recalculate();
    if (i % 2 == 0) {
      a.ModXMap->InsertPoint(0.4, 0.9f, 0.3f);
      plug->BuildModMapTable(a, 0);
    }
    a.RandomMap->InsertPoint(0.6, 0.1f, -0.2f);
  }
  std::vector<TArticulatorState> states(arts.size());
  std::vector<float> bases(arts.size());

  float sum = 0.0f;
  AllocCountScope scope;
  for (size_t i = 0; i < arts.size(); ++i) {
    const TOpArticulator& a = *arts[i];
    a.Start(states[i]);
    bases[i] = a.GetMapFactor(64.0f, 0.75f) * a.RandomMap->GetValueAt(0.37) * a.UnisonMap->GetValueAt(0.5);
    if (!a.ModXTable.empty()) bases[i] *= a.ModXTable[300];
    a.Envelope->SetArpCounter(states[i].EnvState, static_cast<int32_t>(i % 2), 2);
  }
  for (int tick = 0; tick < 10000; ++tick) {
    for (size_t i = 0; i < arts.size(); ++i) {
      const TOpArticulator& a = *arts[i];
      TArticulatorState& s = states[i];
      s.Value = bases[i];
      a.Advance(s, 1.0);
      sum += s.Value;
      if (tick == 3000 + static_cast<int>(i) * 50) {
        a.Envelope->Release(s.EnvState);
        a.LFO->Release(s.LFOState);
      }
      if (tick == 8000) a.Envelope->SetArpCounter(s.EnvState, 0, 0);
    }
  }
  EXPECT_EQ(scope.Count(), 0);
  EXPECT_TRUE(std::isfinite(sum));
  for (const TArticulatorState& s : states) {
    EXPECT_EQ(s.EnvState.Stage, StageFinished);
    EXPECT_EQ(s.LFOState.Stage, StageFinished);
  }
}

}  // namespace
