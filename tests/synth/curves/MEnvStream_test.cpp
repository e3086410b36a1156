// The curve stream (.fnv) and the articulator stream: the byte layout, the
// round trip, the readers' all-or-nothing rule on bad input, capability
// masking and the file form.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "curves/DSP_MEnvelope.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian stream bytes built by hand.
struct TStreamBuilder {
  Bytes b;
  TStreamBuilder& I32(int32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    return *this;
  }
  TStreamBuilder& F32(float v) { return I32(std::bit_cast<int32_t>(v)); }
  TStreamBuilder& F64(double v) {
    const uint64_t u = std::bit_cast<uint64_t>(v);
    for (int s = 0; s < 64; s += 8) b.push_back(static_cast<uint8_t>(u >> s));
    return *this;
  }
  TStreamBuilder& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // The options block: Options, three reserved bytes, Enabled and the markers.
  TStreamBuilder& Block(uint8_t options, int32_t enabled, int32_t decay, int32_t loop,
                        int32_t sustain, uint8_t reserved = 0) {
    U8(options).U8(reserved).U8(0).U8(0);
    return I32(enabled).I32(decay).I32(loop).I32(sustain);
  }
};

Bytes Write(const TCustomMEnvelope& c) {
  TMemoryStream s;
  c.WriteStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

Bytes Write(TArticulator& a) {
  TMemoryStream s;
  a.SaveLoadStream(s, true);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

TMemoryStream StreamOf(const Bytes& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  return s;
}

TCurveStatus Read(TCustomMEnvelope& c, const Bytes& bytes, int64_t* consumed = nullptr) {
  TMemoryStream s = StreamOf(bytes);
  const TCurveStatus status = c.SaveLoadStream(s, false);
  if (consumed) *consumed = s.Position();
  return status;
}

TCurveStatus Read(TArticulator& a, const Bytes& bytes) {
  TMemoryStream s = StreamOf(bytes);
  return a.SaveLoadStream(s, false);
}

// The default articulator envelope, written out by hand.
const Bytes& Golden() {
  static const Bytes bytes = [] {
    const char* rows[] = {
        "01 00 00 00 02 00 00 00 04 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 e8 3f 00 00 00 00",
        "00 00 f0 3f cd cc 4c 3e 00 00 00 01 00 00 00 00",
        "00 00 f8 3f 00 00 00 00 00 00 e0 3f cd cc 4c 3e",
        "00 00 00 01 00 00 00 00 00 00 d0 3f 00 00 00 00",
        "00 00 00 00 cd cc 4c 3e 00 00 00 01 00 00 00 00",
        "00 00 00 00 01 00 00 00 ff ff ff ff 02 00 00 00",
        "80 00 00 00 80 00 00 00 00 00 00 00 80 00 00 00",
    };
    Bytes out;
    for (const char* row : rows)
      for (const char* p = row; *p; p += (p[2] ? 3 : 2))
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
  }();
  return bytes;
}

// A version-2 envelope stream of the given points (Delta, Level, Tension).
struct TRawPoint {
  double Delta, Level;
  float Tension;
  uint8_t SegType = 0, ArpMark = 0, Spare = 0;
  int8_t ShapeSign = 0;
};

TStreamBuilder EnvelopeStream(const std::vector<TRawPoint>& points, int32_t count = -2) {
  TStreamBuilder b;
  b.I32(KindEnvelope).I32(2).I32(count == -2 ? static_cast<int32_t>(points.size()) : count);
  for (const TRawPoint& p : points)
    b.F64(p.Delta).F64(p.Level).F32(p.Tension).U8(p.SegType).U8(p.ArpMark).U8(p.Spare).U8(static_cast<uint8_t>(p.ShapeSign));
  return b;
}

// An envelope unlike the defaults, to see that failed reads leave it alone.
void MakeDistinct(TMEnvelope& e) {
  e.Points.clear();
  e.AddPoint(0.0, 0.25f, 0.0f);
  e.AddPoint(0.5, 0.75f, -0.3f);
  e.AddPoint(0.5, 0.125f, 0.4f);
  e.Options = 3;
  e.Enabled = 7;
  e.ADSRInt = {10, 20, -30, 40};
  e.SetSustainLoop(-1, 1);
}

}  // namespace

// ---------------------------------------------------------------------------

TEST(CurveStreamTest, GoldenFixtureIsTheDefaultEnvelope) {
  ASSERT_EQ(Golden().size(), 144u);

  TMEnvelope e;
  int64_t consumed = 0;
  ASSERT_EQ(Read(e, Golden(), &consumed), TCurveStatus::Accepted);
  EXPECT_EQ(consumed, 144);
  ASSERT_EQ(e.Points.size(), 4u);
  const float deltas[] = {0.0f, 0.75f, 1.5f, 0.25f};
  const float levels[] = {0.0f, 1.0f, 0.5f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e.Points[i].Delta, deltas[i]);
    EXPECT_EQ(e.Points[i].Level, levels[i]);
    EXPECT_EQ(e.Points[i].Tension, i == 0 ? 0.0f : 0.2f);
    EXPECT_EQ(e.Points[i].SegType, SegSingleCurve);
    EXPECT_EQ(e.Points[i].ShapeSign, i == 0 ? 0 : 1);
  }
  EXPECT_EQ(e.Options, 0);
  EXPECT_EQ(e.Enabled, 0);
  EXPECT_EQ(e.DecayPoint, 1);
  EXPECT_EQ(e.LoopStart, -1);
  EXPECT_EQ(e.SustainPoint, 2);
  EXPECT_EQ(e.ADSRInt, (std::array<int32_t, 4>{128, 128, 0, 128}));

  TArticulator fresh;
  EXPECT_EQ(Write(*fresh.Envelope), Golden());
}

// write(read(write(x))) = write(x).
TEST(CurveStreamTest, RoundTripTable) {
  struct TCase {
    const char* name;
    std::function<std::unique_ptr<TCustomMEnvelope>()> make;  // the curve x
    std::function<std::unique_ptr<TCustomMEnvelope>()> blank;
  };
  auto envelope = [] { return std::unique_ptr<TCustomMEnvelope>(new TMEnvelope); };
  auto lfo = [] { return std::unique_ptr<TCustomMEnvelope>(new TMLFO); };
  auto map = [] { return std::unique_ptr<TCustomMEnvelope>(new TMMap); };
  // A curve read from hand-made bytes.
  auto readInto = [](std::unique_ptr<TCustomMEnvelope> c, const Bytes& bytes) {
    EXPECT_EQ(Read(*c, bytes), TCurveStatus::Accepted);
    return c;
  };

  const TCase cases[] = {
      {"envelope with loop and arpeggiator marks",
       [] {
         auto e = std::make_unique<TMEnvelope>();
         e->Points.clear();
         e->AddPoint(0.0, 0.0f, 0.0f);
         e->AddPoint(0.3, 1.0f, 0.35f);
         e->AddPoint(0.7, 0.4f, -0.6f);
         e->AddPoint(0.2, 0.9f, 0.1f);
         e->AddPoint(0.4, 0.2f, 0.0f);
         e->AddPoint(0.9, 0.0f, 0.8f);
         e->Points[2].SegType = SegStairs;
         e->Points[3].SegType = SegWave;
         e->Points[1].ArpMark = 3;
         e->Points[3].ArpMark = 1;
         e->Points[4].Spare = 9;
         e->OptionsReserved = {1, 2, 3};
         e->Options = OptTempoBased | OptShared;
         e->ADSRInt = {64, 200, -17, 256};
         e->DecayPoint = 1;
         e->SetSustainLoop(2, 4);
         return std::unique_ptr<TCustomMEnvelope>(std::move(e));
       },
       envelope},
      {"LFO with tension, skew and width",
       [] {
         auto l = std::make_unique<TMLFO>();
         l->AddPoint(0.5, 1.0f, 0.0f);
         l->AddPoint(0.25, 0.7f, -0.5f);
         l->Speed = 33333;
         l->ShapeTension = -77;
         l->Skew = 50;
         l->PulseWidth = -100;
         l->Options = OptBipolarTension | OptFrozenLFO;
         l->SetSustainLoop(-1, 1);
         return std::unique_ptr<TCustomMEnvelope>(std::move(l));
       },
       lfo},
      {"five-point map",
       [] {
         auto m = std::make_unique<TMMap>();
         m->Clear();
         m->InsertPoint(0.2, 0.3f, 0.0f);
         m->InsertPoint(0.45, 0.9f, 0.5f);
         m->InsertPoint(0.7, 0.1f, -0.25f);
         m->Points[4].SegType = SegDoubleCurve;
         m->Points[4].Tension = 0.75f;
         m->Recalculate();
         return std::unique_ptr<TCustomMEnvelope>(std::move(m));
       },
       map},
      {"version 1, kind 1",
       [=] {
         TStreamBuilder b;
         b.I32(1).I32(1).I32(3);
         b.F32(0.0f).F32(0.1f).F32(0.0f).U8(0).U8(0).U8(0).U8(0);
         b.F32(0.6f).F32(0.8f).F32(0.3f).U8(SegHalfSine).U8(2).U8(5).U8(1);
         b.F32(1.1f).F32(0.0f).F32(-0.9f).U8(SegPulse).U8(0).U8(0).U8(0xFF);
         b.Block(1, -1, 1, -1, 1).I32(100).I32(90).I32(80).I32(70);
         return readInto(envelope(), b.b);
       },
       envelope},
      {"version 0, kind 1",
       [=] {
         TStreamBuilder b;
         b.I32(1).I32(0).I32(2);
         b.F32(0.25f).F32(0.5f).F32(0.0f);
         b.F32(0.5f).F32(1.0f).F32(-0.4f);
         b.Block(0, 0, -1, -1, -1).I32(1).I32(2).I32(3).I32(4);
         return readInto(envelope(), b.b);
       },
       envelope},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TCustomMEnvelope> x = c.make();
    const Bytes once = Write(*x);
    std::unique_ptr<TCustomMEnvelope> y = c.blank();
    ASSERT_EQ(Read(*y, once), TCurveStatus::Accepted);
    EXPECT_EQ(Write(*y), once);
    ASSERT_EQ(y->Points.size(), x->Points.size());
    for (size_t i = 0; i < x->Points.size(); ++i) {
      EXPECT_TRUE(TCustomMEnvelope::PointsEqual(x->Points[i], y->Points[i])) << i;
      EXPECT_EQ(x->Points[i].OffsetWeight, y->Points[i].OffsetWeight) << i;
      EXPECT_EQ(x->Points[i].Coef1, y->Points[i].Coef1) << i;
    }
    EXPECT_EQ(y->Options, x->Options);
    EXPECT_EQ(y->OptionsReserved, x->OptionsReserved);
    EXPECT_EQ(y->Enabled, x->Enabled);
    EXPECT_EQ(y->DecayPoint, x->DecayPoint);
    EXPECT_EQ(y->LoopStart, x->LoopStart);
    EXPECT_EQ(y->SustainPoint, x->SustainPoint);
  }
}

TEST(CurveStreamTest, OldVersionsReadTheirLayouts) {
  // Version 0 has no type bytes: they read as 0.
  TStreamBuilder v0;
  v0.I32(1).I32(0).I32(2).F32(0.0f).F32(0.5f).F32(0.0f).F32(0.5f).F32(1.0f).F32(-0.4f);
  v0.Block(0, -1, -1, -1, -1).I32(128).I32(128).I32(0).I32(128);
  TMEnvelope e;
  ASSERT_EQ(Read(e, v0.b), TCurveStatus::Accepted);
  ASSERT_EQ(e.Points.size(), 2u);
  EXPECT_EQ(e.Points[1].SegType, 0);
  EXPECT_EQ(e.Points[1].Level, 1.0f);
  EXPECT_EQ(e.Points[1].Tension, -0.4f);
  EXPECT_EQ(e.Points[1].ShapeSign, -1);  // recomputed

  // Kind 6 kept its Delta as a Double in version 1; the same body under kind 1
  // would be read with a Single Delta and fall apart.
  auto body = [](int32_t kind) {
    TStreamBuilder b;
    b.I32(kind).I32(1).I32(2);
    b.F64(0.0).F32(0.25f).F32(0.0f).U8(0).U8(0).U8(0).U8(0);
    b.F64(0.375).F32(0.75f).F32(0.5f).U8(SegHold).U8(0).U8(0).U8(1);
    b.Block(0, -1, -1, -1, -1);
    return b.b;
  };
  TCustomMEnvelope six;
  six.Kind = 6;
  ASSERT_EQ(Read(six, body(6)), TCurveStatus::Accepted);
  ASSERT_EQ(six.Points.size(), 2u);
  EXPECT_EQ(six.Points[1].Delta, 0.375f);
  EXPECT_EQ(six.Points[1].Level, 0.75f);
  EXPECT_EQ(six.Points[1].SegType, SegHold);
  // write(read(write(x))) for the kind-6 curve too.
  const Bytes once = Write(six);
  TCustomMEnvelope again;
  again.Kind = 6;
  ASSERT_EQ(Read(again, once), TCurveStatus::Accepted);
  EXPECT_EQ(Write(again), once);

  TCustomMEnvelope one;
  one.Kind = 1;
  const Bytes before = Write(one);
  const TCurveStatus status = Read(one, body(1));
  if (status == TCurveStatus::Accepted) {
    ASSERT_EQ(one.Points.size(), 2u);
    EXPECT_NE(one.Points[1].Delta, 0.375f);
  } else {
    EXPECT_EQ(Write(one), before);
  }
}

// Bad streams change nothing: not the curve, not the articulator around it.
TEST(CurveStreamTest, BadFixturesChangeNothing) {
  const Bytes& g = Golden();
  auto patched = [&](size_t offset, const Bytes& with) {
    Bytes b = g;
    std::memcpy(b.data() + offset, with.data(), with.size());
    return b;
  };
  auto i32 = [](int32_t v) { return TStreamBuilder().I32(v).b; };
  auto f64 = [](double v) { return TStreamBuilder().F64(v).b; };
  auto f32 = [](float v) { return TStreamBuilder().F32(v).b; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  struct TCase {
    std::string name;
    Bytes bytes;
    TCurveStatus status;
    int64_t consumed;  // for rejected streams, -1 = any
  };
  std::vector<TCase> cases = {
      {"another kind", patched(0, i32(KindLFO)), TCurveStatus::Rejected, 4},
      {"version 3", patched(4, i32(3)), TCurveStatus::Rejected, 8},
      {"negative version", patched(4, i32(-1)), TCurveStatus::Malformed, -1},
      {"count -1", patched(8, i32(-1)), TCurveStatus::Malformed, -1},
      {"count 2^31-1", patched(8, i32(INT32_MAX)), TCurveStatus::Malformed, -1},
      {"count beyond the bytes left", patched(8, i32(6)), TCurveStatus::Malformed, -1},
      {"decay point = count", patched(116, i32(4)), TCurveStatus::Malformed, -1},
      {"sustain point beyond the points", patched(124, i32(9)), TCurveStatus::Malformed, -1},
      {"marker below -1", patched(120, i32(-2)), TCurveStatus::Malformed, -1},
      {"loop start not before the sustain point", patched(120, i32(2)), TCurveStatus::Malformed, -1},
      {"NaN level", patched(12 + 24 + 8, f64(nan)), TCurveStatus::Malformed, -1},
      {"infinite delta", patched(12 + 48, f64(inf)), TCurveStatus::Malformed, -1},
      {"delta beyond a Single", patched(12 + 48, f64(1e300)), TCurveStatus::Malformed, -1},
      {"NaN tension", patched(12 + 72 + 16, f32(std::nanf(""))), TCurveStatus::Malformed, -1},
  };
  for (size_t cut = 0; cut < g.size(); ++cut)
    cases.push_back({"cut at " + std::to_string(cut), Bytes(g.begin(), g.begin() + cut),
                     TCurveStatus::Malformed, -1});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMEnvelope e;
    MakeDistinct(e);
    const Bytes before = Write(e);
    int64_t consumed = 0;
    EXPECT_EQ(Read(e, c.bytes, &consumed), c.status);
    if (c.consumed >= 0) {
      EXPECT_EQ(consumed, c.consumed);
    }
    EXPECT_EQ(Write(e), before);

    // Inside an articulator stream the whole articulator stays as it was.
    TOscArticulator a;
    MakeDistinct(*a.Envelope);
    a.Base = 0.125f;
    a.LFO->Speed = 20000;
    a.KeyMap->InsertPoint(0.5, 0.25f, 0.0f);
    // A cut envelope ends the stream; any other is followed by the rest.
    TOscArticulator donor;
    Bytes stream = Write(donor);
    const size_t envelopeAt = 16;
    const bool cut = c.bytes.size() < g.size();
    stream.erase(stream.begin() + envelopeAt,
                 cut ? stream.end() : stream.begin() + envelopeAt + g.size());
    stream.insert(stream.begin() + envelopeAt, c.bytes.begin(), c.bytes.end());
    const Bytes articulatorBefore = Write(a);
    EXPECT_NE(Read(a, stream), TCurveStatus::Accepted);
    EXPECT_EQ(Write(a), articulatorBefore);
  }
}

TEST(CurveStreamTest, EmptyAndOutOfRangeValuesAreHealed) {
  // Count 0 reads as the class's default point.
  {
    TMEnvelope e;
    MakeDistinct(e);
    ASSERT_EQ(Read(e, EnvelopeStream({}).Block(0, -1, -1, -1, -1).I32(1).I32(2).I32(3).I32(4).b),
              TCurveStatus::Accepted);
    ASSERT_EQ(e.Points.size(), 1u);
    EXPECT_EQ(e.Points[0].Level, 1.0f);
    EXPECT_EQ(e.Points[0].Delta, 0.0f);

    TMLFO l;
    TStreamBuilder b;
    b.I32(KindLFO).I32(2).I32(0).Block(0, -1, -1, -1, -1).I32(40000).I32(0).I32(0).I32(0);
    ASSERT_EQ(Read(l, b.b), TCurveStatus::Accepted);
    ASSERT_EQ(l.Points.size(), 1u);
    EXPECT_EQ(l.Points[0].Level, 0.5f);

    TMMap m;
    m.SetCentre(0.5);
    TStreamBuilder mb;
    mb.I32(KindMap).I32(2).I32(0).Block(0, -1, -1, -1, -1);
    ASSERT_EQ(Read(m, mb.b), TCurveStatus::Accepted);
    ASSERT_EQ(m.Points.size(), 2u);
    EXPECT_EQ(m.GetLength(), 1.0);
    EXPECT_TRUE(m.IsDefault());
  }
  // Levels, tensions and the subclass integers are held to their ranges.
  {
    TMEnvelope e;
    const Bytes b = EnvelopeStream({{0.0, -3.0, 0.0f}, {0.5, 2.0, 50.0f}, {0.5, 0.5, -7.0f}})
                        .Block(0, -1, -1, -1, -1)
                        .I32(1000).I32(-5).I32(-200).I32(300)
                        .b;
    ASSERT_EQ(Read(e, b), TCurveStatus::Accepted);
    EXPECT_EQ(e.Points[0].Level, 0.0f);
    EXPECT_EQ(e.Points[1].Level, 1.0f);
    EXPECT_EQ(e.Points[1].Tension, 1.0f);
    EXPECT_EQ(e.Points[2].Tension, -1.0f);
    EXPECT_EQ(e.ADSRInt, (std::array<int32_t, 4>{256, 0, -128, 256}));

    TMLFO l;
    TStreamBuilder lb;
    lb.I32(KindLFO).I32(2).I32(1).F64(0).F64(0.5).F32(0).U8(0).U8(0).U8(0).U8(0);
    lb.Block(0, -1, -1, -1, -1).I32(1000000000).I32(-1000).I32(1000).I32(-1000);
    ASSERT_EQ(Read(l, lb.b), TCurveStatus::Accepted);
    EXPECT_EQ(l.Speed, 65536);
    EXPECT_EQ(l.ShapeTension, -128);
    EXPECT_EQ(l.Skew, 128);
    EXPECT_EQ(l.PulseWidth, -112);
    EXPECT_TRUE(std::isfinite(l.Shape.Tension.T));
    EXPECT_EQ(l.PhaseStep, 805306368.0);
  }
}

TEST(CurveStreamTest, CapabilitiesDropWhatTheClassDoesNotKeep) {
  TMEnvelope source;
  MakeDistinct(source);
  source.Points[1].ArpMark = 2;
  source.DecayPoint = 1;
  source.SetSustainLoop(1, 2);
  const Bytes bytes = Write(source);

  struct TCase {
    uint8_t caps;
    bool markers, decay, arp, adsr;
  } cases[] = {
      {CapsAll, true, true, true, true},
      {static_cast<uint8_t>(CapsAll & ~CapSustainLoop), false, false, true, true},
      {static_cast<uint8_t>(CapsAll & ~CapDecayPoint), true, false, true, false},
      {static_cast<uint8_t>(CapsAll & ~CapArpMarks), true, true, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.caps));
    TMEnvelope e;
    e.Caps = c.caps;
    int64_t consumed = 0;
    ASSERT_EQ(Read(e, bytes, &consumed), TCurveStatus::Accepted);
    EXPECT_EQ(consumed, static_cast<int64_t>(bytes.size()));  // the ADSR bytes are passed over
    EXPECT_EQ(e.SustainPoint, c.markers ? 2 : -1);
    EXPECT_EQ(e.LoopStart, c.markers ? 1 : -1);
    EXPECT_EQ(e.DecayPoint, c.decay ? 1 : -1);
    EXPECT_EQ(e.Points[1].ArpMark, c.arp ? 2 : 0);
    EXPECT_EQ(e.ADSRInt, c.adsr ? source.ADSRInt : (std::array<int32_t, 4>{128, 128, 0, 128}));
  }
}

TEST(CurveStreamTest, CloneAndAssignCopyThroughTheStream) {
  TMEnvelope e;
  MakeDistinct(e);
  e.TimeScale = 0.5;
  e.SetCentre(0.5);
  e.SharedState = nullptr;
  std::unique_ptr<TCustomMEnvelope> copy = e.Clone();
  ASSERT_NE(dynamic_cast<TMEnvelope*>(copy.get()), nullptr);
  EXPECT_EQ(Write(*copy), Write(e));
  EXPECT_EQ(copy->TimeScale, 0.5);
  EXPECT_EQ(copy->Centre, 0.5);
  EXPECT_EQ(static_cast<TMEnvelope&>(*copy).ADSR[1], 20.0f / 128.0f);

  // Fields outside the stream start at zero in a clone.
  TMMap m;
  m.Resolution = 64;
  m.Clear();
  m.InsertPoint(0.5, 0.0f, 0.0f);
  std::unique_ptr<TCustomMEnvelope> mapCopy = m.Clone();
  auto& mc = dynamic_cast<TMMap&>(*mapCopy);
  EXPECT_EQ(mc.Resolution, 0);
  EXPECT_EQ(mc.Caps, 0);
  EXPECT_EQ(mc.FixedLength, 1.0);
  EXPECT_EQ(Write(mc), Write(m));

  TMLFO l;
  l.GlobalPhase = 12345;
  std::unique_ptr<TCustomMEnvelope> lfoCopy = l.Clone();
  EXPECT_EQ(dynamic_cast<TMLFO&>(*lfoCopy).GlobalPhase, 0u);

  // Assign between kinds is refused and changes nothing.
  TMEnvelope target;
  const Bytes before = Write(target);
  EXPECT_EQ(target.Assign(l), TCurveStatus::Rejected);
  EXPECT_EQ(Write(target), before);
}

namespace {
bool FailingHook(const std::filesystem::path&) { return false; }
}  // namespace

TEST(CurveStreamTest, FileLoadAndSaveAreAllOrNothing) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "MEnvStream_test";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "curve.fnv").string();

  TMEnvelope e;
  MakeDistinct(e);
  ASSERT_TRUE(e.SaveLoadFile(file, true));
  TMEnvelope loaded;
  ASSERT_TRUE(loaded.SaveLoadFile(file, false));
  EXPECT_EQ(Write(loaded), Write(e));
  {
    std::ifstream in(file, std::ios::binary);
    const Bytes onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, Write(e));
  }

  // A missing, a cut and a foreign file change nothing.
  const Bytes before = Write(loaded);
  EXPECT_FALSE(loaded.SaveLoadFile((dir / "missing.fnv").string(), false));
  const Bytes cut(Golden().begin(), Golden().begin() + 100);
  {
    std::ofstream out(dir / "cut.fnv", std::ios::binary);
    out.write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
  }
  EXPECT_FALSE(loaded.SaveLoadFile((dir / "cut.fnv").string(), false));
  TMLFO lfo;
  ASSERT_TRUE(lfo.SaveLoadFile((dir / "lfo.fnv").string(), true));
  EXPECT_FALSE(loaded.SaveLoadFile((dir / "lfo.fnv").string(), false));
  EXPECT_EQ(Write(loaded), before);

  // A failed save leaves the old file as it was.
  TMEnvelope other;
  SetAtomicSaveTestHook(FailingHook);
  EXPECT_FALSE(other.SaveLoadFile(file, true));
  SetAtomicSaveTestHook(nullptr);
  EXPECT_FALSE(other.SaveLoadFile((dir / "no-such-folder" / "x.fnv").string(), true));
  TMEnvelope check;
  ASSERT_TRUE(check.SaveLoadFile(file, false));
  EXPECT_EQ(Write(check), Write(e));
  std::filesystem::remove_all(dir);
}

TEST(ArticulatorStreamTest, RoundTripsForEachClass) {
  TArticulator a;
  a.Base = 0.25f;
  a.EnvAmount = -0.5f;
  a.LFOAmount = 0.75f;
  MakeDistinct(*a.Envelope);
  a.LFO->Speed = 1234;
  a.LFO->Enabled = -1;
  a.LFO->Recalculate();
  const Bytes once = Write(a);
  ASSERT_EQ(once.size(), 16 + Write(*a.Envelope).size() + Write(*a.LFO).size());
  TArticulator b;
  ASSERT_EQ(Read(b, once), TCurveStatus::Accepted);
  EXPECT_EQ(Write(b), once);
  EXPECT_EQ(b.Base, 0.25f);
  EXPECT_EQ(b.EnvAmount, -0.5f);
  EXPECT_EQ(b.LFOAmount, 0.75f);
  EXPECT_EQ(b.LFO->Speed, 1234);

  TOscArticulator o;
  o.SetMode(2);
  o.KeyMap->Clear();
  o.KeyMap->InsertPoint(0.25, 0.0f, 0.3f);
  o.VelMap->Clear();
  o.VelMap->MovePoint(1, false, 1.0, 0.5f);
  const Bytes oscOnce = Write(o);
  TOscArticulator p;
  p.SetMode(2);  // the owner restores the mode
  ASSERT_EQ(Read(p, oscOnce), TCurveStatus::Accepted);
  EXPECT_EQ(Write(p), oscOnce);

  // The stream of one class read by another fails as a whole.
  TOscArticulator q;
  const Bytes qBefore = Write(q);
  EXPECT_NE(Read(q, once), TCurveStatus::Accepted);
  EXPECT_EQ(Write(q), qBefore);

  // A non-finite Base fails the load.
  Bytes bad = once;
  const Bytes nan = TStreamBuilder().F32(std::nanf("")).b;
  std::memcpy(bad.data() + 4, nan.data(), 4);
  TArticulator c;
  const Bytes cBefore = Write(c);
  EXPECT_EQ(Read(c, bad), TCurveStatus::Malformed);
  EXPECT_EQ(Write(c), cBefore);
}

// A rejected last curve fails the load: the curves read before it are not
// applied either.
TEST(ArticulatorStreamTest, LastCurveRejectedFailsTheWholeLoad) {
  TOscArticulator donor;
  MakeDistinct(*donor.Envelope);
  Bytes stream = Write(donor);
  // Turn the velocity map (the last curve) into another kind.
  const size_t velAt = stream.size() - Write(*donor.VelMap).size();
  const Bytes two = TStreamBuilder().I32(KindLFO).b;
  std::memcpy(stream.data() + velAt, two.data(), 4);

  TOscArticulator a;
  const Bytes before = Write(a);
  EXPECT_EQ(Read(a, stream), TCurveStatus::Rejected);
  EXPECT_EQ(Write(a), before);
}

// Reading a map scales it to its fixed length once; reading it again keeps
// every time, whatever the rounding of the first scaling left.
TEST(CurveStreamTest, MapTimesAreStableAcrossReads) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> delta(0.0, 3.0);
  for (int round = 0; round < 2000; ++round) {
    TMMap drawn;
    drawn.Points.clear();
    const int n = 2 + static_cast<int>(rng() % 20);
    for (int i = 0; i < n; ++i) drawn.AddPoint(i == 0 ? 0.0 : delta(rng), 0.5f, 0.0f);
    TMMap once;
    ASSERT_EQ(Read(once, Write(drawn)), TCurveStatus::Accepted);
    EXPECT_NEAR(once.GetLength(), 1.0, 1e-6);
    const Bytes written = Write(once);
    TMMap twice;
    ASSERT_EQ(Read(twice, written), TCurveStatus::Accepted);
    ASSERT_EQ(Write(twice), written) << round;
  }
}
