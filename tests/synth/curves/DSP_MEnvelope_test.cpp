// The curve model: construction, the editing primitives, Recalculate's
// weights and flags, step counts and tension texts, the map lookup and the
// LFO's wave set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CurvePoints.h"
#include "curves/DSP_MEnvelope.h"

TEST(CurveModelTest, Construction) {
  TCustomMEnvelope c;
  ASSERT_EQ(c.Points.size(), 1u);
  EXPECT_EQ(c.Points[0].Delta, 0.0f);
  EXPECT_EQ(c.Points[0].Level, 1.0f);
  EXPECT_EQ(c.Enabled, -1);
  EXPECT_EQ(c.DecayPoint, -1);
  EXPECT_EQ(c.LoopStart, -1);
  EXPECT_EQ(c.SustainPoint, -1);
  EXPECT_EQ(c.Caps, CapsAll);
  EXPECT_EQ(c.TimeScale, 1.0);
  EXPECT_EQ(c.FixedLength, CurveFreeLength);
  EXPECT_EQ(c.ViewLength, 2.0);
  EXPECT_EQ(c.ClampLevels, 1);

  TMEnvelope e;
  EXPECT_EQ(e.Kind, KindEnvelope);
  EXPECT_EQ(e.Caps, CapsAll);
  EXPECT_EQ(e.ADSRInt, (std::array<int32_t, 4>{128, 128, 0, 128}));
  EXPECT_EQ(e.ADSR[0], 1.0f);

  TMLFO l;
  EXPECT_EQ(l.Kind, KindLFO);
  EXPECT_EQ(l.Centre, 0.5);
  EXPECT_EQ(l.Caps, CapsAll & ~CapDecayPoint);
  ASSERT_EQ(l.Points.size(), 1u);
  EXPECT_EQ(l.Points[0].Level, 0.5f);
  EXPECT_TRUE(l.CanMovePoint(0));

  TMMap m;
  EXPECT_EQ(m.Kind, KindMap);
  EXPECT_EQ(m.Caps, 0);
  EXPECT_EQ(m.FixedLength, 1.0);
  EXPECT_EQ(m.ViewLength, 1.0);
  EXPECT_EQ(m.DefaultLevel, 1.0f);
  m.Clear();
  m.Recalculate();
  EXPECT_EQ(Times(m), (std::vector<double>{0.0, 1.0}));
  EXPECT_TRUE(m.IsDefault());

  c.SetCentreMode(1);
  EXPECT_TRUE(c.IsBipolar());
  c.SetCentreMode(2);
  EXPECT_EQ(c.Centre, 1.0);
  EXPECT_EQ(c.GetDefaultLevel(), 0.0f);
}

// The edge cases of the editing primitives, one table.
TEST(CurveModelTest, EditingPrimitives) {
  struct TCase {
    const char* name;
    std::function<void()> run;
  };
  const TCase cases[] = {
      {"InsertPoint before 0 inserts at time 0",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0.0, 0.0f}, {1.0, 1.0f}});
         const int32_t i = c.InsertPoint(-1.0, 0.5f, 0.0f);
         EXPECT_EQ(i, 1);
         EXPECT_EQ(Times(c), (std::vector<double>{0.0, 0.0, 1.0}));
       }},
      {"InsertPoint beyond a fixed length inserts at the fixed length",
       [] {
         TMMap m;
         m.Clear();
         const int32_t i = m.InsertPoint(5.0, 0.3f, 0.0f);
         EXPECT_EQ(m.GetPointTime(i), 1.0);
         EXPECT_EQ(m.Points[i].Level, 0.3f);
       }},
      {"InsertPoint keeps the following point's time and shifts the markers",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0.0, 0.0f}, {1.0, 1.0f}, {2.0, 0.5f}});
         c.SetSustainLoop(1, 2);
         c.DecayPoint = 1;
         const int32_t i = c.InsertPoint(0.25, 0.75f, 0.1f);
         EXPECT_EQ(i, 1);
         EXPECT_EQ(Times(c), (std::vector<double>{0.0, 0.25, 1.0, 2.0}));
         EXPECT_EQ(c.DecayPoint, 2);
         EXPECT_EQ(c.LoopStart, 2);
         EXPECT_EQ(c.SustainPoint, 3);
       }},
      {"MovePoint without Ripple cannot pass its successor",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0.0, 0.0f}, {1.0, 1.0f}, {2.0, 0.5f}});
         c.MovePoint(1, false, 5.0, 0.25f);
         EXPECT_EQ(Times(c), (std::vector<double>{0.0, 2.0, 2.0}));
         EXPECT_EQ(c.Points[1].Level, 0.25f);
         c.MovePoint(1, false, -3.0, 0.25f);  // a negative Delta counts as 0
         EXPECT_EQ(Times(c), (std::vector<double>{0.0, 0.0, 2.0}));
       }},
      {"MovePoint with Ripple moves the later points",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0.0, 0.0f}, {1.0, 1.0f}, {2.0, 0.5f}});
         c.MovePoint(1, true, 1.5, 1.0f);
         EXPECT_EQ(Times(c), (std::vector<double>{0.0, 1.5, 2.5}));
       }},
      {"MovePoint with Ripple in a map keeps the length 1.0",
       [] {
         TMMap m;
         SetPoints(m, {{0.0, 0.0f}, {0.5, 0.5f}, {1.0, 1.0f}});
         m.MovePoint(1, true, 0.75, 0.2f);
         EXPECT_EQ(Times(m), (std::vector<double>{0.0, 0.75, 1.0}));
         m.MovePoint(1, true, 9.0, 0.2f);
         EXPECT_EQ(Times(m), (std::vector<double>{0.0, 1.0, 1.0}));
       }},
      {"a map's end points keep their times but change level",
       [] {
         TMMap m;
         SetPoints(m, {{0.0, 0.0f}, {1.0, 1.0f}});
         m.MovePoint(0, false, 0.5, 0.25f);
         m.MovePoint(1, true, 0.5, 0.75f);
         EXPECT_EQ(Times(m), (std::vector<double>{0.0, 1.0}));
         EXPECT_EQ(m.Points[0].Level, 0.25f);
         EXPECT_EQ(m.Points[1].Level, 0.75f);
         m.DeletePoint(1);
         m.DeletePoint(0);
         EXPECT_EQ(m.Points.size(), 2u);
       }},
      {"MovePoint out of range is ignored",
       [] {
         TCustomMEnvelope c;
         c.MovePoint(3, false, 1.0, 0.0f);
         c.MovePoint(-1, false, 1.0, 0.0f);
         EXPECT_EQ(c.Points[0].Level, 1.0f);
       }},
      {"SetSustainLoop(3, 3) leaves no loop start",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0, 0.0f}, {1, 1.0f}, {2, 0.2f}, {3, 0.6f}, {4, 0.0f}});
         c.SetSustainLoop(3, 3);
         EXPECT_EQ(c.LoopStart, -1);
         EXPECT_EQ(c.SustainPoint, 3);
       }},
      {"SetSustainLoop(1, 3) gives point 1 the level of point 3",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0, 0.0f}, {1, 1.0f}, {2, 0.2f}, {3, 0.6f}, {4, 0.0f}});
         c.SetSustainLoop(1, 3);
         EXPECT_EQ(c.LoopStart, 1);
         EXPECT_EQ(c.Points[1].Level, 0.6f);
         EXPECT_EQ(c.Points[3].Level, 0.6f);
         c.MovePoint(3, false, 1.0, 0.4f);  // the two ends share one level
         EXPECT_EQ(c.Points[1].Level, 0.4f);
       }},
      {"SetSustainLoop needs the capability and a point",
       [] {
         TMMap m;
         SetPoints(m, {{0, 0.0f}, {0.5, 1.0f}, {1, 0.0f}});
         m.SetSustainLoop(0, 1);
         EXPECT_EQ(m.SustainPoint, -1);
         TCustomMEnvelope c;
         c.SetSustainLoop(0, 4);
         EXPECT_EQ(c.SustainPoint, -1);
       }},
      {"DeletePoint of the sustain point clears the loop start and the sustain point",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0, 0.0f}, {1, 1.0f}, {2, 0.2f}, {3, 0.6f}});
         c.SetSustainLoop(1, 2);
         c.DeletePoint(2);
         EXPECT_EQ(c.LoopStart, -1);
         EXPECT_EQ(c.SustainPoint, -1);
         EXPECT_EQ(Times(c), (std::vector<double>{0.0, 1.0, 3.0}));
       }},
      {"DeletePoint refuses the first point and shifts later markers",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0, 0.0f}, {1, 1.0f}, {2, 0.2f}, {3, 0.6f}});
         c.DeletePoint(0);
         EXPECT_EQ(c.Points.size(), 4u);
         c.SetSustainLoop(-1, 3);
         c.DeletePoint(1);
         EXPECT_EQ(c.SustainPoint, 2);
       }},
      {"RemoveRedundantPoints keeps points that carry or neighbour a mark or a marker",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f},
                       {5, 0.5f}, {6, 0.5f}, {7, 0.5f}, {8, 0.5f}});
         c.Points[2].ArpMark = 1;
         c.SetSustainLoop(-1, 7);
         c.RemoveRedundantPoints();
         EXPECT_EQ(Times(c), (std::vector<double>{0, 1, 2, 3, 6, 7, 8}));
         EXPECT_EQ(c.Points[2].ArpMark, 1);
         EXPECT_EQ(c.SustainPoint, 5);
       }},
      {"RemoveRedundantPoints drops a level repeated before two holds",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0, 0.5f}, {1, 0.5f}, {2, 0.9f}, {3, 0.1f}});
         c.Points[1].SegType = SegHold;
         c.Points[2].SegType = SegHold;
         c.RemoveRedundantPoints();
         EXPECT_EQ(Times(c), (std::vector<double>{0, 2, 3}));
       }},
      {"PurgeMarkedPoints gives the removed deltas to the next kept point",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0, 0.0f}, {1, 1.0f}, {2, 0.2f}, {3, 0.6f}, {4, 0.0f}});
         c.SetSustainLoop(1, 3);
         c.Points[1].SegType = SegMarkedForDeletion;
         c.Points[2].SegType = SegMarkedForDeletion;
         c.PurgeMarkedPoints();
         EXPECT_EQ(Times(c), (std::vector<double>{0, 3, 4}));
         EXPECT_EQ(c.LoopStart, -1);
         EXPECT_EQ(c.SustainPoint, 1);
       }},
      {"TruncateToFixedLength cuts at the fixed length",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0, 0.0f}, {1, 1.0f}, {3, 0.0f}});
         c.SetSustainLoop(-1, 2);
         c.FixedLength = 2.0;
         c.TruncateToFixedLength();
         EXPECT_EQ(Times(c), (std::vector<double>{0, 1, 2}));
         EXPECT_FLOAT_EQ(c.Points[2].Level, 0.5f);
         EXPECT_EQ(c.SustainPoint, -1);
       }},
      {"ApplyFixedLength starts at 0 and scales to the length",
       [] {
         TMMap m;
         m.Points.clear();
         m.AddPoint(0.5, 0.25f, 0.0f);
         m.AddPoint(1.5, 0.75f, 0.0f);
         m.ApplyFixedLength();
         EXPECT_EQ(Times(m), (std::vector<double>{0.0, 0.25, 1.0}));
         EXPECT_EQ(m.Points[0].Level, 0.25f);
         m.Points.clear();
         m.AddPoint(0.0, 0.5f, 0.0f);
         m.ApplyFixedLength();
         EXPECT_EQ(Times(m), (std::vector<double>{0.0, 1.0}));
       }},
      {"AppendPointAt, FindPointAt and EnsurePointAt",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0, 0.0f}, {1, 1.0f}});
         c.AppendPointAt(0.5, 0.0f, 0.0f);  // before the end: appended at the end
         c.AppendPointAt(3.0, 0.0f, 0.0f);
         c.Recalculate();
         EXPECT_EQ(Times(c), (std::vector<double>{0, 1, 1, 3}));
         EXPECT_EQ(c.FindPointAt(1.0 + 1e-9), 1);
         EXPECT_EQ(c.FindPointAt(0.5), -1);
         EXPECT_EQ(c.EnsurePointAt(1.0), 1);
         const int32_t i = c.EnsurePointAt(0.5);
         EXPECT_EQ(i, 1);
         EXPECT_FLOAT_EQ(c.Points[i].Level, 0.5f);
       }},
      {"DeltasToTimes and back",
       [] {
         TCustomMEnvelope c;
         SetPoints(c, {{0.5, 0.0f}, {1, 1.0f}, {2.5, 0.0f}});
         c.DeltasToTimes();
         EXPECT_EQ(c.Points[2].Delta, 2.5f);
         c.TimesToDeltas();
         EXPECT_EQ(c.Points[2].Delta, 1.5f);
         EXPECT_EQ(c.Points[0].Delta, 0.5f);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

TEST(CurveModelTest, StepCountsAndTensionTexts) {
  struct TCase {
    uint8_t type;
    float tension;
    int32_t steps;
    const char* text;
  } cases[] = {
      {SegStairs, 0.0f, 1001, "0% / 1002 steps"},
      {SegSmoothStairs, 0.0f, 1000, "0% / 1001 steps"},
      {SegPulse, 1.0f, 0, "100% / 1 step"},
      {SegWave, -1.0f, 0, "100% / 1 step"},
      {SegStairs, 1.0f, 1, "100% / 2 steps"},
      {SegStairs, -1.0f, 0, "100% / 1 step"},
      {SegSmoothStairs, 0.7f, 3, "70% / 4 steps"},
      {SegSingleCurve, 0.35f, -1, "35%"},
      {SegHalfSine, -0.126f, -1, "13%"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TCustomMEnvelope e;
    e.AddPoint(1.0, 0.0f, c.tension);
    e.Points[1].SegType = c.type;
    EXPECT_EQ(e.GetStepCount(1), c.steps);
    std::string text;
    e.GetTensionText(1, text);
    EXPECT_EQ(text, c.text);
  }
}

TEST(CurveModelTest, RecalculateWeightsAndFlags) {
  // The default envelope: decay point 1, sustain point 2.
  TArticulator a;
  const TMEnvelope& e = *a.Envelope;
  const float weights[] = {1.0f, 0.0f, 1.0f, 0.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(e.Points[i].OffsetWeight, weights[i]) << i;
  EXPECT_EQ(e.LoopIsEmpty, 0);
  EXPECT_EQ(e.HasRelease, 1);
  EXPECT_EQ(e.ArpBeforeSustain, 0);
  EXPECT_EQ(e.SustainLevel, 0.0f);

  // Decay point 1, loop 2..4: the weight rises from the decay point to the
  // loop start, stays 1 to the sustain point and falls over the release.
  TCustomMEnvelope c;
  SetPoints(c, {{0, 0.0f}, {1, 1.0f}, {3, 0.5f}, {4, 0.8f}, {5, 0.5f}, {7, 0.0f}, {8, 0.0f}});
  c.DecayPoint = 1;
  c.SetSustainLoop(2, 4);
  const float loopWeights[] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f / 3.0f, 0.0f};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(c.Points[i].OffsetWeight, loopWeights[i]) << i;

  struct TCase {
    const char* name;
    int32_t loopStart, sustain, arpAt;
    uint8_t empty, arpBefore, release;
  } cases[] = {
      {"no markers", -1, -1, -1, 0, 0, 1},
      {"sustain at the end", -1, 6, -1, 0, 0, 0},
      {"mark before the sustain point", 2, 4, 3, 0, 1, 1},
      {"mark after the sustain point", 2, 4, 5, 0, 0, 1},
      {"mark without a sustain point", -1, -1, 3, 0, 0, 1},
      {"empty loop", 5, 6, 3, 1, 0, 0},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    TCustomMEnvelope d;
    SetPoints(d, {{0, 0.0f}, {1, 1.0f}, {3, 0.5f}, {4, 0.8f}, {5, 0.5f}, {7, 0.0f}, {7, 0.0f}});
    if (k.arpAt >= 0) d.Points[k.arpAt].ArpMark = 2;
    d.SetSustainLoop(k.loopStart, k.sustain);
    EXPECT_EQ(d.LoopIsEmpty, k.empty);
    EXPECT_EQ(d.ArpBeforeSustain, k.arpBefore);
    EXPECT_EQ(d.HasRelease, k.release);
  }

  // Negative deltas count as 0.
  TCustomMEnvelope n;
  n.AddPoint(-1.0, 0.5f, 0.0f);
  n.Recalculate();
  EXPECT_EQ(n.Points[1].Delta, 0.0f);
}

TEST(CurveModelTest, EnvelopeADSRFactors) {
  TMEnvelope e;
  e.ADSRInt = {64, 256, -64, 0};
  e.UpdateADSR();
  EXPECT_EQ(e.ADSR, (std::array<float, 4>{0.5f, 2.0f, -0.5f, 0.0f}));
  EXPECT_EQ(e.SustainLevel, 0.0f);  // no sustain point
  e.AddPoint(1.0, 0.5f, 0.0f);
  e.SetSustainLoop(-1, 1);
  EXPECT_EQ(e.SustainLevel, -0.5f);
}

// ---------------------------------------------------------------------------
// Maps

TEST(MapTest, ClearedMapsAnswerTheirCentre) {
  const double centres[] = {0.0, 0.5, 1.0};
  const float values[] = {1.0f, 0.0f, -1.0f};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    for (int32_t resolution : {-1, 0, 64}) {
      TMMap m;
      m.Resolution = resolution;
      m.SetCentreMode(static_cast<uint8_t>(i));
      m.Clear();
      m.Recalculate();
      EXPECT_EQ(m.Centre, centres[i]);
      EXPECT_TRUE(m.IsDefault());
      for (double x : {-1.0, 0.0, 0.3, 1.0, 7.0}) EXPECT_EQ(m.GetMapValue(x), values[i]) << x;
      float level;
      EXPECT_TRUE(m.IsFlat(level));
    }
  }
}

TEST(MapTest, TableAgreesWithScanning) {
  TMMap scanned;
  scanned.Clear();
  scanned.InsertPoint(0.2, 0.9f, 0.5f);
  scanned.InsertPoint(0.5, 0.1f, -0.7f);
  scanned.InsertPoint(0.8, 0.6f, 0.0f);
  scanned.Points[2].SegType = SegDoubleCurve;
  scanned.Recalculate();
  ASSERT_TRUE(scanned.Table.empty());

  TMMap tabled;
  tabled.Resolution = 257;
  ASSERT_EQ(tabled.Assign(scanned), TCurveStatus::Accepted);
  ASSERT_FALSE(tabled.Table.empty());

  // Within the largest change of one table step.
  double slope = 0.0;
  for (int i = 0; i < 10000; ++i)
    slope = std::max(slope, std::fabs(scanned.GetValueAt((i + 1) / 10000.0) -
                                      scanned.GetValueAt(i / 10000.0)) * 10000.0);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> x(0.0, 1.0);
  for (int i = 0; i < 1000; ++i) {
    const double at = x(rng);
    EXPECT_NEAR(tabled.GetMapValue(at), scanned.GetMapValue(at), slope / 256.0 + 1e-6) << at;
  }
  EXPECT_EQ(tabled.GetMapValue(-5.0), tabled.GetMapValue(0.0));
  EXPECT_EQ(tabled.GetMapValue(5.0), tabled.GetMapValue(1.0));
  EXPECT_FLOAT_EQ(tabled.GetMapValue(-5.0), 1.0f);
  EXPECT_FLOAT_EQ(tabled.GetMapValue(5.0), 1.0f);
}

TEST(MapTest, LongFlatStartFolds) {
  TMMap m;
  m.Resolution = 129;  // steps of 1/128
  SetPoints(m, {{0.0, 0.25f}, {0.5, 0.25f}, {0.75, 1.0f}, {1.0, 1.0f}});
  EXPECT_EQ(m.TableOffset, 64);
  EXPECT_EQ(m.TableLast, 32);  // the flat end folds into one entry
  EXPECT_EQ(m.Table.size(), 33u);
  for (double x : {-1.0, 0.0, 0.1, 0.3, 0.49, 0.5}) EXPECT_FLOAT_EQ(m.GetMapValue(x), 0.25f) << x;
  EXPECT_FLOAT_EQ(m.GetMapValue(0.625), 0.625f);
  EXPECT_FLOAT_EQ(m.GetMapValue(0.53125), 0.34375f);
  for (double x : {0.75, 0.9, 1.0, 2.0}) EXPECT_FLOAT_EQ(m.GetMapValue(x), 1.0f) << x;

  // A straight map keeps two entries; a negative resolution keeps none.
  TMMap line;
  line.Resolution = 101;
  SetPoints(line, {{0.0, 0.0f}, {1.0, 0.5f}});
  EXPECT_TRUE(line.IsLinear());
  EXPECT_EQ(line.Table.size(), 2u);
  EXPECT_FLOAT_EQ(line.GetMapValue(0.5), 0.25f);
  line.Resolution = -1;
  line.Recalculate();
  EXPECT_TRUE(line.Table.empty());
  EXPECT_FLOAT_EQ(line.GetMapValue(0.5), 0.25f);
}

TEST(MapTest, IsDefaultFollowsChanges) {
  TMMap m;
  m.Clear();
  m.Recalculate();
  EXPECT_TRUE(m.IsDefault());
  m.MovePoint(1, false, 1.0, 0.5f);
  EXPECT_FALSE(m.IsDefault());
  m.Clear();
  EXPECT_TRUE(m.IsDefault());
  m.InsertPoint(0.5, 0.0f, 0.0f);
  EXPECT_FALSE(m.IsDefault());
  m.Clear();
  EXPECT_TRUE(m.IsDefault());

  // With default points, Clear restores them and IsDefault compares with them.
  m.DefaultPoints = {TMEnvPoint{0.0f, 0.0f, 0.0f}, TMEnvPoint{0.5f, 0.5f, 0.0f},
                     TMEnvPoint{0.5f, 1.0f, 0.0f}};
  EXPECT_FALSE(m.IsDefault());
  m.Clear();
  m.Recalculate();
  EXPECT_TRUE(m.IsDefault());
  EXPECT_EQ(Times(m), (std::vector<double>{0.0, 0.5, 1.0}));
  m.MovePoint(1, false, 0.25, 0.5f);
  EXPECT_FALSE(m.IsDefault());
}

TEST(MapTest, RenderSinglesCoversTheFixedLength) {
  TMMap m;
  SetPoints(m, {{0.0, 0.125f}, {0.5, 1.0f}, {1.0, 0.75f}});
  float out[11];
  m.RenderSingles(out, 11, 0.0);
  EXPECT_FLOAT_EQ(out[0], 0.125f);
  EXPECT_FLOAT_EQ(out[5], 1.0f);
  EXPECT_FLOAT_EQ(out[10], 0.75f);

  double flat[4];
  m.SetCentre(0.5);
  m.Clear();
  m.RenderDoubles(flat, 4, 0.0);
  for (double v : flat) EXPECT_EQ(v, 0.0);
}

// ---------------------------------------------------------------------------
// LFO set-up

TEST(LFOTest, SpeedPeriodAndPhaseStep) {
  EXPECT_NEAR(LFOPeriodFromSpeed(40000.0), 2.26998, 2.26998e-5);
  EXPECT_NEAR(LFOSpeedFromPeriod(LFOPeriodFromSpeed(40000.0)), 40000.0, 1e-6);
  EXPECT_NEAR(LFOPeriodFromSpeed(65536.0), 1.0 / 16.0, 1e-12);
  EXPECT_TRUE(std::isinf(LFOPeriodFromSpeed(0.0)));

  TMLFO l;
  l.Speed = 65536;
  EXPECT_EQ(l.GetPhaseStep(1.0), 805306368);
  l.Speed = 0;
  l.Recalculate();
  EXPECT_EQ(l.PhaseStep, 0.0);
  l.Speed = 40000;
  l.TimeScale = 0.01;
  l.Recalculate();
  EXPECT_NEAR(l.PhaseStep, 4294967296.0 * 0.01 / LFOPeriodFromSpeed(40000.0), 1.0);
  EXPECT_EQ(l.VoicePhaseStep, l.PhaseStep);
  l.Options = OptFrozenLFO;
  l.Recalculate();
  EXPECT_EQ(l.VoicePhaseStep, 0.0);
  EXPECT_GT(l.PhaseStep, 0.0);
}

TEST(LFOTest, ShapeControls) {
  TMLFO l;
  struct TCase {
    int32_t tension;
    double bend;
  } cases[] = {{128, 1e18 - 1}, {-128, -(1e18 - 1)}, {64, 1675.0}, {-64, -1675.0}, {0, 0.0}};
  for (const TCase& c : cases) {
    l.ShapeTension = c.tension;
    l.Recalculate();
    EXPECT_NEAR(l.Shape.Tension.T, c.bend, std::fabs(c.bend) * 1e-3) << c.tension;
  }
  // Skew and pulse width reach the wave; bipolar tension follows option bit 2.
  l.ShapeTension = 0;
  l.Skew = 128;
  l.PulseWidth = 64;
  l.Options = OptBipolarTension;
  l.Recalculate();
  TLFOShape expected;
  SetupLFOShape(expected, true, 0.0f, 0.5f, 0.5f);
  EXPECT_EQ(l.Shape.RiseStart, expected.RiseStart);
  EXPECT_EQ(l.Shape.RiseEnd, expected.RiseEnd);
  EXPECT_EQ(l.Shape.Bipolar, 1);
  l.ResetPhase();
  EXPECT_EQ(l.GlobalPhase, GetLFOShapeMid(l.Shape));
}
