#include "voice/TavmirShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <xmmintrin.h>

#include "AllocCounter.h"
#include "CpuFeatures.h"
#include "dsp/DSP_IPP.h"
#include "MessageBox.h"
#include "Rounding.h"
#include "dsp/SoundKernels.h"
#include "core/SysTools.h"

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int32_t N = ShapeTableSize;
const char* const BugMessage = "If you see this, it's a bug, contact me.";

struct TRecordingSink : IMessageSink {
  struct TMessage {
    std::string Caption, Text;
    uint32_t Flags;
  };
  std::vector<TMessage> Messages;
  int32_t Show(const std::string& caption, const std::string& text, uint32_t flags) override {
    Messages.push_back({caption, text, flags});
    return MsgAnswerOK;
  }
};

TShapeDescription Blank() {
  TShapeDescription d{};
  d.PreFilter = 128;
  return d;
}

TShapeDescription OneHarmonic(int32_t Shape, float Magnitude = 1.0f, float Phase = 0.0f) {
  TShapeDescription d = Blank();
  d.Shape = Shape;
  d.Magnitudes[0] = Magnitude;
  d.Phases[0] = Phase;
  return d;
}

TShapeOptions Quality(bool High, bool AttenuateRinging = false) {
  TShapeOptions o{};
  o.HighQuality = High ? 1 : 0;
  o.AttenuateRinging = AttenuateRinging ? 1 : 0;
  return o;
}

// The bins 0 .. Size/2 of a table of Size samples, divided by Size: the
// layout of a shape's Spectrum.
std::vector<std::complex<double>> Bins(const float* Table, int32_t Size) {
  TFFT fft;
  EXPECT_TRUE(fft.Init(FFTOrderOf(Size), 2, ippAlgHintAccurate, IPP_FFT_DIV_FWD_BY_N));
  std::vector<double> x(Table, Table + Size), pack(static_cast<size_t>(Size));
  fft.Forward(x.data(), pack.data());
  std::vector<std::complex<double>> bins(static_cast<size_t>(Size / 2 + 1));
  bins[0] = pack[0];
  for (int32_t k = 1; k < Size / 2; ++k) bins[k] = {pack[2 * k - 1], pack[2 * k]};
  bins[Size / 2] = pack[Size - 1];
  return bins;
}

// Harmonic k of a shape's stored spectrum.
std::complex<double> StoredHarmonic(const TTavmirShape& Shape, int32_t k) {
  const int32_t size = Shape.FFT->Size();
  const float* s = Shape.Spectrum.get();
  if (k == 0) return s[0];
  if (k == size / 2) return s[size - 1];
  return {s[2 * k - 1], s[2 * k]};
}

std::vector<float> BaseCopy(const TTavmirShape& Shape) {
  return std::vector<float>(Shape.BaseTable.get(), Shape.BaseTable.get() + N + 1);
}

class ShapeCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IPPLibraryName = std::string(TAVMIR_DIST_DIR) + "/DSP_IPP.so";
    LoadIPPLibrary();
    InitSysTools(CpuFeatures());
    InitSoundKernels(CpuFeatures());
  }
  void SetUp() override {
    ASSERT_TRUE(IPPLibraryComplete()) << ResolvedIPPLibraryPath();
    InitShapeModule();
    ASSERT_TRUE(ShapeFFTBig && ShapeFFTSmall);
  }
  void TearDown() override {
    for (TTavmirShape* s : held_) ReleaseShape(s);
    held_.clear();
    DoneShapeModule();
    EXPECT_EQ(ShapeModuleUsers, 0);
    for (const auto& m : sink_.Messages) ADD_FAILURE() << "unexpected message: " << m.Text;
  }

  // A shape the fixture releases at the end.
  TTavmirShape* Hold(const TShapeDescription& D, const TShapeOptions& O = {}) {
    TTavmirShape* s = FindOrCreateShape(D, O);
    EXPECT_NE(s, nullptr);
    held_.push_back(s);
    return s;
  }
  // The base table of a shape built for D and released again.
  std::vector<float> BuiltTable(const TShapeDescription& D, const TShapeOptions& O = {}) {
    TTavmirShape* s = FindOrCreateShape(D, O);
    std::vector<float> t = BaseCopy(*s);
    EXPECT_TRUE(ReleaseShape(s));
    return t;
  }

  TRecordingSink sink_;
  TMessageSinkScope sinkScope_{&sink_};
  std::vector<TTavmirShape*> held_;
  std::unique_ptr<TShapeTableWork> work_ = std::make_unique<TShapeTableWork>();
};

// ---------------------------------------------------------------------------
// Sharing and counts

TEST_F(ShapeCacheTest, EqualDescriptionsShareOneShape) {
  const TShapeDescription saw = OneHarmonic(256);
  TTavmirShape* a = FindOrCreateShape(saw, {});
  TTavmirShape* b = FindOrCreateShape(saw, {});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->RefCount.load(), 2);
  EXPECT_EQ(ShapeList->Count(), 1);

  // One byte of the phases, or one option byte, gives another shape.
  TShapeDescription other = saw;
  reinterpret_cast<uint8_t*>(other.Phases)[17] ^= 1;
  TShapeOptions abs{};
  abs.Abs = 1;
  TTavmirShape* c = FindOrCreateShape(other, {});
  TTavmirShape* d = FindOrCreateShape(saw, abs);
  TTavmirShape* e = FindOrCreateShape(saw, Quality(true));
  EXPECT_NE(c, a);
  EXPECT_NE(d, a);
  EXPECT_NE(e, a);
  EXPECT_EQ(c->RefCount.load(), 1);
  EXPECT_EQ(ShapeList->Count(), 4);
  EXPECT_EQ(e->FFT, ShapeFFTBig.get());
  EXPECT_EQ(a->FFT, ShapeFFTSmall.get());

  EXPECT_FALSE(ReleaseShape(a));
  EXPECT_EQ(ShapeList->Count(), 4);
  EXPECT_TRUE(ReleaseShape(b));
  EXPECT_EQ(ShapeList->IndexOf(a), -1);
  EXPECT_TRUE(ReleaseShape(c));
  EXPECT_TRUE(ReleaseShape(d));
  EXPECT_TRUE(ReleaseShape(e));
  EXPECT_EQ(ShapeList->Count(), 0);
  EXPECT_TRUE(ReleaseShape(nullptr));
}

TEST_F(ShapeCacheTest, SameBandSharesOneRecordUntilTheLastRelease) {
  TTavmirShape* shape = Hold(OneHarmonic(256));
  int32_t size1 = 0, size2 = 0;
  float *t1 = nullptr, *t2 = nullptr;
  TShapeTableRec* r1 = GetShapeTable(shape, 100, 200, size1, t1, *work_);
  TShapeTableRec* r2 = GetShapeTable(shape, 100, 200, size2, t2, *work_);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(t1, r1->Samples);
  EXPECT_EQ(r1->RefCount.load(), 2);
  EXPECT_EQ(shape->Tables, r1);

  int32_t size3 = 0;
  float* t3 = nullptr;
  TShapeTableRec* r3 = GetShapeTable(shape, 100, 201, size3, t3, *work_);
  EXPECT_NE(r3, r1);

  const int32_t freeBefore = FreeShapeTableBlockCount(ShapeSmallOrder);
  EXPECT_FALSE(ReleaseShapeTable(shape, r1));
  EXPECT_EQ(r1->RefCount.load(), 1);
  EXPECT_TRUE(ReleaseShapeTable(shape, r2));
  EXPECT_EQ(shape->Tables, r3);
  EXPECT_TRUE(ReleaseShapeTable(shape, r3));
  EXPECT_EQ(shape->Tables, nullptr);
  EXPECT_EQ(FreeShapeTableBlockCount(ShapeSmallOrder), freeBefore + 2);  // the blocks went to the pool
  EXPECT_TRUE(ReleaseShapeTable(shape, nullptr));
}

TEST_F(ShapeCacheTest, BaseTableOrPitchTableByFirstFade) {
  const struct {
    bool high;
    int32_t first, last;
    bool base;
    int32_t size, storedLast;
  } cases[] = {
      {false, ShapeBaseTableFade, ShapeBaseTableFade, true, 16384, 0},
      {true, ShapeBaseTableFade, ShapeBaseTableFade, true, 16384, 0},
      {false, 2049, 3000, true, 16384, 0},
      {false, 2048, 3000, false, 4096, 2048},  // LastFade is limited to 2^P / 2
      {true, 8193, 9000, true, 16384, 0},
      {true, 8192, 8192, false, 16384, 8192},
      {false, 20, 22, false, 4096, 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "high " << c.high << " first " << c.first);
    TTavmirShape* shape = Hold(OneHarmonic(256), Quality(c.high));
    int32_t size = 0;
    float* table = nullptr;
    TShapeTableRec* rec = GetShapeTable(shape, c.first, c.last, size, table, *work_);
    EXPECT_EQ(size, c.size);
    if (c.base) {
      EXPECT_EQ(rec, nullptr);
      EXPECT_EQ(table, shape->BaseTable.get());
      EXPECT_EQ(shape->Tables, nullptr);
    } else {
      ASSERT_NE(rec, nullptr);
      EXPECT_EQ(rec->FirstFade, c.first);
      EXPECT_EQ(rec->LastFade, c.storedLast);
      EXPECT_EQ(table[size], table[0]);
      EXPECT_TRUE(ReleaseShapeTable(shape, rec));
    }
  }
}

TEST_F(ShapeCacheTest, NilShapeGivesNoTable) {
  int32_t size = 7;
  float* table = reinterpret_cast<float*>(this);
  EXPECT_EQ(GetShapeTable(nullptr, 10, 20, size, table, *work_), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(table, nullptr);
}

// ---------------------------------------------------------------------------
// The base table

TEST_F(ShapeCacheTest, OneQuarterHarmonicIsANormalisedSine) {
  const std::vector<float> t = BuiltTable(OneHarmonic(0, 0.25f));
  double err = 0.0;
  for (int32_t n = 0; n < N; ++n) err = std::max(err, std::fabs(t[n] - std::sin(2 * Pi * n / N)));
  EXPECT_LT(err, 1e-6);
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[N], t[0]);
  EXPECT_NEAR(*std::max_element(t.begin(), t.end()), 1.0f, 1e-6);
}

// The morph passes sine, triangle, saw, square and pulse; one harmonic,
// samples at 0, 1/16, 1/4, 1/2 and 3/4 of the cycle.
TEST_F(ShapeCacheTest, ShapeControlMorphsTheWave) {
  const struct {
    int32_t shape;
    double v[5];
  } cases[] = {
      {0, {0.0, std::sin(Pi / 8), 1.0, 0.0, -1.0}},
      {128, {0.0, 0.25, 1.0, 0.0, -1.0}},  // triangle
      {256, {1.0, 0.875, 0.5, 0.0, -0.5}},  // falling saw
      {384, {1.0, 1.0, 1.0, -1.0, -1.0}},  // square
      {512, {1.0, 1.0, -1.0, -1.0, -1.0}},  // pulse high for the first eighth
  };
  const int32_t at[5] = {0, N / 16, N / 4, N / 2, 3 * N / 4};
  for (const auto& c : cases) {
    const std::vector<float> t = BuiltTable(OneHarmonic(c.shape));
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(t[at[i]], c.v[i], 1e-6) << "shape " << c.shape << " at " << at[i];
  }
}

TEST_F(ShapeCacheTest, Shape512IsAPulseOfOneEighth) {
  const std::vector<float> t = BuiltTable(OneHarmonic(512, 0.3f));
  int32_t wrong = 0;
  for (int32_t n = 0; n < N; ++n) wrong += t[n] != (n < N / 8 ? 1.0f : -1.0f);
  EXPECT_EQ(wrong, 0);
}

TEST_F(ShapeCacheTest, PreFilter) {
  // Eight sine harmonics of equal level.
  TShapeDescription d = Blank();
  for (int i = 0; i < 8; ++i) d.Magnitudes[i] = 1.0f;
  const std::vector<float> full = BuiltTable(d);
  d.PreFilter = 0;
  const std::vector<float> cut = BuiltTable(d);

  const auto fullBins = Bins(full.data(), N), cutBins = Bins(cut.data(), N);
  const double h1 = std::abs(fullBins[1]);
  for (int k = 1; k <= 8; ++k) EXPECT_NEAR(std::abs(fullBins[k]), h1, 1e-6 * h1) << k;
  for (int k = 1; k <= 4; ++k) EXPECT_LT(std::abs(cutBins[k] - fullBins[k]), 1e-6 * h1) << k;
  double above = 0.0;
  for (int k = 5; k <= N / 2; ++k) above = std::max(above, std::abs(cutBins[k]));
  EXPECT_LT(above, 1e-6 * h1);

  // 128 leaves the table as built: the naive saw 1 - 2n/N, aliasing and all.
  const std::vector<float> saw = BuiltTable(OneHarmonic(256), Quality(false, true));
  double err = 0.0;
  for (int32_t n = 0; n < N; ++n) err = std::max(err, std::fabs(saw[n] - (1.0 - 2.0 * n / N)));
  EXPECT_LT(err, 1e-7);
}

TEST_F(ShapeCacheTest, PreFilterHarmonicCurve) {
  EXPECT_EQ(Round(PreFilterHarmonics(0.0f)), 5);
  EXPECT_EQ(Round(PreFilterHarmonics(0.5f)), 291);
  EXPECT_EQ(Round(PreFilterHarmonics(1.0f)), 16384);
}

// The integers come raw from the state stream: out of range they build the
// table of the nearest end of their range.
TEST_F(ShapeCacheTest, ControlsAreLimitedToTheirRanges) {
  enum Field { Shape, Tension, Skew, Sine, PreFilter };
  const struct {
    Field field;
    int32_t raw, limited;
  } cases[] = {
      {Shape, 100000, 512},         {Shape, -7, 0},
      {Tension, 1000, 128},         {Tension, INT32_MIN, -128},
      {Skew, 500, 128},             {Skew, -3, 0},
      {Sine, INT32_MAX, 128},       {Sine, -1, 0},
      {PreFilter, 100000, 128},     {PreFilter, -50, 0},
  };
  for (const auto& c : cases) {
    auto make = [&](int32_t value) {
      TShapeDescription d = OneHarmonic(c.field == Shape ? 0 : 128);
      d.Magnitudes[2] = 0.5f;
      int32_t* fields[] = {&d.Shape, &d.Tension, &d.Skew, &d.Sine, &d.PreFilter};
      *fields[c.field] = value;
      return d;
    };
    const std::vector<float> raw = BuiltTable(make(c.raw));
    const std::vector<float> limited = BuiltTable(make(c.limited));
    EXPECT_EQ(std::memcmp(raw.data(), limited.data(), raw.size() * sizeof(float)), 0)
        << "field " << c.field << " value " << c.raw;
  }
}

// Phases and magnitudes from outside: a negative magnitude is the harmonic
// inverted, a phase beyond one cycle (however far) wraps, and a value that is
// not a number leaves its harmonic out or starts it at phase 0.
TEST_F(ShapeCacheTest, OutsideMagnitudesAndPhases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int32_t shape : {0, 256}) {
    SCOPED_TRACE(shape);
    const std::vector<float> base = BuiltTable(OneHarmonic(shape, 1.0f, 0.25f));
    const struct {
      float magnitude, phase;
      double sign;
    } cases[] = {{1.0f, 1.25f, 1}, {1.0f, -0.75f, 1}, {1.0f, 3e10f + 0.25f, 0}, {-0.5f, 0.25f, -1}};
    for (const auto& c : cases) {
      const std::vector<float> t = BuiltTable(OneHarmonic(shape, c.magnitude, c.phase));
      if (c.sign == 0) continue;  // a far phase: only that it ends
      double err = 0.0;
      for (int32_t n = 0; n < N; ++n) err = std::max(err, std::fabs(t[n] - c.sign * base[n]));
      EXPECT_LT(err, 1e-5) << c.magnitude << " " << c.phase;
    }
    const std::vector<float> zero = BuiltTable(OneHarmonic(shape, 1.0f, 0.0f));
    EXPECT_EQ(BuiltTable(OneHarmonic(shape, 1.0f, nan)), zero);
    TShapeDescription d = OneHarmonic(shape);
    d.Magnitudes[1] = nan;
    EXPECT_EQ(BuiltTable(d), zero);
  }
  // Silence: no harmonic at all skips the normalisation.
  const std::vector<float> silent = BuiltTable(Blank());
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float x) { return x == 0.0f; }));
}

// A table built on a thread whose rounding mode and control words were left
// changed is the same, and the build leaves the default state behind.
TEST_F(ShapeCacheTest, BuildEstablishesTheFloatingPointState) {
  TShapeDescription d = OneHarmonic(128);
  d.Skew = 40;
  d.Tension = -30;
  d.PreFilter = 60;
  const std::vector<float> clean = BuiltTable(d, Quality(false, true));

  const unsigned saved = _mm_getcsr();
  const uint16_t savedX87 = GetX87ControlWord();
  ResetX87();
  const uint16_t nearestX87 = GetX87ControlWord();  // X87NearestCW as the register reads it back
  _mm_setcsr(0x7F80);  // round toward zero, no flush to zero
  SetX87ControlWord(X87TruncCW);
  const std::vector<float> dirty = BuiltTable(d, Quality(false, true));
  const unsigned after = _mm_getcsr();
  const uint16_t afterX87 = GetX87ControlWord();
  _mm_setcsr(saved);
  SetX87ControlWord(savedX87);

  EXPECT_EQ(after & 0xFFC0u, static_cast<unsigned>(DefaultMXCSR) & 0xFFC0u);
  EXPECT_EQ(afterX87, nearestX87);
  EXPECT_EQ(std::memcmp(clean.data(), dirty.data(), clean.size() * sizeof(float)), 0);
}

// ---------------------------------------------------------------------------
// Pitch tables

// The stored spectrum is the base table's, harmonics 0 .. 2^(P-1), in the
// packed layout (for P = 12 the last entry is harmonic 2048's real part).
TEST_F(ShapeCacheTest, StoredSpectrumIsTheBaseTablesLowHarmonics) {
  for (bool high : {false, true}) {
    // A phase, so that real and imaginary parts are both in use.
    TTavmirShape* shape = Hold(OneHarmonic(256, 1.0f, 0.1f), Quality(high));
    const auto base = Bins(shape->BaseTable.get(), N);
    const int32_t size = shape->FFT->Size();
    ASSERT_EQ(size, high ? 16384 : 4096);
    double worst = 0.0;
    for (int32_t k = 0; k < size / 2; ++k) worst = std::max(worst, std::abs(StoredHarmonic(*shape, k) - base[k]));
    EXPECT_LT(worst, 1e-7) << "high " << high;
    EXPECT_NEAR(shape->Spectrum[size - 1], base[size / 2].real(), 1e-7) << "high " << high;
  }
}

// The saw's stored spectrum comes back in the table: harmonics 1..99 as
// stored, 100..200 fading linearly to 0 at 200, nothing above. Comparing
// real and imaginary parts also catches a slip in the packed layout.
TEST_F(ShapeCacheTest, PitchTableKeepsTheSpectrumBelowTheFade) {
  for (bool high : {false, true}) {
    for (bool ringing : {false, true}) {
      SCOPED_TRACE(testing::Message() << "high " << high << " ringing " << ringing);
      TTavmirShape* shape = Hold(OneHarmonic(256), Quality(high, ringing));
      int32_t size = 0;
      float* table = nullptr;
      TShapeTableRec* rec = GetShapeTable(shape, 100, 200, size, table, *work_);
      ASSERT_NE(rec, nullptr);
      ASSERT_EQ(size, high ? 16384 : 4096);
      const auto bins = Bins(table, size);
      const double h1 = std::abs(StoredHarmonic(*shape, 1));
      ASSERT_GT(h1, 0.1);
      int32_t bad = 0;
      for (int32_t k = 0; k <= size / 2; ++k) {
        double g = k < 100 ? 1.0 : k <= 200 ? 1.0 - (k - 99) / 101.0 : 0.0;
        if (ringing && k >= 1 && k <= 200) g *= std::sin(Pi * k / 200) / (Pi * k / 200);
        const std::complex<double> expected = StoredHarmonic(*shape, k) * g;
        if (std::abs(bins[k] - expected) > 1e-6 * h1 && ++bad <= 5)
          ADD_FAILURE() << "harmonic " << k << ": " << bins[k] << " expected " << expected;
      }
      EXPECT_EQ(bad, 0);
      EXPECT_EQ(table[size], table[0]);
      ReleaseShapeTable(shape, rec);
    }
  }
}

TEST(ShapeFadeLimits, Table) {
  const struct {
    double rate, freq;
    bool ringing;
    int32_t first, last;
  } cases[] = {
      {44100, 1000, false, 20, 22},  // 19012.5 and 21037.5 Hz
      {44100, 1000, true, 20, 22},
      {48000, 1000, false, 20, 23},  // 19500 and 22500 Hz
      {48000, 1000, true, 20, 22},
      {40000, 1000, true, 19, 20},   // the limit stays below 20 kHz
      {40000, 1000, false, 19, 20},
      {32000, 1000, false, 14, 16},  // 13795.9 and 15265.3 Hz: the band scaled to the rate
      {32000, 1000, true, 14, 16},
      {44100, 0.05, false, 190126, 210376},  // 0.1 Hz at the least
      {44100, -3, false, 190126, 210376},
      {44100, std::numeric_limits<double>::quiet_NaN(), false, 190126, 210376},
  };
  for (const auto& c : cases) {
    int32_t first = 0, last = 0;
    ShapeFadeLimits(c.rate, c.freq, c.ringing, first, last);
    EXPECT_EQ(first, c.first) << c.rate << " " << c.freq << " " << c.ringing;
    EXPECT_EQ(last, c.last) << c.rate << " " << c.freq << " " << c.ringing;
  }
}

// A saw at the bands a voice asks for holds nothing at or above half the
// render rate, at every rate (a fade band taken from 44.1 kHz would reach
// past the Nyquist frequency below 36 kHz).
TEST_F(ShapeCacheTest, PitchTablesHoldNothingAtOrAboveHalfTheRate) {
  const double rates[] = {22050, 32000, 44100, 48000, 96000, 352800};
  for (double rate : rates) {
    const bool high = rate > 100000;
    for (bool ringing : {false, true}) {
      TTavmirShape* shape = Hold(OneHarmonic(256), Quality(high, ringing));
      for (double f0 : {110.37, 1000.37, 5000.37}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << f0 << " Hz, ringing " << ringing);
        int32_t first = 0, last = 0, size = 0;
        ShapeFadeLimits(rate, f0, ringing, first, last);
        float* table = nullptr;
        TShapeTableRec* rec = GetShapeTable(shape, first, last, size, table, *work_);
        ASSERT_NE(rec, nullptr);
        const auto bins = Bins(table, size);
        const double h1 = std::abs(bins[1]);
        const double edge = std::min<double>(rec->LastFade, rate / (2 * f0));
        double worst = 0.0;
        for (int32_t k = 1; k <= size / 2; ++k)
          if (k > edge) worst = std::max(worst, std::abs(bins[k]));
        EXPECT_LT(worst, 1e-6 * h1);
        // Below the fade the harmonics keep their level.
        if (!ringing) {
          EXPECT_NEAR(std::abs(bins[first - 1]), std::abs(StoredHarmonic(*shape, first - 1)), 1e-6 * h1);
        }
        ReleaseShapeTable(shape, rec);
      }
    }
  }
}

// After warm-up a pitch-table request allocates nothing: a lookup, a new
// band built into a pool block, the releases, and the base table.
TEST_F(ShapeCacheTest, TableRequestsAfterWarmUpAllocateNothing) {
  REQUIRE_ALLOC_COUNTER();
  TTavmirShape* small = Hold(OneHarmonic(256), Quality(false, true));
  TTavmirShape* big = Hold(OneHarmonic(256), Quality(true));
  AddShapeTableBlocks(ShapeSmallOrder, 3);
  AddShapeTableBlocks(ShapeBigOrder, 2);
  int32_t size = 0;
  float* table = nullptr;
  // Warm-up: one build on each FFT.
  ReleaseShapeTable(small, GetShapeTable(small, 10, 12, size, table, *work_));
  ReleaseShapeTable(big, GetShapeTable(big, 10, 12, size, table, *work_));

  TShapeTableRec *a, *b, *c, *d, *e;
  int64_t count;
  {
    AllocCountScope scope;
    a = GetShapeTable(small, 100, 120, size, table, *work_);
    b = GetShapeTable(small, 100, 120, size, table, *work_);
    c = GetShapeTable(small, 30, 35, size, table, *work_);
    d = GetShapeTable(big, 500, 600, size, table, *work_);
    e = GetShapeTable(big, ShapeBaseTableFade, ShapeBaseTableFade, size, table, *work_);
    ReleaseShapeTable(small, a);
    ReleaseShapeTable(small, b);
    ReleaseShapeTable(small, c);
    ReleaseShapeTable(big, d);
    count = scope.Count();
  }
  EXPECT_EQ(count, 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(RemoveShapeTableBlocks(ShapeSmallOrder, 3), 3);
  EXPECT_EQ(RemoveShapeTableBlocks(ShapeBigOrder, 2), 2);
}

TEST_F(ShapeCacheTest, BlockPool) {
  // A dry pool gives a heap block, which joins the pool when released.
  EXPECT_EQ(FreeShapeTableBlockCount(ShapeSmallOrder), 0);
  TTavmirShape* shape = Hold(OneHarmonic(256));
  int32_t size = 0;
  float* table = nullptr;
  TShapeTableRec* rec = GetShapeTable(shape, 40, 50, size, table, *work_);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Order, ShapeSmallOrder);
  ReleaseShapeTable(shape, rec);
  EXPECT_EQ(FreeShapeTableBlockCount(ShapeSmallOrder), 1);

  AddShapeTableBlocks(ShapeBigOrder, 2);
  AddShapeTableBlocks(13, 2);  // no such blocks
  EXPECT_EQ(FreeShapeTableBlockCount(ShapeBigOrder), 2);
  EXPECT_EQ(TakeShapeTableBlock(13), nullptr);
  TShapeTableRec* block = TakeShapeTableBlock(ShapeBigOrder);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Order, ShapeBigOrder);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block->Samples) % 64, 0u);
  block->Samples[16384] = 1.0f;  // Size + 1 values
  EXPECT_EQ(FreeShapeTableBlockCount(ShapeBigOrder), 1);
  GiveShapeTableBlock(block);
  EXPECT_EQ(RemoveShapeTableBlocks(ShapeBigOrder, 5), 2);
  EXPECT_EQ(RemoveShapeTableBlocks(ShapeBigOrder, 1), 0);
  // The last closing of the unit frees what is left (the small block).
}

// ---------------------------------------------------------------------------
// Faults of the users

TEST_F(ShapeCacheTest, ShapeDestroyedWithTablesLeftSaysSoAndFreesThem) {
  TTavmirShape* shape = FindOrCreateShape(OneHarmonic(256), {});
  int32_t size = 0;
  float* table = nullptr;
  GetShapeTable(shape, 40, 50, size, table, *work_);
  GetShapeTable(shape, 60, 70, size, table, *work_);
  const int32_t before = FreeShapeTableBlockCount(ShapeSmallOrder);
  EXPECT_TRUE(ReleaseShape(shape));
  ASSERT_EQ(sink_.Messages.size(), 1u);
  EXPECT_EQ(sink_.Messages[0].Caption, "Debug");
  EXPECT_EQ(sink_.Messages[0].Text, BugMessage);
  EXPECT_EQ(sink_.Messages[0].Flags, MsgIconInformation);
  EXPECT_EQ(FreeShapeTableBlockCount(ShapeSmallOrder), before + 2);
  sink_.Messages.clear();
}

TEST_F(ShapeCacheTest, ClosingWithShapesLeftOrTooOftenSaysSo) {
  // Another instance opens and closes: nothing is said, nothing goes.
  InitShapeModule();
  EXPECT_EQ(ShapeModuleUsers, 2);
  DoneShapeModule();
  EXPECT_TRUE(sink_.Messages.empty());
  ASSERT_TRUE(ShapeList && ShapeFFTBig);

  // The last closing with a shape still listed.
  TTavmirShape* left = FindOrCreateShape(OneHarmonic(256), {});
  DoneShapeModule();
  ASSERT_EQ(sink_.Messages.size(), 1u);
  EXPECT_EQ(sink_.Messages[0].Text, BugMessage);
  EXPECT_EQ(ShapeList, nullptr);
  EXPECT_EQ(ShapeFFTBig, nullptr);
  EXPECT_EQ(ShapeBigSize, 0);
  EXPECT_EQ(FindOrCreateShape(OneHarmonic(256), {}), nullptr);  // the unit is closed
  delete left;  // listed shapes are not freed

  // Closed once more than opened.
  DoneShapeModule();
  EXPECT_EQ(sink_.Messages.size(), 2u);
  sink_.Messages.clear();
  InitShapeModule();
  InitShapeModule();  // back to one user for the fixture
  EXPECT_EQ(ShapeModuleUsers, 1);
  EXPECT_EQ(ShapeBigSize, 16384);
  EXPECT_EQ(ShapeSmallSize, 4096);
}

}  // namespace
