/*
 * Checks the filter kernels against independent references: closed-form analog responses, plain
 * double-precision loops that repeat a recurrence sample by sample, and the one-channel kernels. A
 * biquad test fills a coefficient record through SetupBiquad and hands it, with a state array, to
 * a kernel block by block; the state-variable, two-pole and ladder tests write the same record's
 * fields directly with other meanings. Filter memory lives in the state array the caller passes,
 * so runs that should start from rest need it zeroed first. The kernel selection is global and is
 * chosen again before each test.
 */
#include "dsp/DSP_FiltersEx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "AllocCounter.h"
#include "CpuFeatures.h"

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

class FiltersTest : public ::testing::Test {
 protected:
  // The dispatch pointers such as BiquadMono are shared by all tests, and the selection test
  // leaves them set for an invented CPU record. Choosing again here keeps the result of one test
  // independent of which test ran before it.
  void SetUp() override { InitFilterKernels(CpuFeatures()); }
};

// The five inputs must be in place before SetupBiquad, which reads them and may also lower Freq.
// Several callers pass the returned record's State straight to a kernel, so they count on a fresh
// record starting with silent memory.
TBiquadCoefs Design(int32_t kind, float freq, float res, float gainDB, const TAudioRenderer& r) {
  TBiquadCoefs c;
  c.Kind = kind;
  c.Freq = freq;
  c.Res = res;
  c.GainDB = gainDB;
  SetupBiquad(c, r);
  return c;
}

struct RendererAt : TAudioRenderer {
  explicit RendererAt(int32_t rate) { SetSampleRate(rate); }
};

// The digital response at w radians per sample.
Complex DigitalResponse(const TBiquadCoefs& c, double w) {
  // z1 is a delay of one sample on the unit circle. The denominator starts with 1, so the
  // coefficients are taken as already normalized, with A1 and A2 on the side that a difference
  // equation would subtract.
  const Complex z1 = std::polar(1.0, -w);
  const Complex z2 = z1 * z1;
  return (c.B0 + c.B1 * z1 + c.B2 * z2) / (1.0 + c.A1 * z1 + c.A2 * z2);
}

// The analog prototypes of the eight kinds at s = j*Omega (Omega = 1 is the
// design frequency). For the shelves Q is the slope's equivalent
// 1 / sqrt((A + 1/A)(1/S - 1) + 2).
Complex AnalogResponse(int kind, double A, double Q, double omega) {
  // At omega = 1, s2 + 1 vanishes and den is just s / Q. Kind 1 therefore has magnitude Q there,
  // kind 2 exactly 1, kind 3 exactly 0 and kind 7 A squared, which are the levels the kernel test
  // expects at 1000 Hz.
  const Complex s(0.0, omega);
  const Complex s2 = s * s;
  const Complex den = s2 + s / Q + 1.0;
  const double rootA = std::sqrt(A);
  switch (kind) {
    case 1:
      return 1.0 / den;
    case 2:
      return (s / Q) / den;
    case 3:
      return (s2 + 1.0) / den;
    case 4:
      return s2 / den;
    case 5:
      return (s2 - s / Q + 1.0) / den;
    case 6:
      return A * (s2 + rootA / Q * s + A) / (A * s2 + rootA / Q * s + 1.0);
    case 7:
      return (s2 + s * (A / Q) + 1.0) / (s2 + s / (A * Q) + 1.0);
    case 8:
      return A * (A * s2 + rootA / Q * s + 1.0) / (s2 + rootA / Q * s + A);
    default:
      return 0.0;
  }
}

// Runs a sine of amplitude 0.5 through the mono kernel: one second to
// settle, then the level over one second (a whole number of periods for
// every frequency used here), in dB relative to the input.
double MeasuredLevelDB(TBiquadCoefs c, double freq, int32_t rate) {
  // The record is a private copy, so clearing and advancing its state leaves the caller's design
  // untouched. The state then carries over from block to block.
  std::memset(c.State, 0, sizeof c.State);
  const int n = rate;
  const double w = 2.0 * kPi * freq / rate;
  std::vector<float> buf(64);
  double a = 0.0, b = 0.0;
  // The end need not be a multiple of 64. At 44100 Hz the range is 88200 samples, so 1379 blocks
  // run and the last one goes past the end.
  for (int64_t start = 0; start < 2 * n; start += 64) {
    for (int i = 0; i < 64; ++i) buf[i] = static_cast<float>(0.5 * std::sin(w * (start + i)));
    BiquadMono(c, c.State, buf.data(), 64, buf.data());
    for (int i = 0; i < 64; ++i) {
      const int64_t k = start + i;
      // Exactly n samples must enter the sums. Extra ones from the last block would break the
      // whole number of periods and let the sine and cosine parts leak into each other.
      if (k < n || k >= 2 * n) continue;
      a += buf[i] * std::sin(w * k);
      b += buf[i] * std::cos(w * k);
    }
  }
  // Correlating with both sine and cosine makes the result independent of the filter's phase
  // shift. Over whole periods each sum is n / 2 times its component, hence the factor 2 / n.
  const double amp = 2.0 * std::hypot(a, b) / n;
  return 20.0 * std::log10(amp / 0.5);
}

// A fixed seed gives the same block on each run. The standard fixes the generator's sequence but
// not the distribution's mapping, so the samples may differ between standard libraries and no test
// should rely on particular values. A scale of 0 yields silence.
std::vector<float> RandomBlock(size_t n, uint32_t seed, float scale = 1.0f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-scale, scale);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

// The comparison is exact on purpose: a denormal counts as not zero, while negative zero passes.
bool AllZero(const double* s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] != 0.0) return false;
  return true;
}

bool AllZero(const float* s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] != 0.0f) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Design

TEST_F(FiltersTest, DesignsMatchTheirAnalogPrototypes) {
  const float resValues[] = {0.0f, 0.25f, 0.7f, 1.0f};
  const float gains[] = {-18.0f, -6.0f, 0.0f, 6.0f, 12.0f, 18.0f};
  for (int32_t rate : {44100, 48000, 96000}) {
    const RendererAt r(rate);
    const double w0 = 2.0 * kPi * 1000.0 / rate;
    for (int kind = 1; kind <= 8; ++kind) {
      for (float res : resValues) {
        for (float gain : gains) {
          if (kind <= 5 && gain != 0.0f) continue;  // no gain to vary
          const TBiquadCoefs c = Design(kind, 1000.0f, res, gain, r);
          // Dividing by 40 rather than 20 makes A the square root of the linear gain. For 12 dB, A
          // is about 1.995 and the peak of kind 7, A squared, is about 3.98.
          const double A = std::pow(10.0, gain / 40.0);
          double Q;
          if (kind <= 5) {
            // Resonance 0 to 1 maps linearly to Q from 0.1 to 19.
            Q = 18.9 * res + 0.1;
          } else if (kind == 7) {
            // This map is exponential: resonance 0 gives Q = 0.1, 0.5 gives about 3.16 and 1 gives
            // 100.
            Q = 0.0999 * (std::pow(1001.0, res) - 1.0) + 0.1;
          } else {
            // The slope S runs from 0.1 to 2. At S = 2 the root's argument is 2 - (A + 1/A) / 2,
            // so the formula needs A + 1/A below 4. The largest gain here, 18 dB, has A of about
            // 2.82 and a sum of about 3.17, which leaves 0.41 under the root.
            const double S = 1.9 * res + 0.1;
            Q = 1.0 / std::sqrt((A + 1.0 / A) * (1.0 / S - 1.0) + 2.0);
          }
          for (double ratio : {0.5, 1.0, 2.0}) {
            const double w = w0 * ratio;
            // The bilinear transform bends the frequency axis, so the analog prototype has to be
            // read at the warped frequency. At 44100 Hz an octave above 1000 Hz lands at omega of
            // about 2.01, not 2, and the 1e-9 tolerance would reject the unwarped value. At ratio
            // 1 omega is 1.
            const double omega = std::tan(w / 2.0) / std::tan(w0 / 2.0);
            // Only magnitudes are compared, so a phase or sign error common to the whole response
            // would not show here.
            EXPECT_NEAR(std::abs(DigitalResponse(c, w)),
                        std::abs(AnalogResponse(kind, A, Q, omega)), 1e-9)
                << "rate " << rate << " kind " << kind << " res " << res << " gain " << gain
                << " at " << ratio << " f0";
          }
        }
      }
    }
  }
}

TEST_F(FiltersTest, KernelLevelsAtTheDesignFrequency) {
  const int32_t rate = 44100;
  const RendererAt r(rate);
  // Inverts Q = 18.9 * res + 0.1 for Q = 0.7071, giving a resonance of about 0.0321. Kind 1 then
  // sits at -3.01 dB at its design frequency.
  const float butterworthRes = static_cast<float>((0.7071 - 0.1) / 18.9);
  struct Case {
    int32_t kind;
    float res, gain;
    double freq, expectDB, tolDB;
  };
  // Kind 5 has to be flat wherever it is measured, so it is probed from 100 to 15000 Hz. The
  // shelves are probed at 20 and 20000 Hz, far enough from 1000 Hz to have nearly reached their
  // end levels, and so get a wider tolerance.
  const Case cases[] = {
      {1, butterworthRes, 0, 1000, 20.0 * std::log10(0.7071), 0.05},  // -3.01 dB
      {2, 0.3f, 0, 1000, 0.0, 0.05},
      {7, 0.5f, 12, 1000, 12.0, 0.05},
      {5, 0.3f, 0, 100, 0.0, 0.01},
      {5, 0.3f, 0, 1000, 0.0, 0.01},
      {5, 0.3f, 0, 5000, 0.0, 0.01},
      {5, 0.3f, 0, 15000, 0.0, 0.01},
      {6, 0.5f, 6, 20, 6.0, 0.1},  // S = 1.05
      {6, 0.5f, 6, 20000, 0.0, 0.1},
      {8, 0.5f, 6, 20, 0.0, 0.1},
      {8, 0.5f, 6, 20000, 6.0, 0.1},
  };
  for (const Case& k : cases) {
    const TBiquadCoefs c = Design(k.kind, 1000.0f, k.res, k.gain, r);
    EXPECT_NEAR(MeasuredLevelDB(c, k.freq, rate), k.expectDB, k.tolDB)
        << "kind " << k.kind << " at " << k.freq << " Hz";
  }
  // The ideal level at the notch is minus infinity in dB, so only an upper bound can be tested.
  EXPECT_LT(MeasuredLevelDB(Design(3, 1000.0f, 0.3f, 0, r), 1000.0, rate), -60.0);
}

TEST_F(FiltersTest, OtherKindsOnlyClampTheFrequency) {
  const RendererAt r(44100);
  for (int32_t kind : {0, 9, -1, 100}) {
    TBiquadCoefs c;
    c.Kind = kind;
    c.Freq = 0.6f * 44100.0f;
    c.Res = 0.5f;
    c.GainDB = 6.0f;
    // Five distinct values with mixed signs, so that a coefficient overwritten, swapped or reset
    // by SetupBiquad would be noticed.
    c.B0 = 1.5;
    c.B1 = -2.5;
    c.B2 = 3.5;
    c.A1 = -4.5;
    c.A2 = 5.5;
    SetupBiquad(c, r);
    EXPECT_EQ(c.Freq, r.MaxFreq) << kind;
    EXPECT_EQ(c.B0, 1.5);
    EXPECT_EQ(c.B1, -2.5);
    EXPECT_EQ(c.B2, 3.5);
    EXPECT_EQ(c.A1, -4.5);
    EXPECT_EQ(c.A2, 5.5);
  }
  // The stored maximum is 0.4999 of the rate, for designing kinds as well.
  const TBiquadCoefs lp = Design(1, 0.6f * 48000.0f, 0.0f, 0.0f, RendererAt(48000));
  // 0.6 of the rate lies above half the rate, where the design formulas make no sense, so the
  // clamp must come before the coefficients are computed. The finite check on the next line covers
  // this order.
  EXPECT_FLOAT_EQ(lp.Freq, 0.4999f * 48000.0f);
  EXPECT_TRUE(std::isfinite(lp.B0) && std::isfinite(lp.A1) && std::isfinite(lp.A2));
  // Below the maximum the frequency is kept as it is.
  EXPECT_EQ(Design(1, 22000.0f, 0.0f, 0.0f, RendererAt(44100)).Freq, 22000.0f);
}

TEST_F(FiltersTest, SteepShelvesAtLargeGainsStayFinite) {
  // At +-30 dB with the steepest slope the root's argument is negative.
  const RendererAt r(44100);
  for (int32_t kind : {6, 8}) {
    // At resonance 1 the slope S is 2. For 30 dB, A is about 5.62, so the argument is 5.80 * (0.5
    // - 1) + 2, about -0.90. For -30 dB A becomes its reciprocal and the sum A + 1/A is the same;
    // 60 dB goes much further below zero.
    for (float gain : {30.0f, -30.0f, 60.0f}) {
      TBiquadCoefs c = Design(kind, 1000.0f, 1.0f, gain, r);
      const double coefs[] = {c.B0, c.B1, c.B2, c.A1, c.A2};
      for (double v : coefs) EXPECT_TRUE(std::isfinite(v)) << kind << " " << gain;
      // Finite coefficients can still describe an unstable filter, so noise is run through as
      // well: growing poles would drive the output to infinity.
      std::vector<float> block = RandomBlock(4096, 5);
      BiquadMono(c, c.State, block.data(), 4096, block.data());
      for (float v : block) ASSERT_TRUE(std::isfinite(v)) << kind << " " << gain;
    }
  }
}

TEST_F(FiltersTest, KernelSelectionFollowsTheCpuRecord) {
  // One record is changed step by step, so each stage inherits the flags set before it. The first
  // expectation needs a fresh record to report no features.
  TCpuFeatures cpu;
  InitFilterKernels(cpu);
  EXPECT_EQ(FilterKernelForm(), TFilterKernelForm::Plain);
  EXPECT_EQ(BiquadMono, &BiquadMonoPlain);
  EXPECT_EQ(BiquadStereo, &BiquadStereoPlain);
  cpu.SSE = true;
  cpu.Has3DNow = true;  // no 3DNow! forms: still plain
  InitFilterKernels(cpu);
  EXPECT_EQ(FilterKernelForm(), TFilterKernelForm::Plain);
  cpu.SSE2 = true;
  InitFilterKernels(cpu);
  EXPECT_EQ(FilterKernelForm(), TFilterKernelForm::SSE2);
  EXPECT_EQ(BiquadMono, &BiquadMonoSSE2);
  EXPECT_EQ(BiquadStereo, &BiquadStereoSSE2);
  EXPECT_EQ(BiquadLanes, &BiquadLanesSSE2);
  cpu.AVX = true;
  InitFilterKernels(cpu);
  EXPECT_EQ(BiquadLanes, &BiquadLanesAVX);
  // AVX is still set at this point, so the choice of the lanes kernel has to test SSE2 as well and
  // not AVX alone.
  cpu.SSE2 = false;  // never AVX without SSE2
  InitFilterKernels(cpu);
  EXPECT_EQ(BiquadLanes, &BiquadLanesPlain);
}

// ---------------------------------------------------------------------------
// Biquad kernels

int64_t UlpDistance(float a, float b) {
  // memcpy reads the bits without breaking the aliasing rules. Adjacent floats have adjacent
  // patterns, so the difference counts representable steps. Both zeros map to 0, and the smallest
  // positive and negative denormals map to 1 and -1, a distance of 2. The result is 64 bits wide
  // because values of opposite sign can lie further apart than 32 bits hold.
  int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  // Map the sign-magnitude patterns onto one ordered integer line.
  const int64_t la = ia < 0 ? -static_cast<int64_t>(ia & 0x7FFFFFFF) : ia;
  const int64_t lb = ib < 0 ? -static_cast<int64_t>(ib & 0x7FFFFFFF) : ib;
  return la > lb ? la - lb : lb - la;
}

// Runs a kernel over Src in blocks of varying length, in place or into a
// second buffer.
std::vector<float> RunBlocks(TBiquadProc proc, TBiquadCoefs c, const std::vector<float>& src,
                             int channels, bool inPlace) {
  std::memset(c.State, 0, sizeof c.State);
  std::vector<float> work = src;
  std::vector<float> out(src.size());
  const int frames = static_cast<int>(src.size()) / channels;
  // The fixed seed gives each kernel the same block boundaries, so outputs can be compared
  // position by position. Lengths run from 1 to 67 and are cut to the frames left, which exercises
  // odd tails and the hand-over of state between calls.
  std::mt19937 gen(77);
  for (int pos = 0; pos < frames;) {
    const int n = std::min<int>(1 + static_cast<int>(gen() % 67), frames - pos);
    // pos counts frames, while the buffers hold interleaved samples, hence the multiplication by
    // channels.
    float* s = work.data() + pos * channels;
    proc(c, c.State, s, n, inPlace ? s : out.data() + pos * channels);
    pos += n;
  }
  return inPlace ? work : out;
}

TEST_F(FiltersTest, PlainAndSSE2FormsAgree) {
  const RendererAt r(44100);
  const TBiquadCoefs designs[] = {Design(1, 1000.0f, 0.7f, 0, r), Design(7, 3000.0f, 0.8f, 12, r),
                                  Design(6, 200.0f, 0.5f, -9, r), Design(5, 50.0f, 1.0f, 0, r)};
  const int frames = 10000;
  const std::vector<float> mono = RandomBlock(frames, 1);
  const std::vector<float> stereo = RandomBlock(2 * frames, 2);
  std::vector<float> left(frames), right(frames);
  for (int i = 0; i < frames; ++i) {
    left[i] = stereo[2 * i];
    right[i] = stereo[2 * i + 1];
  }
  for (const TBiquadCoefs& c : designs) {
    for (bool inPlace : {false, true}) {
      const auto plainM = RunBlocks(BiquadMonoPlain, c, mono, 1, inPlace);
      const auto sseM = RunBlocks(BiquadMonoSSE2, c, mono, 1, inPlace);
      const auto plainS = RunBlocks(BiquadStereoPlain, c, stereo, 2, inPlace);
      const auto sseS = RunBlocks(BiquadStereoSSE2, c, stereo, 2, inPlace);
      const auto plainL = RunBlocks(BiquadMonoPlain, c, left, 1, inPlace);
      const auto plainR = RunBlocks(BiquadMonoPlain, c, right, 1, inPlace);
      for (int i = 0; i < frames; ++i) {
        // One unit in the last place is allowed between the mono forms. The stereo forms get no
        // such room in effect, because below both are held equal to the plain mono result of each
        // channel.
        ASSERT_LE(UlpDistance(plainM[i], sseM[i]), 1) << "mono frame " << i;
        ASSERT_LE(UlpDistance(plainS[2 * i], sseS[2 * i]), 1) << "left frame " << i;
        ASSERT_LE(UlpDistance(plainS[2 * i + 1], sseS[2 * i + 1]), 1) << "right frame " << i;
        // Each stereo channel is the mono filter of that channel.
        ASSERT_EQ(plainS[2 * i], plainL[i]) << i;
        ASSERT_EQ(plainS[2 * i + 1], plainR[i]) << i;
        ASSERT_EQ(sseS[2 * i], plainL[i]) << i;
        ASSERT_EQ(sseS[2 * i + 1], plainR[i]) << i;
      }
    }
  }
}

// Channels side by side (each form, 1..11 lanes in groups of four, nil
// filters on the lanes past the last and on one inside, blocks of several
// lengths, a different design on every lane) give every channel the output
// bits and the eight state Doubles of the one-channel kernel, block after
// block: loud input, then states near the flush threshold with input below
// it, then silence; stray tiny values in the unused state slots are flushed
// as that kernel flushes them.
TEST_F(FiltersTest, LanesGiveEachChannelsBitsAndState) {
  const RendererAt r(44100);
  std::vector<TBiquadLanesProc> forms = {BiquadLanesPlain, BiquadLanesSSE2};
  // The AVX form may only be called on a processor that has it; elsewhere its instructions would
  // fault. It is therefore added to the list only after asking the CPU record.
  if (CpuFeatures().AVX) forms.push_back(BiquadLanesAVX);
  const int32_t lengths[] = {1, 3, 4, 5, 96, 7, 192, 64, 2, 33};
  constexpr int32_t MaxLanes = 12;
  for (size_t form = 0; form < forms.size(); ++form) {
    for (const int32_t lanes : {1, 2, 3, 4, 5, 7, 8, 11}) {
      SCOPED_TRACE(testing::Message() << "form " << form << " lanes " << lanes);
      // Lanes are handled in groups of four, rounded up: 5 lanes need 2 groups, and 11 need 3,
      // which fills all 12 array places.
      const int32_t groups = (lanes + 3) / 4;
      // A lane is idle when it lies past the last one, or when it is lane 5 of 11, a gap in the
      // middle of a group. Idle lanes keep a null filter pointer.
      auto used = [lanes](int32_t l) { return l < lanes && !(lanes == 11 && l == 5); };
      TBiquadCoefs one[MaxLanes], side[MaxLanes];
      TBiquadCoefs* filters[MaxLanes] = {};
      for (int32_t l = 0; l < lanes; ++l) {
        // The highest lane, 10, gets 19100 Hz, resonance 0 and 18 dB, which is still below the
        // frequency clamp.
        one[l] = Design(1 + l % 8, 100.0f + 1900.0f * l, 0.1f * (l % 10), 3.0f * l - 12.0f, r);
        // The stray value goes into slot 1, 3, 5 or 7 by lane, and before the copy below, so that
        // the reference and the lane under test start from identical states.
        one[l].State[1 + 2 * (l % 4)] = 1e-31;  // an unused slot
        side[l] = one[l];
        if (used(l)) filters[l] = &side[l];
      }
      uint32_t seed = 20;
      for (int32_t round = 0; round < 3; ++round) {
        // The even slots are the ones the one-channel kernel uses. Lane 0 gets -6e-8, -2e-8, 2e-8
        // and 6e-8, and higher lanes get multiples of these, written alike to both records so the
        // comparison stays valid.
        if (round == 1) {
          for (int32_t l = 0; l < lanes; ++l)
            for (int32_t i = 0; i < 8; i += 2) one[l].State[i] = side[l].State[i] = (i - 3) * (l + 1) * 2e-8;
        }
        for (const int32_t n : lengths) {
          const float scale = round == 0 ? 1.0f : round == 1 ? 1e-9f : 0.0f;
          std::vector<float> expect[MaxLanes], got[MaxLanes];
          float* blocks[MaxLanes];
          // Idle lanes also get a real buffer, because the kernel receives a block pointer for all
          // four lanes of a group. Their seeds are consumed too.
          for (int32_t l = 0; l < 4 * groups; ++l) {
            expect[l] = RandomBlock(static_cast<size_t>(n), seed++, scale);
            got[l] = expect[l];
            blocks[l] = got[l].data();
            // The reference is the SSE2 mono kernel whichever lanes form is tested, so even the
            // plain lanes form must match it bit for bit.
            if (used(l)) BiquadMonoSSE2(one[l], one[l].State, expect[l].data(), n, expect[l].data());
          }
          forms[form](filters, blocks, groups, n);
          for (int32_t l = 0; l < lanes; ++l) {
            if (!used(l)) continue;
            // memcmp is stricter than comparing values: it tells negative zero from zero. The
            // state check after it also covers the odd slots, where the stray values must have
            // been flushed in the same way.
            ASSERT_EQ(std::memcmp(got[l].data(), expect[l].data(), sizeof(float) * n), 0) << "lane " << l << " n " << n;
            ASSERT_EQ(std::memcmp(side[l].State, one[l].State, sizeof one[l].State), 0) << "lane " << l << " n " << n;
          }
        }
      }
    }
  }
}

TEST_F(FiltersTest, BiquadStateIsExactlyZeroAfterLoudInputAndSilence) {
  const RendererAt r(44100);
  const std::vector<float> loud = RandomBlock(22050, 9, 1000.0f);
  for (TBiquadProc proc : {BiquadMonoPlain, BiquadMonoSSE2, BiquadStereoPlain, BiquadStereoSSE2}) {
    const int channels = (proc == BiquadStereoPlain || proc == BiquadStereoSSE2) ? 2 : 1;
    for (int kind = 1; kind <= 8; ++kind) {
      TBiquadCoefs c = Design(kind, 1000.0f, 0.5f, 12.0f, r);
      // Trims the input to whole frames, so a stereo kernel never reads half a frame.
      std::vector<float> buf(loud.begin(), loud.begin() + (loud.size() / channels) * channels);
      const int frames = static_cast<int>(buf.size()) / channels;
      proc(c, c.State, buf.data(), frames, buf.data());
      const std::vector<float> zeros(64 * channels, 0.0f);
      std::vector<float> out(64 * channels);
      // About two seconds of silence, 1378 blocks of 64 frames. A recursive filter left alone
      // decays through ever smaller values, and denormals can be very slow to compute, so the
      // kernels must set tiny states to exactly zero.
      for (int i = 0; i < 2 * 44100 / 64; ++i) proc(c, c.State, zeros.data(), 64, out.data());
      EXPECT_TRUE(AllZero(c.State, 8)) << "kind " << kind << " channels " << channels;
    }
  }
}

// ---------------------------------------------------------------------------
// State-variable filter

struct SVFOutputs {
  // The SVF functions take their outputs as an array of three pointers in this order: low, band,
  // high.
  std::vector<float> low, band, high;
  explicit SVFOutputs(size_t n) : low(n), band(n), high(n) {}
};

TEST_F(FiltersTest, SVFBandPeaksAtItsFrequency) {
  const int n = 1 << 16;
  const std::vector<float> noise = RandomBlock(n, 3);
  TBiquadCoefs c;
  // Here Freq holds the loop coefficient and not a frequency in Hz: 1000 Hz at 44100 becomes about
  // 0.1424. Res is the damping factor q, so a smaller value means a sharper resonance.
  c.Freq = static_cast<float>(2.0 * std::sin(kPi * 1000.0 / 44100.0));
  c.Res = 0.5f;
  SVFOutputs out(n);
  for (int pos = 0; pos < n; pos += 256) {
    float* outs[3] = {out.low.data() + pos, out.band.data() + pos, out.high.data() + pos};
    SVFBlock(c, c.State, noise.data() + pos, outs, 256);
  }
  // Averaged cross spectrum over Hann-windowed segments: the band output's
  // transfer function, on a 2 Hz grid around the expected peak.
  const int seg = 4096;
  double bestF = 0.0, bestMag = 0.0;
  for (double f = 800.0; f <= 1200.0; f += 2.0) {
    const double w = 2.0 * kPi * f / 44100.0;
    Complex sxy = 0.0;
    double sxx = 0.0;
    // The first segment is skipped to leave out the start-up transient. Segments overlap by half,
    // which gives 29 of them to average.
    for (int start = seg; start + seg <= n; start += seg / 2) {
      Complex X = 0.0, Y = 0.0;
      for (int i = 0; i < seg; ++i) {
        const double win = 0.5 - 0.5 * std::cos(2.0 * kPi * i / seg);
        // The phase is counted from the start of the segment. The offset this leaves is the same
        // for X and Y and cancels in the product with the conjugate.
        const Complex e = std::polar(win, -w * i);
        X += static_cast<double>(noise[start + i]) * e;
        Y += static_cast<double>(out.band[start + i]) * e;
      }
      // For each segment Y is roughly H times X, so Y * conj(X) is H times the input power.
      // Summing before dividing weights segments by that power, which keeps one with little energy
      // near f from spoiling the estimate.
      sxy += Y * std::conj(X);
      sxx += std::norm(X);
    }
    const double mag = std::abs(sxy) / sxx;
    if (mag > bestMag) {
      bestMag = mag;
      bestF = f;
    }
  }
  EXPECT_NEAR(bestF, 1000.0, 20.0);
}

TEST_F(FiltersTest, SVFPassesDCOnlyThroughTheLowOutput) {
  TBiquadCoefs c;
  c.Freq = static_cast<float>(2.0 * std::sin(kPi * 1000.0 / 44100.0));
  c.Res = 0.5f;
  const int n = 4410;
  std::vector<float> ones(n, 1.0f);
  SVFOutputs out(n);
  float* outs[3] = {out.low.data(), out.band.data(), out.high.data()};
  // When the loop is at rest, low can only be constant if band is 0, and band only if high is 0.
  // That leaves low equal to the input, and 4410 samples are enough to get there within 1e-6.
  SVFBlock(c, c.State, ones.data(), outs, n);
  EXPECT_NEAR(out.low.back(), 1.0f, 1e-6);
  EXPECT_NEAR(out.high.back(), 0.0f, 1e-6);
  EXPECT_NEAR(out.band.back(), 0.0f, 1e-6);
}

TEST_F(FiltersTest, SVFRampMatchesPerSampleSteps) {
  const int n = 500;
  const std::vector<float> x = RandomBlock(n, 4);
  TBiquadCoefs c;
  c.Freq = 0.1f;
  c.Res = 0.9f;

  // Zero steps: the same bits as the plain block.
  {
    // Both copies must start from the same state, since outputs and final states are compared
    // exactly.
    TBiquadCoefs a = c, b = c;
    SVFOutputs oa(n), ob(n);
    float* pa[3] = {oa.low.data(), oa.band.data(), oa.high.data()};
    float* pb[3] = {ob.low.data(), ob.band.data(), ob.high.data()};
    SVFBlock(a, a.State, x.data(), pa, n);
    SVFBlockRamp(b, b.State, x.data(), pb, n, 0.0f, 0.0f);
    EXPECT_EQ(oa.low, ob.low);
    EXPECT_EQ(oa.band, ob.band);
    EXPECT_EQ(oa.high, ob.high);
    EXPECT_EQ(std::memcmp(a.State, b.State, sizeof a.State), 0);
  }

  // With steps: f and q move after each sample and are not written back.
  const float fStep = 0.0004f, qStep = -0.001f;
  // Over the 500 samples f climbs from 0.1 to about 0.3 and q falls from 0.9 to about 0.4, so a
  // ramp that was ignored or applied at the wrong moment would change the output.
  TBiquadCoefs r = c;
  SVFOutputs out(n);
  std::vector<float> src = x;
  // The input buffer doubles as the low output, so the kernel must read each sample before it
  // writes there. The reference below therefore reads x, which is left intact.
  float* outs[3] = {src.data(), out.band.data(), out.high.data()};  // low output in place
  SVFBlockRamp(r, r.State, src.data(), outs, n, fStep, qStep);
  EXPECT_EQ(r.Freq, c.Freq);
  EXPECT_EQ(r.Res, c.Res);
  // The reference runs in double and rounds only when comparing. Equality is exact, so the kernel
  // must keep the same precision and order of operations.
  double low = 0.0, band = 0.0, f = c.Freq, q = c.Res;
  for (int i = 0; i < n; ++i) {
    // low advances with the band value of the previous sample, high then uses the new low, and
    // band moves last. Any other order is a different filter.
    low += f * band;
    const double high = x[i] - q * band - low;
    band += f * high;
    ASSERT_EQ(src[i], static_cast<float>(low)) << i;
    ASSERT_EQ(out.band[i], static_cast<float>(band)) << i;
    ASSERT_EQ(out.high[i], static_cast<float>(high)) << i;
    f += fStep;
    q += qStep;
  }
}

// ---------------------------------------------------------------------------
// Two-pole loops

// c and d of a two-pole low pass near 1 kHz at 44.1 kHz with little resonance.
TBiquadCoefs TwoPole1k() {
  const double w = 2.0 * kPi * 1000.0 / 44100.0;
  const double cw = std::cos(w);
  const double t = cw - 1.0;
  TBiquadCoefs c;
  c.Freq = static_cast<float>(2.0 - 2.0 * cw);
  // t is negative for this w, so the root's argument is positive and the whole term reduces to
  // minus the square root of 2 - 2 * cw. The results are c of about 0.0203 and d of about 0.858.
  // At w = 0 the division would fail.
  c.Res = static_cast<float>(1.0 + std::sqrt(2.0) * std::sqrt(-t * t * t) / t);
  return c;
}

TEST_F(FiltersTest, TwoPoleLoopsFollowTheirRecurrence) {
  const int n = 300;
  const std::vector<float> x = RandomBlock(n, 6);
  const TBiquadCoefs c = TwoPole1k();
  const float cStep = 1e-4f, dStep = -2e-4f;
  TBiquadCoefs lp = c, hp = c;
  std::vector<float> lpOut(n), hpOut = x;
  TwoPoleLPBlockRamp(lp, lp.State, x.data(), n, lpOut.data(), cStep, dStep);
  TwoPoleHPBlockRamp(hp, hp.State, hpOut.data(), n, hpOut.data(), cStep, dStep);  // in place
  // y is the low-pass output and v its velocity. The high pass runs the same recurrence and emits
  // the input minus y, so one reference serves both loops.
  double y = 0.0, v = 0.0, cc = c.Freq, d = c.Res;
  for (int i = 0; i < n; ++i) {
    v += (x[i] - y) * cc;
    y += v;
    ASSERT_EQ(lpOut[i], static_cast<float>(y)) << i;
    ASSERT_EQ(hpOut[i], static_cast<float>(x[i] - y)) << i;
    // Damping acts after the output is taken, so the v stored at the end of a block is already
    // damped. The check of State[2] below depends on this.
    v *= d;
    cc += cStep;
    d += dStep;
  }
  EXPECT_EQ(lp.State[0], y);
  EXPECT_EQ(lp.State[2], v);
  EXPECT_EQ(hp.State[0], y);
}

TEST_F(FiltersTest, TwoPoleLowPassHasUnityDCGain) {
  TBiquadCoefs c = TwoPole1k();
  std::vector<float> buf(4410, 0.75f);
  // At rest v is 0, which requires y to equal the input; the level is thus kept whatever c and d
  // are.
  TwoPoleLPBlockRamp(c, c.State, buf.data(), 4410, buf.data(), 0.0f, 0.0f);
  EXPECT_NEAR(buf.back(), 0.75f, 1e-6);
}

// ---------------------------------------------------------------------------
// Ladders

TBiquadCoefs Ladder(double g, double k, double gain, double drive = 0.0) {
  // The ladder loops give the fields other meanings: B0 is the stage coefficient, Res the feedback
  // factor, GainDB a linear output gain despite its name, and B1 the drive inside the clipper. Res
  // and GainDB are narrowed to float here.
  TBiquadCoefs c;
  c.B0 = g;
  c.Res = static_cast<float>(k);
  c.GainDB = static_cast<float>(gain);
  c.B1 = drive;
  return c;
}

TEST_F(FiltersTest, LadderWithUnitCutoffSumsTwoSamples) {
  // With a coefficient of 1 each stage simply takes over its input, so the last stage equals x[i].
  // The output is the gain times the sum of its old and new values, and the old one is 0 for the
  // first sample.
  const TBiquadCoefs c = Ladder(1.0, 0.0, 0.5);
  const int n = 1000;
  const std::vector<float> x = RandomBlock(n, 8);
  std::vector<float> y = x;
  float state[10] = {};
  for (int pos = 0; pos < n; pos += 100) LadderBlock(c, state, y.data() + pos, 100, y.data() + pos);
  for (int i = 1; i < n; ++i)
    ASSERT_EQ(y[i], static_cast<float>(0.5 * (static_cast<double>(x[i - 1]) + x[i]))) << i;
  EXPECT_EQ(y[0], static_cast<float>(0.5 * x[0]));
}

// The ladders sample by sample: feedback from the last two-sample sum; in
// the saturating form each stage moves by the difference of the clipped
// stage before (after its update) and its own clipped value (before).
TEST_F(FiltersTest, LaddersFollowTheirStageRule) {
  // An odd rational curve: clip(1) is 10 / 22, about 0.455, and clip(2) is 32 / 44, about 0.727.
  // It approaches 1 in magnitude for large input without reaching a corner.
  auto clip = [](double v) {
    const double a = std::fabs(v);
    return v * (a * (3.0 + a) + 6.0) / (a * (a * (3.0 + a) + 6.0) + 12.0);
  };
  EXPECT_NEAR((clip(1e-6) - clip(-1e-6)) / 2e-6, 0.5, 1e-9);  // slope 1/2 at 0
  EXPECT_NEAR(clip(1e6), 1.0, 1e-9);

  const int n = 500;
  // Amplitude 3 with a drive of 1.5 pushes the stages well into the curved part of the clipper;
  // quiet input would hardly differ from a linear ladder.
  const std::vector<float> x = RandomBlock(n, 12, 3.0f);
  for (bool sat : {false, true}) {
    const double g = 0.3, k = -1.0, gain = 0.6, drive = sat ? 1.5 : 0.0;
    const TBiquadCoefs c = Ladder(g, k, gain, drive);
    // The state is kept in floats while the loop is compared with a double reference. The 500
    // samples therefore go through in one call, since a split would round the stages at the
    // boundary and break the exact match.
    float state[10] = {};
    std::vector<float> y(n);
    (sat ? LadderBlockSat : LadderBlock)(c, state, x.data(), n, y.data());
    // Both values are read back from the record because they were narrowed to float: 0.6 as a
    // float is not the double 0.6, and the outputs must match exactly.
    const double kk = c.Res, gg = c.GainDB;
    double s[5] = {}, p = 0.0;  // s[1..4]
    for (int i = 0; i < n; ++i) {
      const double u = x[i] + kk * p;
      double s4new;
      if (sat) {
        const double d = drive;
        s[1] += g * (clip(d * u) - clip(d * s[1]));
        s[2] += g * (clip(d * s[1]) - clip(d * s[2]));
        s[3] += g * (clip(d * s[2]) - clip(d * s[3]));
        // The new value is held apart because p needs the fourth stage both before and after its
        // update. Feedback then uses p one sample later.
        s4new = s[4] + g * (clip(d * s[3]) - clip(d * s[4]));
      } else {
        s[1] += g * (u - s[1]);
        s[2] += g * (s[1] - s[2]);
        s[3] += g * (s[2] - s[3]);
        s4new = s[4] + g * (s[3] - s[4]);
      }
      p = s[4] + s4new;
      s[4] = s4new;
      ASSERT_EQ(y[i], static_cast<float>(gg * p)) << "sat " << sat << " sample " << i;
    }
    EXPECT_EQ(state[8], static_cast<float>(p));
    EXPECT_EQ(state[6], static_cast<float>(s[4]));
  }
}

// Level of a sine at freq through a ladder, after settling, in dB.
double LadderLevelDB(TBiquadCoefs c, double freq) {
  const int rate = 44100;
  float state[10] = {};
  const double w = 2.0 * kPi * freq / rate;
  std::vector<float> buf(rate);
  double a = 0.0, b = 0.0;
  // The first pass lets the filter settle and is overwritten by the second, the only one measured.
  // The sine's phase runs on across the two, so no new transient starts.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < rate; ++i) buf[i] = static_cast<float>(std::sin(w * (pass * rate + i)));
    LadderBlock(c, state, buf.data(), rate, buf.data());
  }
  for (int i = 0; i < rate; ++i) {
    a += buf[i] * std::sin(w * (rate + i));
    b += buf[i] * std::cos(w * (rate + i));
  }
  return 20.0 * std::log10(2.0 * std::hypot(a, b) / rate);
}

TEST_F(FiltersTest, LadderIsAFourPoleLowPass) {
  const double g = 1.0 - std::exp(-2.0 * kPi * 200.0 / 44100.0);  // corner near 200 Hz
  const TBiquadCoefs c = Ladder(g, 0.0, 0.5);
  std::vector<float> ones(44100, 1.0f);
  float state[10] = {};
  // Without feedback the fourth stage settles at the input, 1. The sum of two samples is then 2,
  // and the gain of 0.5 brings it back to 1.
  LadderBlock(c, state, ones.data(), 44100, ones.data());
  EXPECT_NEAR(ones.back(), 1.0f, 1e-6);
  // The two frequencies are one octave apart and lie 8 and 16 times above the corner, where four
  // one-pole stages each lose about 6 dB per octave.
  const double slope = LadderLevelDB(c, 3200.0) - LadderLevelDB(c, 1600.0);
  EXPECT_NEAR(slope, -24.0, 2.0);
}

TEST_F(FiltersTest, SaturatingLadderLimitsLoudInput) {
  // A square wave of 100 Hz: the stages saturate, so ten times the input
  // gives almost the same output.
  auto peak = [](float amplitude) {
    const TBiquadCoefs c = Ladder(0.2, -2.0, 0.5, 1.0);
    float state[10] = {};
    std::vector<float> buf(44100);
    // Each half wave lasts 220 samples, so a period is 440 samples, about 100.2 Hz. The blocks of
    // 441 do not line up with it, so sign changes fall at varying places in a block.
    for (int i = 0; i < 44100; ++i) buf[i] = (i / 220) % 2 == 0 ? amplitude : -amplitude;
    for (int pos = 0; pos < 44100; pos += 441)
      LadderBlockSat(c, state, buf.data() + pos, 441, buf.data() + pos);
    float m = 0.0f;
    for (int i = 0; i < 44100; ++i) {
      EXPECT_FALSE(std::isnan(buf[i]));
      // Only the second half counts, after the start-up has died away.
      if (i >= 22050) m = std::max(m, std::fabs(buf[i]));
    }
    return m;
  };
  const float p100 = peak(100.0f);
  const float p1000 = peak(1000.0f);
  EXPECT_GT(p100, 0.0f);
  EXPECT_NEAR(p1000, p100, 0.01 * p100);
}

TEST_F(FiltersTest, RecursiveStatesAreExactlyZeroAfterLoudInputAndSilence) {
  const std::vector<float> loud = RandomBlock(22050, 10, 1000.0f);
  const int silentBlocks = 2 * 44100 / 64;
  const std::vector<float> zeros(64, 0.0f);
  std::vector<float> out(64);

  {  // state-variable
    TBiquadCoefs c;
    c.Freq = static_cast<float>(2.0 * std::sin(kPi * 1000.0 / 44100.0));
    c.Res = 0.5f;
    std::vector<float> lo(loud.size()), bp(loud.size()), hi(loud.size());
    float* outs[3] = {lo.data(), bp.data(), hi.data()};
    SVFBlock(c, c.State, loud.data(), outs, static_cast<int32_t>(loud.size()));
    // Only the low output gets a buffer of its own size; band and high reuse the long buffers from
    // the loud run, since nothing reads them afterwards.
    float* zouts[3] = {out.data(), bp.data(), hi.data()};
    // The loud part runs through SVFBlock and the silence through SVFBlockRamp with zero steps, so
    // the two must agree on the layout of the state.
    for (int i = 0; i < silentBlocks; ++i) SVFBlockRamp(c, c.State, zeros.data(), zouts, 64, 0, 0);
    EXPECT_TRUE(AllZero(c.State, 8)) << "SVF";
  }
  for (bool high : {false, true}) {  // two-pole loops
    TBiquadCoefs c = TwoPole1k();
    auto run = high ? TwoPoleHPBlockRamp : TwoPoleLPBlockRamp;
    std::vector<float> buf = loud;
    run(c, c.State, buf.data(), static_cast<int32_t>(buf.size()), buf.data(), 0, 0);
    for (int i = 0; i < silentBlocks; ++i) run(c, c.State, zeros.data(), 64, out.data(), 0, 0);
    EXPECT_TRUE(AllZero(c.State, 8)) << "two-pole " << high;
  }
  for (bool sat : {false, true}) {  // ladders near 1 kHz, moderate resonance
    const TBiquadCoefs c = Ladder(0.133, -0.5, 0.75, sat ? 1.0 : 0.0);
    auto run = sat ? LadderBlockSat : LadderBlock;
    float state[10] = {};
    std::vector<float> buf = loud;
    run(c, state, buf.data(), static_cast<int32_t>(buf.size()), buf.data());
    for (int i = 0; i < silentBlocks; ++i) run(c, state, zeros.data(), 64, out.data());
    EXPECT_TRUE(AllZero(state, 10)) << "ladder " << sat;
  }
}

TEST_F(FiltersTest, WarmKernelsDoNotAllocate) {
  REQUIRE_ALLOC_COUNTER();
  const RendererAt r(44100);
  TBiquadCoefs bq = Design(7, 1000.0f, 0.5f, 6.0f, r);
  // The two-pole values also serve the state-variable calls below, as small positive f and q. Here
  // only allocation is tested, not the sound.
  TBiquadCoefs sv = TwoPole1k();
  TBiquadCoefs ld = Ladder(0.133, -0.5, 0.75, 1.0);
  float ladderState[10] = {};
  std::vector<float> a = RandomBlock(256, 11), b(256), c(256), d(256);
  float* outs[3] = {b.data(), c.data(), d.data()};
  // Counting begins here, so the vectors above must already exist. The design call is inside the
  // scope too, because it must not allocate either.
  AllocCountScope scope;
  for (TBiquadProc p : {BiquadMonoPlain, BiquadMonoSSE2}) p(bq, bq.State, a.data(), 256, a.data());
  // 128 stereo frames fill the same 256 floats as the mono calls.
  for (TBiquadProc p : {BiquadStereoPlain, BiquadStereoSSE2})
    p(bq, bq.State, a.data(), 128, a.data());
  SVFBlock(sv, sv.State, a.data(), outs, 256);
  SVFBlockRamp(sv, sv.State, a.data(), outs, 256, 1e-5f, 1e-5f);
  TwoPoleLPBlockRamp(sv, sv.State, a.data(), 256, b.data(), 0, 0);
  TwoPoleHPBlockRamp(sv, sv.State, a.data(), 256, b.data(), 0, 0);
  LadderBlock(ld, ladderState, a.data(), 256, b.data());
  LadderBlockSat(ld, ladderState, a.data(), 256, b.data());
  SetupBiquad(bq, r);
  EXPECT_EQ(scope.Count(), 0);
}

}  // namespace
