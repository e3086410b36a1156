// Voice set-up and the voice matrix: the processing lists a note gets from
// the modulation matrix, glide limits, shared envelopes, the modulation
// position, attack softening and the start values of the oscillators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "dsp/DSP_IPP.h"
#include "Rounding.h"
#include "VoiceTestHost.h"

namespace {

struct TCell {
  int32_t Page, Row, Column, Value;
};

class VoiceSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    plug = host.MakeEngine();
    ASSERT_TRUE(IPPLibraryComplete());
  }
  void TearDown() override { plug->DestroySelf(); }

  // The matrix holds exactly Cells.
  void Route(const std::vector<TCell>& Cells) {
    std::memset(plug->Settings.ModMatrix, 0, sizeof plug->Settings.ModMatrix);
    for (const TCell& c : Cells) plug->Settings.ModMatrix[c.Page][c.Row][c.Column] = c.Value;
    plug->ApplyModMatrix();
  }
  TPlugVoice& Start(float Note = 60.0f) {
    return *reinterpret_cast<TPlugVoice*>(plug->TriggerVoice(host.Note(Note), nextTag++));
  }
  static std::vector<int32_t> Indices(const TFixedList<TOpParam*, VoiceMixModules>& L) {
    std::vector<int32_t> out;
    for (const TOpParam* p : L) out.push_back(p->Index);
    return out;
  }
  static std::vector<int32_t> Indices(const TFixedList<TOpParam*, VoiceOperatorCount>& L) {
    std::vector<int32_t> out;
    for (const TOpParam* p : L) out.push_back(p->Index);
    return out;
  }
  TMEnvelope& Envelope(int32_t Module, int32_t Art) { return *plug->Modules[Module].Articulators[Art]->Envelope; }

  TVoiceTestHost host;
  TTestPlug* plug = nullptr;
  intptr_t nextTag = 1;
};

TEST_F(VoiceSetup, ProcessingListsFromTheMatrix) {
  const float half = ExpLevel(128, 256);
  struct TCase {
    const char* Name;
    std::vector<TCell> Cells;
    std::vector<int32_t> Process;
    int32_t PerSampleHigh;
    std::vector<int32_t> Output, Send, Filter7Inputs;
    bool Filter6Active;
  };
  const TCase cases[] = {
      {"one operator to the output", {{0, 0, 8, 256}}, {0}, -1, {0}, {}, {}, false},
      // A self-modulating operator is a per-sample one and leads the list.
      {"self-FM", {{0, 0, 8, 256}, {0, 1, 8, 256}, {0, 1, 1, 128}}, {1, 0}, 0, {0, 1}, {}, {}, false},
      {"ring modulation", {{0, 0, 8, 256}, {1, 0, 3, -256}}, {0, 3}, 1, {0}, {}, {}, false},
      // A filter without input stays off though its output is set; an
      // operator that only feeds a filter plays.
      {"filters", {{0, 6, 8, 256}, {0, 7, 2, 256}, {0, 7, 8, 256}}, {2}, -1, {7}, {}, {2}, false},
      {"effects send", {{0, 4, 7, 128}}, {4}, -1, {}, {4}, {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Route(c.Cells);
    TPlugVoice& v = Start();
    EXPECT_EQ(Indices(v.ProcessList), c.Process);
    EXPECT_EQ(v.PerSampleHigh, c.PerSampleHigh);
    EXPECT_EQ(v.ProcessHigh, static_cast<int32_t>(c.Process.size()) - 1);
    EXPECT_EQ(Indices(v.OutputList), c.Output);
    EXPECT_EQ(Indices(v.SendList), c.Send);
    EXPECT_EQ(Indices(v.FilterInputs[1]), c.Filter7Inputs);
    EXPECT_EQ(v.Modules[6].Active != 0, c.Filter6Active);
    EXPECT_EQ(plug->EffectsSendActive != 0, !c.Send.empty());
    EXPECT_TRUE(v.DCList.Empty());
    EXPECT_TRUE(v.SoftList.Empty());
    plug->KillVoice(reinterpret_cast<intptr_t>(&v));
  }

  Route({{0, 0, 8, 256}, {0, 1, 8, 256}, {0, 1, 1, 128}, {1, 0, 3, -256}});
  TPlugVoice& v = Start();
  ASSERT_EQ(v.Modules[1].FMCount, 1);
  EXPECT_EQ(v.Modules[1].FMTargets[0].Target, &v.Modules[1].PMInput);
  EXPECT_FLOAT_EQ(v.Modules[1].FMTargets[0].Amount, half * 35.0f / 128.0f);
  ASSERT_EQ(v.Modules[3].RMCount, 1);
  EXPECT_EQ(v.Modules[3].RMTargets[0].Target, &v.Modules[0].RMAcc);
  EXPECT_EQ(v.Modules[3].RMTargets[0].Amount, -1.0f);
  EXPECT_EQ(v.Modules[3].RMTargets[0].Rest, 0.0f);
  // A matrix change reaches the voice that plays.
  Route({{0, 2, 8, 256}});
  EXPECT_EQ(Indices(v.ProcessList), std::vector<int32_t>{2});
  EXPECT_EQ(v.Modules[1].FMCount, 0);
  EXPECT_EQ(v.Pitch, PitchRefresh);
}

TEST_F(VoiceSetup, DCAndSofteningLists) {
  Route({{0, 0, 8, 256}, {0, 1, 8, 256}, {0, 6, 0, 256}, {0, 6, 8, 256}});
  plug->Modules[0].Center = 1;
  plug->Modules[1].DeClick = 1;
  TPlugVoice& v = Start();
  EXPECT_EQ(Indices(v.DCList), std::vector<int32_t>{0});
  EXPECT_EQ(Indices(v.SoftList), std::vector<int32_t>{1});
  EXPECT_EQ(Indices(v.OutputList), (std::vector<int32_t>{0, 1, 6}));
  // With the soften wheel up every playing operator softens its attack.
  plug->SoftenAmount = 64;
  plug->UpdateSoften();
  plug->UpdateVoiceModulation();
  EXPECT_EQ(Indices(v.SoftList), (std::vector<int32_t>{0, 1}));
}

// Attack softening: the click removal alone lasts one unit (96 samples at
// 44.1 kHz); the soften wheel adds more for soft notes.
TEST_F(VoiceSetup, AttackSoftening) {
  Route({{0, 0, 8, 256}});
  struct TCase {
    int32_t Rate, Soften;
    uint8_t DeClick;
    float Velocity;
    int32_t Count;
  };
  const TCase cases[] = {
      {44100, 0, 1, 0.5f, 96},
      {88200, 0, 1, 0.5f, 384},
      {44100, 0, 0, 0.5f, -1},
      {44100, 64, 0, 0.9f, -1},  // loud notes are not softened
  };
  for (const TCase& c : cases) {
    plug->Dispatcher(HPM_SetSampleRate, 0, c.Rate);
    plug->SoftenAmount = c.Soften;
    plug->UpdateSoften();
    plug->Modules[0].DeClick = c.DeClick;
    host.Velocity = c.Velocity;
    TPlugVoice& v = Start();
    EXPECT_EQ(v.Modules[0].SoftCount, c.Count) << c.Rate << " " << c.Soften;
    if (c.Count > 0) {
      EXPECT_FLOAT_EQ(v.Modules[0].SoftStep, 1.0f / c.Count);
    }
    plug->KillVoice(reinterpret_cast<intptr_t>(&v));
  }
  plug->SoftenAmount = 64;
  plug->UpdateSoften();
  plug->Modules[0].DeClick = 1;
  host.Velocity = 0.275f;
  TPlugVoice& v = Start();
  EXPECT_EQ(v.Modules[0].SoftCount, Round(96.0 * plug->SoftenDepth * 0.5 + 96.0));
}

// The glide offset of the pitch envelope, after the range limit.
TEST_F(VoiceSetup, GlideRangeLimits) {
  Route({{0, 0, 8, 256}});
  plug->SetPortaOn(true);
  Envelope(0, 3).Enabled = 1;
  struct TCase {
    int32_t Limit;
    float Interval, Applied;
  };
  const TCase cases[] = {{0, 2500, 2500}, {1, 2500, 100},  {1, -2500, -100}, {1, 1250, 1250},
                         {3, -700, -300}, {2, 700, 400},   {5, 50, 50},      {5, -150, -100}};
  for (const TCase& c : cases) {
    plug->PortaLimit = c.Limit;
    plug->LastPitch = c.Interval;  // the new note plays at relative pitch 0
    TPlugVoice& v = Start(60);
    EXPECT_FLOAT_EQ(v.Modules[0].ArtStates[3].EnvState.Amount, c.Applied / 2400.0f)
        << c.Limit << " " << c.Interval;
    plug->KillVoice(reinterpret_cast<intptr_t>(&v));
  }
  // A glide time proportional to the interval: two octaves take twice as long.
  plug->PortaLimit = 0;
  plug->PortaVariable = 1;
  plug->LastPitch = 0.0f;
  TPlugVoice& plain = Start(60);
  const float attack = plain.Modules[0].ArtStates[3].EnvState.AttackScale;
  plug->LastPitch = 2400.0f;
  TPlugVoice& far = Start(60);
  EXPECT_FLOAT_EQ(far.Modules[0].ArtStates[3].EnvState.AttackScale, attack * 2.0f);
  // Without the portamento switch nothing glides.
  plug->SetPortaOn(false);
  plug->LastPitch = 1200.0f;
  TPlugVoice& none = Start(60);
  EXPECT_EQ(none.Modules[0].ArtStates[3].EnvState.Amount, plain.Modules[0].ArtStates[3].EnvState.Amount);
}

// Voices started while a voice with a shared envelope plays continue from
// its state and tick on the same sample; a released voice lends nothing.
TEST_F(VoiceSetup, SharedEnvelopeStartsFromThePlayingVoice) {
  Route({{0, 0, 8, 256}});
  TMEnvelope& env = Envelope(0, 1);
  env.Enabled = 1;
  env.Options |= OptShared;
  env.Recalculate();
  TPlugVoice& a = Start(60);
  a.ControlCountdown = 37;
  a.Modules[0].ArtStates[1].EnvState.Pos = 0.375;
  a.Modules[0].ArtStates[1].EnvState.Index = 1;
  for (float note : {62.0f, 64.0f}) {
    TPlugVoice& b = Start(note);
    EXPECT_EQ(b.ControlCountdown, -37);
    EXPECT_EQ(b.Modules[0].ArtStates[1].EnvState.Pos, 0.375);
    EXPECT_EQ(b.Modules[0].ArtStates[1].EnvState.Index, 1);
    EXPECT_EQ(env.SharedState, nullptr);
  }
  plug->ReleaseVoice(reinterpret_cast<intptr_t>(&a));
  for (int32_t i = 0; i < plug->VoiceList.Count(); ++i)
    plug->ReleaseVoice(reinterpret_cast<intptr_t>(plug->VoiceList.Items(i)));
  TPlugVoice& fresh = Start(65);
  EXPECT_EQ(fresh.ControlCountdown, -plug->ControlBlock);
  EXPECT_NE(fresh.Modules[0].ArtStates[1].EnvState.Pos, 0.375);
}

TEST_F(VoiceSetup, ModulationIndexIsClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct TCase {
    int32_t Main;
    float Offset;
    int32_t Index;
  };
  const TCase cases[] = {{256, 0.0f, 256}, {256, 0.25f, 320}, {256, -2.0f, 0}, {256, 2.0f, 512},
                         {0, -0.001f, 0},  {512, 0.001f, 512}, {100, nan, 100}};
  for (const TCase& c : cases) {
    plug->Settings.MainParams[18] = c.Main;
    plug->Settings.MainParams[19] = 512 - c.Main;
    TVanticVoiceParams* params = host.Note(60);
    params->ModX = c.Offset;
    params->ModY = -c.Offset;
    auto* v = reinterpret_cast<TPlugVoice*>(plug->TriggerVoice(params, nextTag++));
    EXPECT_EQ(v->ModXIndex, c.Index) << c.Main << " " << c.Offset;
    EXPECT_EQ(v->ModYIndex, 512 - c.Index) << c.Main << " " << c.Offset;
    plug->KillVoice(reinterpret_cast<intptr_t>(v));
  }
}

// The start values of an operator: volume, phase and noise.
TEST_F(VoiceSetup, OperatorStartValues) {
  Route({{0, 0, 8, 256}, {0, 1, 8, 256}});
  plug->Modules[0].Params[0] = 64;  // a quarter cycle
  plug->Modules[0].Params[1] = 128; // half volume
  plug->UpdateOperator(0);
  plug->UpdateOperatorGains(0);
  plug->Modules[1].Noise = 128;
  plug->Dispatcher(HPM_SetSampleRate, 0, 176400);
  TPlugVoice& v = Start();
  EXPECT_DOUBLE_EQ(v.Modules[0].Phase, 64.25);
  EXPECT_EQ(v.Modules[0].ArtValue[1], 0.5f);
  EXPECT_EQ(v.Modules[0].ArtPrev[1], 0.5f);
  EXPECT_EQ(v.Modules[0].NoiseAmount, 0.0f);
  // Full noise at four times 44.1 kHz: twice the level, nothing of the table.
  EXPECT_EQ(v.Modules[1].NoiseKeep, 0.0f);
  EXPECT_FLOAT_EQ(v.Modules[1].NoiseOffset, 2.0f);
  EXPECT_FLOAT_EQ(v.Modules[1].NoiseAmount, 2.0f / 2147483648.0f);
  EXPECT_EQ(Indices(v.ProcessList), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(v.PerSampleHigh, 0);
  EXPECT_FLOAT_EQ(v.Modules[0].DCRecord.C, static_cast<float>(2.2835e-5 * 0.25));
  EXPECT_EQ(v.Modules[0].DCRecord.D, 0.96f);
  // With the free-running phase the phase goes on from the engine's clock.
  plug->Modules[0].FreeRun = 1;
  plug->SampleClock = 1000;
  TPlugVoice& w = Start();
  const double cycles = 0.25 + 1000.0 * w.Modules[0].BaseStep;
  EXPECT_NEAR(w.Modules[0].Phase, cycles - std::nearbyint(cycles) + 64.0, 1e-9);
}

// The random map draws from the instance's own generator.
TEST_F(VoiceSetup, RandomMapUsesTheInstanceGenerator) {
  Route({{0, 0, 8, 256}});
  TTestPlug* other = host.MakeEngine(44100, 2);
  for (TTestPlug* p : {plug, other}) {
    TMMap& map = *p->Modules[0].Articulators[1]->RandomMap;
    map.InsertPoint(0.5, 0.25f, 0.0f);
    ASSERT_FALSE(map.IsDefault());
    p->Random.seed(1234);
  }
  auto base = [&](TTestPlug* P) {
    auto* v = reinterpret_cast<TPlugVoice*>(P->TriggerVoice(host.Note(60), nextTag++));
    return v->Modules[0].ArtBase[1];
  };
  const float first = base(plug);
  EXPECT_EQ(base(other), first);
  EXPECT_NE(base(plug), first);  // the generator moved on
  plug->Settings.Randomness = 0;
  EXPECT_EQ(base(plug), 1.0f);
  other->DestroySelf();
}

}  // namespace
