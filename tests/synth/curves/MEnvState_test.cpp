// Playing curves: segment shapes against values computed here, scanning,
// the playing step with ADSR scaling, sustain loop, release and arpeggiator
// marks, starting elsewhere, and the LFO's wave.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "curves/DSP_MEnvelope.h"

namespace {

// ---------------------------------------------------------------------------
// Segment shapes computed from their definitions, in double precision.

double Nearest(double x) { return std::nearbyint(x); }  // ties to even

double Bend(double T, double x) {
  if (T == 0.0) return x;
  const double a = std::fabs(T);
  if (T < 0.0) return (std::pow(a + 1.0, x) - 1.0) / a;
  return 1.0 - (std::pow(a + 1.0, 1.0 - x) - 1.0) / a;
}

double AltCurve(double u, double v, double c) { return u - (std::pow(v, 6.0) - v) * c; }

double ReferenceShape(uint8_t type, double t, double u) {
  const double sign = t > 0.0 ? 1.0 : (t < 0.0 ? -1.0 : 0.0);
  const double s = t >= 0.0 ? 1.0 : -1.0;
  double n = -1.0;
  if (type >= SegStairs && type <= SegWave) {
    n = Nearest(0.001 * (std::pow(1000001.0, 1.0 - 0.6 * std::fabs(t)) - 1.0));
    if (type == SegStairs && t >= 0.0) n += 1.0;
  }
  const bool curve = type == 0 || type == 1 || type == 7 || type == 8 || type == 9;
  if ((curve && t == 0.0) || (type == SegWave && n == 0.0 && t > 0.0)) return u;  // straight
  const double twoPi = 6.2831855f;   // the Single the shapes use
  const double halfPi = 1.5707964f;
  const double T = sign * (std::pow(1000001.0, std::fabs(t)) - 1.0);
  switch (type) {
    case SegSingleCurve:
      return Bend(T, u);
    case SegDoubleCurve:
      return u < 0.5 ? 0.5 * Bend(T, 2 * u) : 1.0 - 0.5 * Bend(T, 2 * (1 - u));
    case SegHold:
      return 0.0;
    case SegStairs:
      return Nearest(u * (n + 1) - 0.5 * s) / ((n + 1) - s);
    case SegSmoothStairs: {
      const double m = u * (n + 1) - 0.5;
      const double k = Nearest(m - 0.5);
      double w = 2 * (m - k) - 1;
      w = t < 0 ? (1 - std::pow(1 - std::fabs(w), 3.0)) * (std::signbit(w) ? -1 : 1) : w * w * w;
      return (0.5 * w + k + 1) / (n + 1);
    }
    case SegPulse:
      return static_cast<double>(static_cast<int64_t>(Nearest(u * 2 * (n + 1) - 0.5 * s)) & 1);
    case SegWave: {
      if (t < 0) return (std::sin((u * (n + 0.5) + 0.75) * twoPi) + 1) * 0.5;
      const double m = u * (n + 0.5) - 0.5;
      return std::fabs(2 * (m - Nearest(m - 0.5)) - 1);
    }
    case SegAltSingleCurve:
      return AltCurve(u, t <= 0 ? u : 1 - u, t);
    case SegAltDoubleCurve: {
      const double u2 = u < 0.5 ? 2 * u : 2 * (1 - u);
      const double half = 0.5 * AltCurve(u2, t > 0 ? 1 - u2 : u2, t);
      return u < 0.5 ? half : 1 - half;
    }
    case SegHalfSine: {
      const double w = t <= 0 ? 1 - std::cos(u * halfPi) : std::sin(u * halfPi);
      return u - (u - w) * std::fabs(t);
    }
  }
  return 0.0;
}

// A base curve from (absolute time, level) pairs, enabled, decay and ADSR
// copies set so that it plays as drawn.
template <class T>
void Draw(T& c, std::initializer_list<std::pair<double, float>> points, float tension = 0.0f) {
  c.Points.clear();
  double last = 0.0;
  for (const auto& [time, level] : points) {
    c.AddPoint(time - last, level, c.Points.empty() ? 0.0f : tension);
    last = time;
  }
  c.Enabled = -1;
  c.Recalculate();
}

// The envelope with a decay point at 0.5 and a loop from 1.0 to 2.0.
void DrawLoopEnvelope(TMEnvelope& e) {
  Draw(e, {{0.0, 0.0f}, {0.5, 1.0f}, {1.0, 0.6f}, {1.5, 0.9f}, {2.0, 0.6f}, {2.5, 0.0f}});
  e.DecayPoint = 1;
  e.SetSustainLoop(2, 4);
}

// Outputs of Count steps of Dt.
std::vector<float> Play(const TCustomMEnvelope& c, TMEnvState& s, int count, double dt) {
  std::vector<float> out;
  for (int i = 0; i < count; ++i) {
    c.Advance(s, dt);
    out.push_back(s.Output);
  }
  return out;
}

float MaxStep(const std::vector<float>& v) {
  float m = 0.0f;
  for (size_t i = 1; i < v.size(); ++i) m = std::max(m, std::fabs(v[i] - v[i - 1]));
  return m;
}

// Caller time until the state first satisfies Done, in steps of Dt.
template <class F>
double TimeUntil(const TCustomMEnvelope& c, TMEnvState& s, double dt, F done) {
  for (int i = 1; i < 1000000; ++i) {
    c.Advance(s, dt);
    if (done(s)) return i * dt;
  }
  return -1.0;
}

}  // namespace

// ---------------------------------------------------------------------------

TEST(SegmentShapeTest, MatchesTheDefinitions) {
  const float tensions[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
  const double us[] = {0.0, 0.25, 0.5, 0.75, 0.999};
  for (uint8_t type = 0; type <= 9; ++type) {
    for (float t : tensions) {
      TCustomMEnvelope c;
      c.Points.clear();
      c.AddPoint(0.0, 0.0f, 0.0f);
      c.AddPoint(1.0, 1.0f, t);
      c.Points[1].SegType = type;
      c.Recalculate();
      for (double u : us) {
        EXPECT_NEAR(SegmentShape(c.Points[1], u), ReferenceShape(type, t, u), 1e-6)
            << "type " << int(type) << " tension " << t << " u " << u;
      }
    }
  }
  // Ties go to even: "Stairs" at tension +1 makes its one step after the middle.
  TCustomMEnvelope c;
  c.AddPoint(1.0, 0.0f, 1.0f);
  c.Points[1].SegType = SegStairs;
  c.Recalculate();
  EXPECT_EQ(SegmentShape(c.Points[1], 0.5), 0.0);
  EXPECT_EQ(SegmentShape(c.Points[1], 0.5000001), 1.0);
  EXPECT_EQ(SegmentShape(c.Points[1], 0.25), 0.0);
  EXPECT_EQ(c.Points[1].ShapeSign, 1);
  // Unknown types hold the start level.
  c.Points[1].SegType = 42;
  EXPECT_EQ(SegmentShape(c.Points[1], 0.7), 0.0);
}

TEST(ScanTest, ValuesAlongTheCurve) {
  TCustomMEnvelope c;
  Draw(c, {{0.5, 0.25f}, {1.0, 1.0f}, {1.0, 0.0f}, {2.0, 0.5f}});
  c.Points[2].SegType = SegHold;
  c.Points[3].SegType = SegHold;
  c.Recalculate();
  EXPECT_FLOAT_EQ(c.GetValueAt(0.0), 0.25f);  // before the first point: its level
  EXPECT_FLOAT_EQ(c.GetValueAt(0.75), 0.625f);
  EXPECT_FLOAT_EQ(c.GetValueAt(1.5), 0.0f);  // a hold keeps the start level...
  EXPECT_FLOAT_EQ(c.GetValueAt(1.99), 0.0f);
  EXPECT_FLOAT_EQ(c.GetValueAt(2.0), 0.5f);  // ...and jumps at its end
  EXPECT_FLOAT_EQ(c.GetValueAt(50.0), 0.5f);
  c.SetCentre(0.5);
  EXPECT_FLOAT_EQ(c.GetValueAt(0.75), 0.125f);

  // RenderRange: entry i >= n holds the curve at (i + 1 - Offset) x Step.
  TCustomMEnvelope line;
  Draw(line, {{0.0, 0.0f}, {1.0, 1.0f}});
  line.FixedLength = 1.0;
  float out[6];
  line.RenderRange(out, 6, 4.0, 2.5);
  const float expected[] = {0.0f, 0.0f, 0.125f, 0.375f, 0.625f, 0.875f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

TEST(PlayTest, StartStagesAndPlainPlayback) {
  TMEnvelope e;
  Draw(e, {{0.0, 0.0f}, {1.0, 1.0f}, {2.0, 0.5f}});
  TMEnvState s;
  e.InitState(s);
  EXPECT_EQ(s.Stage, StageDecay);  // no decay point
  e.DecayPoint = 1;
  e.Recalculate();
  e.InitState(s);
  EXPECT_EQ(s.Stage, StageAttack);
  EXPECT_EQ(s.Index, 0);
  e.Advance(s, 0.25);
  EXPECT_EQ(s.Index, 1);  // the first call passes the first point
  EXPECT_FLOAT_EQ(s.Output, 0.25f);
  e.Advance(s, 1.0);
  EXPECT_EQ(s.Stage, StageDecay);
  EXPECT_FLOAT_EQ(s.Output, 0.875f);
  e.Advance(s, 5.0);
  EXPECT_EQ(s.Stage, StageFinished);
  EXPECT_FLOAT_EQ(s.Output, 0.5f);  // the last level holds

  // A first point after 0 waits at its level.
  Draw(e, {{0.5, 0.25f}, {1.0, 1.0f}});
  e.InitState(s);
  EXPECT_EQ(s.Stage, StageBeforeStart);
  e.Advance(s, 0.25);
  EXPECT_FLOAT_EQ(s.Output, 0.25f);
  e.Advance(s, 0.5);
  EXPECT_FLOAT_EQ(s.Output, 0.625f);

  // A disabled curve is silent and finished.
  e.Enabled = 0;
  e.InitState(s);
  EXPECT_EQ(s.Stage, StageFinished);
  EXPECT_EQ(s.Output, 0.0f);
}

TEST(PlayTest, ADSRScaling) {
  auto fresh = [](TMEnvelope& e, std::array<int32_t, 4> adsr) {
    TArticulator a;  // the default envelope: decay point at 0.75, sustain at 2.25, end at 2.5
    e.Points = a.Envelope->Points;
    e.DecayPoint = 1;
    e.SustainPoint = 2;
    e.Enabled = -1;
    e.ADSRInt = adsr;
    e.Recalculate();
  };
  const double dt = 0.001;
  struct TCase {
    std::array<int32_t, 4> adsr;
    double attack, release;  // time to the decay point, length of the release
    float sustain;           // the held level
  } cases[] = {
      {{128, 128, 0, 128}, 0.75, 0.25, 0.5f},
      {{64, 128, 0, 128}, 0.375, 0.25, 0.5f},
      {{128, 128, 0, 256}, 0.75, 0.5, 0.5f},
      {{128, 128, 64, 128}, 0.75, 0.25, 1.0f},
      {{128, 128, 32, 128}, 0.75, 0.25, 0.75f},
      {{128, 128, 128, 128}, 0.75, 0.25, 1.0f},  // clamped
      {{128, 128, -64, 128}, 0.75, 0.25, 0.0f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.adsr[0] << " " << c.adsr[2] << " " << c.adsr[3]);
    TMEnvelope e;
    fresh(e, c.adsr);
    TMEnvState s;
    e.InitState(s);
    EXPECT_NEAR(TimeUntil(e, s, dt, [](const TMEnvState& x) { return x.Phase == StageDecay; }),
                c.attack, 2 * dt);
    // The offset grows over the decay part: the drawn level at the decay point...
    EXPECT_NEAR(s.Output, 1.0f, 0.01f);
    Play(e, s, 3000, dt);
    EXPECT_FLOAT_EQ(s.Output, c.sustain);  // ...and the offset level once held
    e.Release(s);
    const double release = TimeUntil(e, s, dt, [](const TMEnvState& x) { return x.Stage == StageFinished; });
    EXPECT_NEAR(release, c.release, 2 * dt);
    EXPECT_NEAR(s.Output, 0.0f, 1e-6);  // faded out over the release
  }
}

TEST(PlayTest, SustainLoop) {
  TMEnvelope e;
  DrawLoopEnvelope(e);
  TMEnvState s;
  e.InitState(s);
  const std::vector<float> out = Play(e, s, 10000, 0.001);
  EXPECT_LT(MaxStep(out), 0.0021f);  // the loop joins without a step (steepest: 2 per unit)
  EXPECT_EQ(s.Phase, PhaseLoop);
  // One loop lasts 1.0: the output repeats.
  for (int i = 3000; i < 9000; i += 250) EXPECT_NEAR(out[i], out[i + 1000], 1e-4) << i;

  // Decay 0 holds the loop start's level instead of looping.
  e.ADSRInt[1] = 0;
  e.UpdateADSR();
  e.InitState(s);
  Play(e, s, 600, 0.001);
  const std::vector<float> held = Play(e, s, 3000, 0.001);
  for (float v : held) EXPECT_FLOAT_EQ(v, 0.6f);

  // A release in the loop fades from where it is.
  e.ADSRInt[1] = 128;
  e.UpdateADSR();
  e.InitState(s);
  std::vector<float> before = Play(e, s, 1700, 0.001);
  e.Release(s);
  std::vector<float> after = Play(e, s, 1000, 0.001);
  before.insert(before.end(), after.begin(), after.end());
  EXPECT_LT(MaxStep(before), 0.0021f);
  EXPECT_EQ(s.Stage, StageFinished);
  EXPECT_FLOAT_EQ(s.Output, 0.0f);
}

TEST(PlayTest, ReleaseDuringAttackHasNoStep) {
  TArticulator a;
  TMEnvelope& e = *a.Envelope;
  e.Enabled = -1;
  TMEnvState s;
  e.InitState(s);
  std::vector<float> out = Play(e, s, 300, 0.001);
  const float atRelease = s.Output;
  EXPECT_GT(atRelease, 0.2f);
  e.Release(s);
  EXPECT_EQ(s.Stage, StageReleased);
  const std::vector<float> after = Play(e, s, 400, 0.001);
  out.insert(out.end(), after.begin(), after.end());
  EXPECT_LT(MaxStep(out), 0.01f);
  EXPECT_NEAR(after.front(), atRelease, 0.01f);
  EXPECT_NEAR(after.back(), 0.0f, 1e-6);
  e.Release(s);  // a second release changes nothing
  EXPECT_EQ(s.Stage, StageFinished);
}

TEST(PlayTest, ArpeggiatorMarks) {
  TMEnvelope e;
  DrawLoopEnvelope(e);
  e.Points[1].ArpMark = 2;  // "Same" at the decay point
  e.Points[3].ArpMark = 3;  // "Next" inside the loop
  e.Recalculate();
  ASSERT_EQ(e.ArpBeforeSustain, 1);

  // In engine units: one call per control tick, a tick is 0.001 curve units.
  e.TimeScale = 0.001;
  auto ticks = [&](TMEnvState& s, int n) { return Play(e, s, n, 1.0); };

  // This voice sounds at counter 0 of two held notes.
  TMEnvState s;
  e.InitState(s);
  e.SetArpCounter(s, 0, 2);
  ticks(s, 600);
  EXPECT_EQ(s.ArpCounter, 0);
  EXPECT_EQ(s.Frozen, 0);
  // The release waits for the mark at 1.5.
  e.Release(s);
  EXPECT_EQ(s.Stage, StageReleasePending);
  ticks(s, 850);
  EXPECT_EQ(s.Stage, StageReleasePending);
  ticks(s, 100);
  EXPECT_EQ(s.Stage, StageReleased);
  ticks(s, 1000);
  EXPECT_EQ(s.Stage, StageFinished);

  // With no notes left the pending release happens at once.
  e.InitState(s);
  e.SetArpCounter(s, 0, 2);
  ticks(s, 600);
  e.Release(s);
  ASSERT_EQ(s.Stage, StageReleasePending);
  e.SetArpCounter(s, 0, 0);
  EXPECT_EQ(s.Stage, StageReleased);

  // A voice whose turn it is not is held at the level of the mark.
  e.InitState(s);
  e.SetArpCounter(s, 1, 2);
  ticks(s, 600);
  EXPECT_EQ(s.Frozen, 1);
  const std::vector<float> frozen = ticks(s, 500);
  for (float v : frozen) EXPECT_FLOAT_EQ(v, 1.0f);
  ticks(s, 500);  // the mark at 1.5 moves the counter on: its turn
  EXPECT_EQ(s.ArpCounter, 1);
  EXPECT_EQ(s.Frozen, 0);

  // Without a mark ahead the release is not deferred.
  e.Points[3].ArpMark = 0;
  e.Recalculate();
  e.InitState(s);
  e.SetArpCounter(s, 0, 2);
  ticks(s, 1200);
  e.Release(s);
  EXPECT_EQ(s.Stage, StageReleased);
}

TEST(PlayTest, StartStateAt) {
  TMEnvelope e;
  DrawLoopEnvelope(e);
  auto playedTo = [&](double t) {
    TMEnvState s;
    e.InitState(s);
    for (int i = 0; i < static_cast<int>(t * 1000 + 0.5); ++i) e.Advance(s, 0.001);
    return s.Output;
  };
  struct TCase {
    double time;
  } cases[] = {{0.7}, {1.3}, {3.3}, {7.85}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.time);
    TMEnvState s;
    e.StartStateAt(s, c.time);
    EXPECT_NEAR(s.Output, playedTo(c.time), 1e-4);
  }
  EXPECT_EQ(e.WrapTimeIntoLoop(0.7), 0.7);   // before the loop: unchanged
  EXPECT_DOUBLE_EQ(e.WrapTimeIntoLoop(3.3), 1.3);

  // A negative time waits at the first level.
  TArticulator a;
  TMEnvelope& d = *a.Envelope;
  d.Enabled = -1;
  TMEnvState late, plain;
  d.StartStateAt(late, -0.5);
  d.InitState(plain);
  d.Advance(late, 0.4);
  EXPECT_EQ(late.Output, 0.0f);
  d.Advance(late, 0.1);
  d.Advance(late, 0.3);
  d.Advance(plain, 0.3);
  EXPECT_NEAR(late.Output, plain.Output, 1e-6);
}

TEST(PlayTest, TinyLoopReturnsPromptly) {
  TMEnvelope e;
  Draw(e, {{0.0, 0.5f}, {1e-30, 0.5f}, {0.5, 0.0f}});
  e.SetSustainLoop(0, 1);
  ASSERT_EQ(e.LoopIsEmpty, 0);
  TMEnvState s;
  e.InitState(s);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) e.Advance(s, 1.0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FLOAT_EQ(s.Output, 0.5f);
  e.Release(s);
  Play(e, s, 10, 0.1);
  EXPECT_EQ(s.Stage, StageFinished);
}

TEST(PlayTest, StatesSurviveEditsAndEmptyCurves) {
  // A state that ran past the points an edit removed.
  TMEnvelope e;
  DrawLoopEnvelope(e);
  TMEnvState s;
  e.InitState(s);
  Play(e, s, 1800, 0.001);
  Draw(e, {{0.0, 0.0f}, {1.0, 0.25f}});
  e.Advance(s, 0.1);
  e.Release(s);
  e.Advance(s, 0.1);
  EXPECT_TRUE(std::isfinite(s.Output));

  // A curve with no points plays like a disabled one.
  TCustomMEnvelope empty;
  empty.Points.clear();
  empty.Recalculate();
  TMEnvState t;
  empty.InitState(t);
  EXPECT_EQ(t.Stage, StageFinished);
  empty.Advance(t, 1.0);
  empty.Release(t);
  EXPECT_EQ(empty.GetValueAt(0.5), 0.0f);
}

// ---------------------------------------------------------------------------
// LFO

TEST(LFOPlayTest, PeriodAtSpeed40000) {
  TArticulator a;
  a.SetTimeScale(0.01, 0.01);  // a caller unit is 0.01 curve units
  TMLFO& l = *a.LFO;
  l.Enabled = -1;
  TMEnvState s;
  l.InitState(s);
  std::vector<double> crossings;
  float previous = 0.0f;
  for (int i = 0; i < 6000; ++i) {
    l.Advance(s, 1.0);
    if (i > 150 && previous < 0.0f && s.WaveOutput >= 0.0f)  // the depth holds from 1.25
      crossings.push_back(i - s.WaveOutput / (s.WaveOutput - previous));
    previous = s.WaveOutput;
  }
  ASSERT_GE(crossings.size(), 20u);
  const double period = (crossings.back() - crossings.front()) / (crossings.size() - 1) * 0.01;
  EXPECT_NEAR(period, 2.26998, 2.26998e-3);
  EXPECT_NEAR(period, LFOPeriodFromSpeed(40000.0), 2.26998e-3);
  EXPECT_NEAR(LFOSpeedFromPeriod(period), 40000.0, 40.0);
}

TEST(LFOPlayTest, PhaseStartsAndFreezing) {
  TArticulator a;
  a.SetTimeScale(0.01, 0.01);
  TMLFO& l = *a.LFO;
  l.Enabled = -1;
  const uint32_t step = static_cast<uint32_t>(l.PhaseStep);
  ASSERT_GT(step, 0u);

  // Without the global phase every note starts at the middle of the rise.
  l.GlobalPhase = 123456789;
  TMEnvState first, second;
  l.InitState(first);
  EXPECT_EQ(first.LFOPhase, GetLFOShapeMid(l.Shape));
  EXPECT_NEAR(GetLFOShapeValue(l.Shape, first.LFOPhase), 0.0f, 1e-6);
  l.Advance(first, 1.0);
  EXPECT_GT(GetLFOShapeValue(l.Shape, first.LFOPhase), 0.0f);  // rising

  // With it, notes started apart share the engine's running phase.
  l.Options = OptShared;
  l.Recalculate();
  l.InitState(first);
  for (int tick = 0; tick < 100; ++tick) {
    if (tick == 37) l.InitState(second);
    l.GlobalPhase += step;  // the engine's advance
    l.Advance(first, 1.0);
    if (tick >= 37) l.Advance(second, 1.0);
  }
  EXPECT_EQ(first.LFOPhase, second.LFOPhase);
  EXPECT_EQ(first.LFOPhase, l.GlobalPhase);

  // Frozen: the voice keeps its phase while the global phase moves.
  l.Options = OptShared | OptFrozenLFO;
  l.Recalculate();
  l.InitState(first);
  const uint32_t start = first.LFOPhase;
  for (int tick = 0; tick < 100; ++tick) {
    l.GlobalPhase += step;
    l.Advance(first, 1.0);
  }
  EXPECT_EQ(first.LFOPhase, start);
  EXPECT_NE(l.GlobalPhase, start);

  // StartStateAt moves the global phase to the given time.
  l.Options = OptShared;
  l.Recalculate();
  TMEnvState at;
  l.StartStateAt(at, 10.0);
  EXPECT_EQ(at.LFOPhase, GetLFOShapeMid(l.Shape) + 10 * step);
  EXPECT_EQ(l.GlobalPhase, at.LFOPhase);
}

TEST(PlayTest, SharedStateSkipAttackAndRefresh) {
  TArticulator a;
  TMEnvelope& e = *a.Envelope;
  e.Enabled = -1;
  TMEnvState held;
  e.InitState(held);
  Play(e, held, 1000, 0.001);

  // "Shared / retriggered envelope": a new voice continues from the held one.
  e.SharedState = &held;
  TMEnvState next;
  e.InitState(next);
  EXPECT_EQ(next.Index, 0);  // the option is off: a fresh start
  e.Options = OptShared;
  e.InitState(next);
  EXPECT_EQ(next.Index, held.Index);
  EXPECT_EQ(next.Pos, held.Pos);
  EXPECT_EQ(next.Output, held.Output);
  // Under the arpeggiator the copy holds the frozen level.
  held.ArpCounter = 0;
  held.FrozenLevel = 0.125f;
  e.InitState(next);
  EXPECT_EQ(next.Frozen, 1);
  EXPECT_EQ(next.Output, 0.125f);
  e.SharedState = nullptr;

  // SkipAttack jumps to the decay point (Fraction 1) or part of the way.
  TMEnvState s;
  e.InitState(s);
  e.SkipAttack(s, 1.0);
  EXPECT_NEAR(s.Output, 1.0f, 1e-6);
  EXPECT_EQ(s.Phase, StageDecay);
  e.InitState(s);
  e.SkipAttack(s, 0.5);
  EXPECT_EQ(s.Phase, StageAttack);

  // RefreshState takes changed ADSR copies: a new sustain offset is used from
  // the next segment on.
  e.InitState(s);
  Play(e, s, 3000, 0.001);
  EXPECT_FLOAT_EQ(s.Output, 0.5f);
  s.SustainOffset = 0.25f;
  e.RefreshState(s);
  EXPECT_EQ(s.SustainAmount, 0.25f);
  EXPECT_EQ(s.Amount, 0.25f);
  s.DecayScale = 0.0f;
  e.RefreshState(s);
  EXPECT_EQ(s.SkipLoop, 1);
}
