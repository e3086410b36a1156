// The engine's articulator: its modes (the value carried in from the voice,
// the multiplying envelope outside mode 1), the centres of its six maps, the
// map factor and its stream with the four extra maps.
#include "curves/OpArticulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Write(TArticulator& A) {
  TMemoryStream s;
  A.SaveLoadStream(s, true);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

Bytes WriteCurve(const TCustomMEnvelope& C) {
  TMemoryStream s;
  C.WriteStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

TCurveStatus Read(TArticulator& A, const Bytes& B) {
  TMemoryStream s;
  if (!B.empty()) s.WriteBuffer(B.data(), static_cast<int32_t>(B.size()));
  s.SetPosition(0);
  return A.SaveLoadStream(s, false);
}

// A flat envelope at Level and an LFO whose wave stands at its top with full
// depth: Env = Level - centre, LFO = 0.5.
void MakeConstant(TArticulator& A, float Level) {
  A.Envelope->Points.clear();
  A.Envelope->AddPoint(0.0, Level, 0.0f);
  A.Envelope->SustainPoint = -1;
  A.Envelope->DecayPoint = -1;
  A.Envelope->Recalculate();
  A.LFO->Points.clear();
  A.LFO->AddPoint(0.0, 1.0f, 0.0f);
  A.LFO->SustainPoint = -1;
  A.LFO->Speed = 0;
  A.LFO->Options = OptShared;
  A.LFO->GlobalPhase = 0;  // the wave's top
  A.LFO->Recalculate();
}

void ClearMap(TMMap& Map) {
  Map.Clear();
  Map.Recalculate();
}

}  // namespace

// The voice writes 0.25 into Value before each call; EnvAmount and
// LFOAmount 0.5, envelope level 0.8, LFO 0.5.
TEST(OpArticulatorTest, ModesTable) {
  struct TCase {
    int32_t mode;
    bool env, lfo;
    float value;
  } cases[] = {
      {0, true, false, 0.1f},       // 0.25 x 0.8 x 0.5
      {0, false, true, 0.375f},     // 0.25 x (2 x 0.5 x 0.5 + 1)
      {0, true, true, 0.15f},       // 0.1 x 1.5
      {1, true, false, 0.4f},       // 0.25 + (0.8 - 0.5) x 0.5
      {1, false, true, 0.5f},       // 0.25 + 0.5 x 0.5
      {1, true, true, 0.65f},
      {2, true, false, -0.025f},    // 0.25 x (0.8 - 1.0) x 0.5
      {2, false, true, 0.375f},
      {2, true, true, -0.0375f},    // -0.025 x 1.5
      {0, false, false, 0.25f},     // nothing enabled: the value stays
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " env " << c.env << " lfo " << c.lfo);
    TOpArticulator a;
    a.SetMode(c.mode);
    MakeConstant(a, 0.8f);
    a.Base = 0.7f;  // Advance starts from the state's value, not from Base
    a.EnvAmount = 0.5f;
    a.LFOAmount = 0.5f;
    a.Envelope->Enabled = c.env ? -1 : 0;
    a.LFO->Enabled = c.lfo ? -1 : 0;
    TArticulatorState s;
    a.Start(s);
    for (double delta : {0.1, 3.0}) {
      s.Value = 0.25f;
      a.Advance(s, delta);
      EXPECT_FLOAT_EQ(s.Value, c.value);
    }
  }

  // Without the voice's rewrite the envelope keeps multiplying.
  TOpArticulator a;
  MakeConstant(a, 0.8f);
  a.EnvAmount = 0.5f;
  a.Envelope->Enabled = -1;
  TArticulatorState s;
  a.Start(s);
  s.Value = 0.25f;
  a.Advance(s, 0.1);
  a.Advance(s, 0.1);
  EXPECT_FLOAT_EQ(s.Value, 0.25f * 0.4f * 0.4f);
}

TEST(OpArticulatorTest, FreshArticulatorGivesBaseAndTheDefaultCurves) {
  for (int32_t mode : {0, 1, 2}) {
    TOpArticulator a;
    a.SetMode(mode);
    a.Base = 0.375f;
    TArticulatorState s;
    a.Start(s);
    EXPECT_EQ(s.Value, 0.375f) << mode;
    for (int i = 0; i < 100; ++i) a.Advance(s, 0.05);
    EXPECT_EQ(s.Value, 0.375f) << mode;
  }

  // The same default envelope and LFO as every articulator.
  TOpArticulator op;
  TArticulator plain;
  EXPECT_EQ(WriteCurve(*op.Envelope), WriteCurve(*plain.Envelope));
  EXPECT_EQ(WriteCurve(*op.LFO), WriteCurve(*plain.LFO));
  EXPECT_EQ(op.Envelope->Enabled, 0);
  EXPECT_EQ(op.LFO->Enabled, 0);
  EXPECT_EQ(op.LFOGain, 1.0f);
  EXPECT_TRUE(op.ModXTable.empty());
  EXPECT_FALSE(op.MapsActive);
}

TEST(OpArticulatorTest, ModeSetsTheCentresOfEveryMap) {
  TOpArticulator a;
  const double centres[] = {0.0, 0.5, 1.0};
  for (int32_t mode : {1, 2, 0}) {
    a.SetMode(mode);
    EXPECT_EQ(a.Mode, mode);
    for (const TCustomMEnvelope* c : std::initializer_list<const TCustomMEnvelope*>{
             a.Envelope.get(), a.KeyMap.get(), a.VelMap.get(), a.ModXMap.get(), a.ModYMap.get(),
             a.RandomMap.get(), a.UnisonMap.get()})
      EXPECT_EQ(c->Centre, centres[mode]) << mode;
    EXPECT_EQ(a.LFO->Centre, 0.5) << mode;
  }

  // Cleared maps answer 1, 0 and -1 (level minus centre); two of them give
  // the factors 1, 0 and 2.
  const float values[] = {1.0f, 0.0f, -1.0f};
  const float factors[] = {1.0f, 0.0f, 2.0f};
  for (int32_t mode : {0, 1, 2}) {
    TOpArticulator o;
    o.SetMode(mode);
    for (TMMap* m : {o.KeyMap.get(), o.VelMap.get(), o.UnisonMap.get()}) ClearMap(*m);
    EXPECT_EQ(o.UnisonMap->GetMapValue(0.3), values[mode]) << mode;
    EXPECT_EQ(o.GetMapFactor(64.0f, 0.5f), factors[mode]) << mode;
  }
}

// The stream carries the four extra maps after the keyboard and velocity
// maps, each in its own slot; a stream cut anywhere changes nothing.
TEST(OpArticulatorTest, StreamRoundTripsWithItsFourMaps) {
  TOpArticulator a;
  a.SetMode(1);
  TMMap* maps[] = {a.KeyMap.get(), a.VelMap.get(), a.ModXMap.get(), a.ModYMap.get(), a.RandomMap.get(),
                   a.UnisonMap.get()};
  for (int i = 0; i < 6; ++i) {
    ClearMap(*maps[i]);
    maps[i]->InsertPoint(0.1 * (i + 1), 0.1f * (i + 2), 0.05f * i);
  }
  a.Base = 0.125f;
  a.EnvAmount = -0.75f;
  a.LFOAmount = 0.25f;
  a.Envelope->Enabled = -1;
  a.LFO->Speed = 12345;
  a.LFO->Recalculate();
  const Bytes once = Write(a);

  TOpArticulator b;
  b.SetMode(1);  // the owner restores the mode
  ASSERT_EQ(Read(b, once), TCurveStatus::Accepted);
  EXPECT_EQ(Write(b), once);
  TMMap* copies[] = {b.KeyMap.get(), b.VelMap.get(), b.ModXMap.get(), b.ModYMap.get(), b.RandomMap.get(),
                     b.UnisonMap.get()};
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(copies[i]->Points.size(), 3u) << i;
    EXPECT_FLOAT_EQ(copies[i]->Points[1].Level, 0.1f * (i + 2)) << i;
  }
  EXPECT_EQ(b.Base, 0.125f);
  EXPECT_EQ(b.LFO->Speed, 12345);

  // Cut inside the last map, or an oscillator articulator's stream that
  // lacks the four maps: nothing changes.
  TOpArticulator c;
  const Bytes fresh = Write(c);
  EXPECT_EQ(Read(c, Bytes(once.begin(), once.end() - 10)), TCurveStatus::Malformed);
  EXPECT_EQ(Write(c), fresh);
  TOscArticulator osc;
  EXPECT_NE(Read(c, Write(osc)), TCurveStatus::Accepted);
  EXPECT_EQ(Write(c), fresh);
}
