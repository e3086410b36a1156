// Articulators: the defaults, the three modes, the map factor and the audio
// path's freedom from allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AllocCounter.h"
#include "curves/DSP_MEnvelope.h"

namespace {

// A flat envelope at Level and an LFO whose wave stands at +1 with full
// depth, so that Env = Level - centre and LFO = 0.5.
void MakeConstant(TArticulator& a, float level) {
  a.Envelope->Points.clear();
  a.Envelope->AddPoint(0.0, level, 0.0f);
  a.Envelope->SustainPoint = -1;
  a.Envelope->DecayPoint = -1;
  a.Envelope->Recalculate();
  a.LFO->Points.clear();
  a.LFO->AddPoint(0.0, 1.0f, 0.0f);
  a.LFO->SustainPoint = -1;
  a.LFO->Speed = 0;
  a.LFO->Options = OptShared;
  a.LFO->GlobalPhase = 0;  // the wave's top
  a.LFO->Recalculate();
}

}  // namespace

TEST(ArticulatorTest, Defaults) {
  TArticulator a;
  EXPECT_EQ(a.Mode, 0);
  EXPECT_EQ(a.Base, 0.0f);
  EXPECT_EQ(a.EnvAmount, 1.0f);
  EXPECT_EQ(a.LFOAmount, 0.5f);
  EXPECT_EQ(a.Envelope->Enabled, 0);
  EXPECT_EQ(a.LFO->Enabled, 0);
  EXPECT_EQ(a.Envelope->DecayPoint, 1);
  EXPECT_EQ(a.Envelope->SustainPoint, 2);
  EXPECT_EQ(a.LFO->SustainPoint, 2);
  EXPECT_EQ(a.LFO->Speed, 40000);
  EXPECT_EQ(a.LFO->GlobalPhase, GetLFOShapeMid(a.LFO->Shape));
  EXPECT_DOUBLE_EQ(a.Envelope->GetLength(), 2.5);
  EXPECT_DOUBLE_EQ(a.LFO->GetLength(), 2.25);
  EXPECT_DOUBLE_EQ(a.GetLength(), 2.5);
  EXPECT_STREQ(ArticulatorModeNames[1], "Bipolar addition");

  // A fresh articulator outputs Base in every mode: both curves are off.
  for (int32_t mode : {0, 1, 2}) {
    TOscArticulator o;
    o.SetMode(mode);
    o.Base = 0.375f;
    TArticulatorState s;
    o.Start(s);
    EXPECT_EQ(s.Value, 0.375f) << mode;
    for (int i = 0; i < 100; ++i) o.Advance(s, 0.05);
    EXPECT_EQ(s.Value, 0.375f) << mode;
  }

  // The time scale reaches both curves and the LFO's phase step.
  a.SetTimeScale(0.25, 0.5);
  EXPECT_EQ(a.Envelope->TimeScale, 0.25);
  EXPECT_EQ(a.LFO->TimeScale, 0.25);
  EXPECT_EQ(a.LFO->PhaseStep, static_cast<double>(a.LFO->GetPhaseStep(0.25)));
  a.LFO->Options = OptTempoBased;
  a.SetTimeScale(0.25, 0.5);
  EXPECT_EQ(a.LFO->TimeScale, 0.5);
  EXPECT_EQ(a.Envelope->TimeScale, 0.25);

  a.SetClampLevels(0);
  EXPECT_EQ(a.Envelope->ClampLevels, 0);
  EXPECT_EQ(a.LFO->ClampLevels, 0);
  a.SetMode(130);
  EXPECT_EQ(a.Mode, 2);
  EXPECT_EQ(a.Envelope->Centre, 1.0);
  EXPECT_EQ(a.LFO->Centre, 0.5);
}

// Base 0.25, EnvAmount 0.5, LFOAmount 0.5, envelope level 0.8, LFO 0.5.
TEST(ArticulatorTest, ModesTable) {
  struct TCase {
    int32_t mode;
    bool env, lfo;
    float value;
  } cases[] = {
      {0, true, false, 0.65f},   // 0.25 + 0.8 x 0.5
      {0, false, true, 0.375f},  // 0.25 x (2 x 0.5 x 0.5 + 1)
      {0, true, true, 0.975f},   // 0.65 x 1.5
      {1, true, false, 0.4f},    // 0.25 + (0.8 - 0.5) x 0.5
      {1, false, true, 0.5f},    // 0.25 + 0.5 x 0.5
      {1, true, true, 0.65f},
      {2, true, false, 0.15f},   // 0.25 + (0.8 - 1.0) x 0.5
      {2, false, true, 0.375f},
      {2, true, true, 0.225f},   // 0.15 x 1.5
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " env " << c.env << " lfo " << c.lfo);
    TArticulator a;
    a.SetMode(c.mode);
    MakeConstant(a, 0.8f);
    a.Base = 0.25f;
    a.EnvAmount = 0.5f;
    a.LFOAmount = 0.5f;
    a.Envelope->Enabled = c.env ? -1 : 0;
    a.LFO->Enabled = c.lfo ? -1 : 0;
    TArticulatorState s;
    a.Start(s);
    a.Advance(s, 0.1);
    EXPECT_FLOAT_EQ(s.Value, c.value);
    a.Advance(s, 3.0);
    EXPECT_FLOAT_EQ(s.Value, c.value);
  }
}

TEST(ArticulatorTest, LFOSwingsAroundBase) {
  for (int32_t mode : {0, 1}) {
    TArticulator a;
    a.SetMode(mode);
    a.Base = 0.5f;
    a.LFO->Enabled = -1;
    a.SetTimeScale(0.01, 0.01);
    TArticulatorState s;
    a.Start(s);
    float low = 10.0f, high = -10.0f;
    for (int i = 0; i < 1000; ++i) {
      a.Advance(s, 1.0);
      if (i > 200) {
        low = std::min(low, s.Value);
        high = std::max(high, s.Value);
      }
    }
    // Full depth is 0.5 and LFOAmount 0.5: the LFO term is plus or minus
    // 0.25, added in mode 1, doubled and multiplied in (1 + 2 x term) in mode 0.
    // The peaks are sampled once per step of 1/227 cycle.
    const float lowest = mode == 1 ? 0.25f : 0.5f * 0.5f;
    const float highest = mode == 1 ? 0.75f : 0.5f * 1.5f;
    EXPECT_NEAR(low, lowest, 0.006f) << mode;
    EXPECT_NEAR(high, highest, 0.006f) << mode;
  }
}

TEST(ArticulatorTest, MapFactor) {
  const float expected[] = {1.0f, 0.0f, 2.0f};
  for (int32_t mode : {0, 1, 2}) {
    TOscArticulator o;
    o.SetMode(mode);
    o.KeyMap->Clear();
    o.KeyMap->Recalculate();
    o.VelMap->Clear();
    o.VelMap->Recalculate();
    EXPECT_EQ(o.GetMapFactor(64.0f, 0.5f), expected[mode]) << mode;
  }

  // Key 120 is the end of the keyboard map, key 60 its middle.
  TOscArticulator o;
  o.KeyMap->Points.clear();
  o.KeyMap->AddPoint(0.0, 0.0f, 0.0f);
  o.KeyMap->AddPoint(1.0, 1.0f, 0.0f);
  o.KeyMap->Recalculate();
  EXPECT_FLOAT_EQ(o.GetMapFactor(120.0f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(o.GetMapFactor(60.0f, 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(o.GetMapFactor(0.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(o.GetMapFactor(127.0f, 1.0f), 1.0f);
  o.SetMode(1);  // the map keeps its points: values now have 0.5 taken off
  EXPECT_FLOAT_EQ(o.GetMapFactor(120.0f, 1.0f), 0.5f + 0.5f);
}

// The audio path allocates nothing once warmed up.
TEST(ArticulatorTest, PlayingAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  TOscArticulator o;
  o.SetMode(1);
  o.Envelope->Enabled = -1;
  o.Envelope->Options = OptShared;
  o.LFO->Enabled = -1;
  o.Envelope->Points[1].ArpMark = 2;
  o.Envelope->SetSustainLoop(1, 2);
  o.KeyMap->Resolution = 65;
  o.KeyMap->InsertPoint(0.3, 0.2f, 0.4f);
  o.VelMap->InsertPoint(0.6, 0.7f, -0.4f);  // no table: scanned per lookup
  o.SetTimeScale(0.003, 0.003);
  TArticulatorState states[8];
  TMEnvState shared;
  o.Envelope->InitState(shared);

  float sum = 0.0f;
  AllocCountScope scope;
  for (int note = 0; note < 8; ++note) {
    o.Envelope->SharedState = note % 2 ? &shared : nullptr;
    o.Start(states[note]);
    o.Envelope->SetArpCounter(states[note].EnvState, note % 3, 3);
  }
  for (int tick = 0; tick < 10000; ++tick) {
    for (int note = 0; note < 8; ++note) {
      TArticulatorState& s = states[note];
      o.Advance(s, 1.0);
      sum += s.Value + o.GetMapFactor(static_cast<float>(note * 15), 0.5f);
      if (tick == 2000 + note * 500) {
        o.Envelope->Release(s.EnvState);
        o.LFO->Release(s.LFOState);
      }
      if (tick == 7000) o.Envelope->SetArpCounter(s.EnvState, 0, 0);
    }
    sum += o.Envelope->GetValueAt(tick * 0.001);
  }
  EXPECT_EQ(scope.Count(), 0);
  EXPECT_TRUE(std::isfinite(sum));
  for (const TArticulatorState& s : states) EXPECT_EQ(s.EnvState.Stage, StageFinished);
}
