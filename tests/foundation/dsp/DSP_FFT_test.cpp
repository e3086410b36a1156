#include "dsp/DSP_FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "AllocCounter.h"
#include "CpuFeatures.h"
#include "dsp/DSP_IPP.h"
#include "dsp/SoundKernels.h"

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int FlagDivFwd = IPP_FFT_DIV_FWD_BY_N;
constexpr int FlagDivInv = IPP_FFT_DIV_INV_BY_N;
constexpr int FlagNoDiv = IPP_FFT_NODIV_BY_ANY;
constexpr int KindBlackmanHarris = 0;
constexpr int KindHann = 2;
constexpr int KindHamming = 3;

class FFTTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IPPLibraryName = std::string(TAVMIR_DIST_DIR) + "/DSP_IPP.so";
    LoadIPPLibrary();
    InitSoundKernels(CpuFeatures());
  }
  void SetUp() override { ASSERT_TRUE(IPPLibraryComplete()) << ResolvedIPPLibraryPath(); }
};

template <typename T>
std::vector<T> RandomBlock(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<T> v(static_cast<size_t>(n));
  for (T& x : v) x = static_cast<T>(dist(gen));
  return v;
}

// A unit sine with a whole number of cycles over N values.
std::vector<float> Sine(int n, double cycles, double amplitude = 1.0) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = static_cast<float>(amplitude * std::sin(2 * Pi * cycles * i / n));
  return v;
}

int ArgMax(const float* v, int from, int to) {
  int best = from;
  for (int i = from; i < to; ++i)
    if (v[i] > v[best]) best = i;
  return best;
}

TEST(FFTOrderOf, Table) {
  const struct {
    int32_t n, order;
  } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3},
               {1024, 10}, {1025, 11}, {INT32_MAX, 31}};
  for (const auto& c : cases) EXPECT_EQ(FFTOrderOf(c.n), c.order) << c.n;
}

// x[n] = 1 + cos(2 pi 3n / N) + (-1)^n packs as R0 = N, R3 = N/2, R(N/2) = N:
// the wrapper picks the right direction and layout for each way of passing
// buffers.
TEST_F(FFTTest, ForwardBufferChoices) {
  constexpr int order = 5, n = 32;
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(1 + std::cos(2 * Pi * 3 * i / n) + (i % 2 ? -1 : 1));
  std::vector<float> expected(n, 0.0f);
  expected[0] = n;
  expected[5] = n / 2;  // R3 sits after R0, R1, I1, R2, I2
  expected[n - 1] = n;
  auto expectSpectrum = [&](const float* s, const char* what) {
    for (int i = 0; i < n; ++i) EXPECT_NEAR(s[i], expected[i], 1e-4 * n) << what << " index " << i;
  };

  TFFT fft;
  ASSERT_TRUE(fft.Init(order, 1, ippAlgHintAccurate, FlagNoDiv));
  EXPECT_EQ(fft.Order(), order);
  EXPECT_EQ(fft.Precision(), 1);
  EXPECT_EQ(fft.Size(), n);

  std::vector<float> a = x, b(n, -7.0f);
  EXPECT_EQ(fft.Forward(a.data(), b.data()), 0);
  EXPECT_EQ(a, x);  // out of place leaves the source alone
  expectSpectrum(b.data(), "A to B");

  EXPECT_EQ(fft.Forward(a.data(), a.data()), 0);
  expectSpectrum(a.data(), "A in place");

  auto* internal = static_cast<float*>(fft.UseBuffer());
  std::copy(x.begin(), x.end(), internal);
  EXPECT_EQ(fft.Forward(nullptr, nullptr), 0);
  expectSpectrum(internal, "internal buffer in place");

  a = x;
  EXPECT_EQ(fft.Forward(a.data(), nullptr), 0);
  EXPECT_EQ(a, x);
  expectSpectrum(internal, "A to internal buffer");
}

// Forward then inverse: flag 2 gives the input back, flag 8 N times it, flag 1
// the input; with and without a work buffer of the object's own.
TEST_F(FFTTest, RoundTrips) {
  for (const uint8_t precision : {uint8_t{1}, uint8_t{2}}) {
    for (const int flag : {FlagDivInv, FlagNoDiv, FlagDivFwd}) {
      for (const bool scratch : {false, true}) {
        for (const int order : {1, 4, 10}) {
          SCOPED_TRACE(::testing::Message() << "precision " << int(precision) << " flag " << flag
                                            << " scratch " << scratch << " order " << order);
          TFFT fft;
          ASSERT_TRUE(fft.Init(order, precision, ippAlgHintFast, flag));
          if (scratch) fft.AllocScratch();
          const int n = 1 << order;
          const double gain = flag == FlagNoDiv ? n : 1.0;
          if (precision == 1) {
            const auto x = RandomBlock<float>(n, 3u + order);
            std::vector<float> spec(n), back(n);
            ASSERT_EQ(fft.Forward(x.data(), spec.data()), 0);
            ASSERT_EQ(fft.Inverse(spec.data(), back.data()), 0);
            for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], gain * x[i], 1e-5 * gain) << i;
            ASSERT_EQ(fft.Inverse(spec.data(), spec.data()), 0);  // in place
            for (int i = 0; i < n; ++i) ASSERT_NEAR(spec[i], gain * x[i], 1e-5 * gain) << i;
          } else {
            const auto x = RandomBlock<double>(n, 5u + order);
            std::vector<double> spec(n), back(n);
            ASSERT_EQ(fft.Forward(x.data(), spec.data()), 0);
            ASSERT_EQ(fft.Inverse(spec.data(), back.data()), 0);
            for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], gain * x[i], 1e-12 * gain) << i;
            ASSERT_EQ(fft.Inverse(spec.data(), spec.data()), 0);
            for (int i = 0; i < n; ++i) ASSERT_NEAR(spec[i], gain * x[i], 1e-12 * gain) << i;
          }
        }
      }
    }
  }
}

// Random blocks against a direct DFT in double, in the packed layout.
TEST_F(FFTTest, MatchesDirectTransform) {
  for (const int order : {1, 2, 6}) {
    const int n = 1 << order;
    const auto x = RandomBlock<double>(n, 11u + order);
    TFFT fft;
    ASSERT_TRUE(fft.Init(order, 2, ippAlgHintAccurate, FlagNoDiv));
    std::vector<double> spec(n);
    ASSERT_EQ(fft.Forward(x.data(), spec.data()), 0);
    for (int k = 0; k <= n / 2; ++k) {
      double re = 0, im = 0;
      for (int j = 0; j < n; ++j) {
        re += x[j] * std::cos(2 * Pi * k * j / n);
        im -= x[j] * std::sin(2 * Pi * k * j / n);
      }
      if (k == 0) {
        EXPECT_NEAR(spec[0], re, 1e-12);
      } else if (k == n / 2) {
        EXPECT_NEAR(spec[n - 1], re, 1e-12);
      } else {
        EXPECT_NEAR(spec[2 * k - 1], re, 1e-12) << order << " bin " << k;
        EXPECT_NEAR(spec[2 * k], im, 1e-12) << order << " bin " << k;
      }
    }
  }
}

TEST_F(FFTTest, InitAnswers) {
  TFFT fft;
  EXPECT_EQ(fft.Precision(), 0);
  EXPECT_FALSE(fft.HasSpec());
  std::vector<float> a(8, 1.0f), b(8, -7.0f);
  EXPECT_NE(fft.Forward(a.data(), b.data()), 0);  // never initialised
  EXPECT_EQ(b, std::vector<float>(8, -7.0f));

  for (const int hint : {ippAlgHintNone, ippAlgHintFast, ippAlgHintAccurate})
    EXPECT_TRUE(fft.Init(3, 1, hint, FlagNoDiv)) << hint;

  // Another precision changes nothing: the FFT set-up still transforms.
  EXPECT_FALSE(fft.Init(5, 3, ippAlgHintFast, FlagNoDiv));
  EXPECT_FALSE(fft.Init(5, 0, ippAlgHintFast, FlagNoDiv));
  EXPECT_TRUE(fft.HasSpec());
  EXPECT_EQ(fft.Order(), 3);
  EXPECT_EQ(fft.Forward(a.data(), b.data()), 0);
  EXPECT_FLOAT_EQ(b[0], 8.0f);

  // Orders the library (or a 32-bit count) cannot take.
  EXPECT_FALSE(fft.Init(-1, 1, ippAlgHintFast, FlagNoDiv));
  EXPECT_FALSE(fft.Init(31, 1, ippAlgHintFast, FlagNoDiv));
  EXPECT_FALSE(fft.HasSpec());
}

// A failed re-Init leaves Order and Precision as they were but no
// FFT set-up: both directions answer non-zero and write nothing.
TEST_F(FFTTest, FailedReinitTransformsNothing) {
  for (const uint8_t precision : {uint8_t{1}, uint8_t{2}}) {
    TFFT fft;
    ASSERT_TRUE(fft.Init(4, precision, ippAlgHintFast, FlagDivInv));
    fft.AllocScratch();
    EXPECT_GT(fft.ScratchBytes(), 0u);
    EXPECT_FALSE(fft.Init(4, precision, ippAlgHintFast, 3));  // no such flag
    EXPECT_EQ(fft.Order(), 4);
    EXPECT_EQ(fft.Precision(), precision);
    EXPECT_FALSE(fft.HasSpec());
    EXPECT_EQ(fft.ScratchBytes(), 0u);

    std::vector<double> src(16, 1.0), dst(16, -7.0);  // room for either precision
    EXPECT_NE(fft.Forward(src.data(), dst.data()), 0);
    EXPECT_NE(fft.Inverse(src.data(), dst.data()), 0);
    EXPECT_NE(fft.Forward(src.data(), src.data()), 0);
    EXPECT_NE(fft.Forward(nullptr, nullptr), 0);
    EXPECT_EQ(dst, std::vector<double>(16, -7.0));
    EXPECT_EQ(src, std::vector<double>(16, 1.0));
    fft.AllocScratch();  // nothing to size it for
    EXPECT_EQ(fft.ScratchBytes(), 0u);
  }
}

// Without a complete library Init answers False and a bank neither calls the
// library nor produces numbers. Runs in a child process, which may unload
// the library freely.
TEST_F(FFTTest, WithoutLibrary) {
  EXPECT_EXIT(
      {
        UnloadIPPLibrary();
        IPPLibraryName = std::string(TAVMIR_DIST_DIR) + "/no_such_folder/DSP_IPP.so";
        TFFT fft;  // tries to load, and fails
        bool ok = !IPPLibraryComplete() && !fft.Init(4, 1, ippAlgHintFast, FlagNoDiv);
        float x[16] = {1.0f};
        ok = ok && fft.Forward(x, x) != 0;
        TFFTBank bank;
        ok = ok && bank.Setup(4, 3, 1, ippAlgHintFast, FlagNoDiv) && bank.Count() == 2;
        bank.SetWindow(16, KindHann, 0);
        float dst[9];
        std::fill(std::begin(dst), std::end(dst), -1.0f);
        ok = ok && !bank.GetSpectrum(x, dst);
        for (float v : dst) ok = ok && v == 0.0f;
        // _exit: the unloaded library's planner memory is unreachable now,
        // which a leak check at exit would report.
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A unit sine at bin 16 with a Hann window of the FFT's length: the bin's
// magnitude is S/2 for the window sum S, so its power is (S/2)^2 * L / S^2 = L/4.
TEST_F(FFTTest, PowerSpectrumOfASine) {
  constexpr int order = 10, n = 1024;
  TFFTBankFFT fft;
  ASSERT_TRUE(fft.Init(order, 1, ippAlgHintFast, FlagNoDiv));
  fft.SetWindow(n, KindHann, 0.0);
  EXPECT_EQ(fft.WindowLength(), n);
  const auto x = Sine(n, 16);
  std::vector<float> power(n / 2 + 2, -1.0f);
  ASSERT_TRUE(fft.PowerSpectrum(x.data(), power.data()));
  EXPECT_EQ(ArgMax(power.data(), 0, n / 2 + 1), 16);
  EXPECT_NEAR(power[16], 256.0f, 2.56f);
  EXPECT_LT(power[40], 1e-6f);
  EXPECT_EQ(power[n / 2 + 1], -1.0f);  // N/2 + 1 values, no more

  // A window shorter than the FFT is zero-padded: same level, same bin.
  fft.SetWindow(n / 2, KindHann, 0.0);
  ASSERT_TRUE(fft.PowerSpectrum(x.data(), power.data()));
  EXPECT_EQ(ArgMax(power.data(), 0, n / 2 + 1), 16);
  EXPECT_NEAR(power[16], 128.0f, 1.28f);
  for (int j = n / 2; j < n; ++j) ASSERT_EQ(fft.InBuf()[j], 0.0f) << j;

  // DC and Nyquist land in the first and last value.
  std::vector<float> dc(n, 0.5f), nyquist(n);
  for (int i = 0; i < n; ++i) nyquist[i] = i % 2 ? -1.0f : 1.0f;
  fft.SetWindow(n, KindHamming, 0.0);
  ASSERT_TRUE(fft.PowerSpectrum(dc.data(), power.data()));
  EXPECT_NEAR(power[0], 0.25f * n, 1e-3f * n);
  ASSERT_TRUE(fft.PowerSpectrum(nyquist.data(), power.data()));
  EXPECT_EQ(ArgMax(power.data(), 0, n / 2 + 1), n / 2);
}

// Windows whose values sum to 0, of no values or of two zeros, give zero
// power instead of a division by zero.
TEST_F(FFTTest, ZeroSumWindowGivesZeroPower) {
  TFFTBankFFT fft;
  ASSERT_TRUE(fft.Init(4, 1, ippAlgHintFast, FlagNoDiv));
  const auto x = Sine(16, 2);
  for (const int length : {0, 2, -3}) {
    fft.SetWindow(length, KindHann, 0.0);
    EXPECT_EQ(fft.WindowNorm(), 0.0) << length;
    std::vector<float> power(9, -1.0f);
    ASSERT_TRUE(fft.PowerSpectrum(x.data(), power.data()));
    EXPECT_EQ(power, std::vector<float>(9, 0.0f)) << length;
  }
  fft.FreeBuffers();
  EXPECT_EQ(fft.WindowLength(), -1);
  EXPECT_FALSE(fft.HasSpec());
  std::vector<float> power(9, -1.0f);
  EXPECT_FALSE(fft.PowerSpectrum(x.data(), power.data()));
  EXPECT_EQ(power, std::vector<float>(9, -1.0f));
}

TEST_F(FFTTest, BankSetupAndSelection) {
  TFFTBank bank;
  ASSERT_TRUE(bank.Setup(10, 8, 1, ippAlgHintFast, FlagNoDiv));
  ASSERT_EQ(bank.Count(), 3);
  EXPECT_EQ(bank.Current(), 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bank.Member(i).Order(), 10 - i);
    EXPECT_EQ(bank.Member(i).BinCount(), (1 << (9 - i)) + 1);
    EXPECT_EQ(bank.Member(i).WindowLength(), -1);
    EXPECT_GT(bank.Member(i).ScratchBytes(), 0u);
  }

  bank.SetWindow(1000, KindHann, 0.0);
  EXPECT_EQ(bank.Member(0).WindowLength(), 1000);
  EXPECT_EQ(bank.Member(1).WindowLength(), 500);
  EXPECT_EQ(bank.Member(2).WindowLength(), 250);
  const std::vector<float> hann(bank.Member(1).Window(), bank.Member(1).Window() + 500);
  bank.SetWindow(1000, KindBlackmanHarris, 0.0);  // same length: nothing changes
  EXPECT_EQ(std::vector<float>(bank.Member(1).Window(), bank.Member(1).Window() + 500), hann);

  const struct {
    int32_t length, current;
  } selections[] = {{5000, 0}, {1000, 0}, {999, 1}, {500, 1}, {250, 2}, {100, 2}, {-1, 2}};
  for (const auto& s : selections) {
    bank.SelectFFT(s.length);
    EXPECT_EQ(bank.Current(), s.current) << s.length;
  }

  ASSERT_TRUE(bank.Setup(10, 12, 1, ippAlgHintFast, FlagNoDiv));
  ASSERT_EQ(bank.Count(), 1);
  EXPECT_EQ(bank.Member(0).Order(), 10);
  ASSERT_TRUE(bank.Setup(3, -2, 1, ippAlgHintFast, FlagNoDiv));  // stops at order 1
  ASSERT_EQ(bank.Count(), 3);
  EXPECT_EQ(bank.Member(2).Order(), 1);
  EXPECT_TRUE(bank.Setup(0, 0, 1, ippAlgHintFast, FlagNoDiv));
  EXPECT_EQ(bank.Count(), 0);
  EXPECT_EQ(bank.Current(), -1);
  float dst = -1.0f;
  EXPECT_TRUE(bank.GetSpectrum(&dst, &dst));  // an empty bank writes nothing
  EXPECT_EQ(dst, -1.0f);
}

TEST_F(FFTTest, LimitBins) {
  TFFTBank bank;
  ASSERT_TRUE(bank.Setup(10, 8, 1, ippAlgHintFast, FlagNoDiv));
  bank.LimitBins(100, 8.0f);
  EXPECT_EQ(bank.Member(0).BinCount(), 100);
  EXPECT_EQ(bank.Member(1).BinCount(), 50);
  EXPECT_EQ(bank.Member(2).BinCount(), 129);  // Ratio 2.0
  bank.LimitBins(10, 100.0f);                 // limited members stay as they are
  EXPECT_EQ(bank.Member(0).BinCount(), 100);
  EXPECT_EQ(bank.Member(1).BinCount(), 50);
  EXPECT_EQ(bank.Member(2).BinCount(), 3);
  bank.ResetBins();
  EXPECT_EQ(bank.Member(0).BinCount(), 513);
  EXPECT_EQ(bank.Member(2).BinCount(), 129);
  bank.LimitBins(1000, 8.0f);  // min with the full count; 1000 halves to 500
  EXPECT_EQ(bank.Member(0).BinCount(), 513);
  EXPECT_EQ(bank.Member(1).BinCount(), 257);
  bank.ResetBins();
  bank.LimitBins(0, 100.0f);  // 0 halves to 2^31 as an unsigned count
  EXPECT_EQ(bank.Member(0).BinCount(), 0);
  EXPECT_EQ(bank.Member(1).BinCount(), 257);
  EXPECT_EQ(bank.Member(2).BinCount(), 129);
}

TEST_F(FFTTest, BankSilence) {
  TFFTBank bank;
  ASSERT_TRUE(bank.Setup(6, 5, 1, ippAlgHintFast, FlagNoDiv));
  std::vector<float> dst(34, -1.0f);
  std::vector<float> quiet(64);
  for (int i = 0; i < 64; ++i) quiet[i] = i % 2 ? 1e-6f : -1e-6f;
  EXPECT_TRUE(bank.GetSpectrum(quiet.data(), dst.data()));  // no window yet: nothing to analyse
  bank.SetWindow(64, KindHann, 0.0);
  EXPECT_TRUE(bank.GetSpectrum(quiet.data(), dst.data()));
  for (int k = 0; k < 33; ++k) EXPECT_EQ(dst[k], 0.0f) << k;
  EXPECT_EQ(dst[33], -1.0f);
  quiet[20] = 2e-6f;
  EXPECT_FALSE(bank.GetSpectrum(quiet.data(), dst.data()));
  EXPECT_GT(dst[0] + dst[10] + dst[32], 0.0f);
}

TEST_F(FFTTest, OneMemberBankIsThatMembersSpectrum) {
  TFFTBank bank;
  ASSERT_TRUE(bank.Setup(8, 8, 1, ippAlgHintFast, FlagNoDiv));
  ASSERT_EQ(bank.Count(), 1);
  bank.SetWindow(200, KindHann, 0.0);
  const auto x = RandomBlock<float>(256, 7u);
  std::vector<float> merged(129), direct(129);
  EXPECT_FALSE(bank.GetSpectrum(x.data(), merged.data()));
  TFFTBankFFT single;
  ASSERT_TRUE(single.Init(8, 1, ippAlgHintFast, FlagNoDiv));
  single.SetWindow(200, KindHann, 0.0);
  ASSERT_TRUE(single.PowerSpectrum(x.data(), direct.data()));
  EXPECT_EQ(merged, direct);
}

// A low and a high sine through three members whose windows halve: both
// peaks stand at their bins of the finest grid with the level of the longest
// window (L/4 for a unit sine under Hann).
TEST_F(FFTTest, BankShowsLowAndHighPeaks) {
  constexpr int maxOrder = 12, n = 1 << maxOrder, bins = n / 2 + 1;
  TFFTBank bank;
  ASSERT_TRUE(bank.Setup(maxOrder, maxOrder - 2, 1, ippAlgHintFast, FlagNoDiv));
  bank.SetWindow(n, KindHann, 0.0);
  bank.SelectFFT(n / 4);
  ASSERT_EQ(bank.Current(), 2);
  const auto low = Sine(n, 20), high = Sine(n, 1500);
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = low[i] + high[i];
  std::vector<float> dst(bins + 1, -1.0f);
  ASSERT_FALSE(bank.GetSpectrum(x.data(), dst.data()));
  EXPECT_EQ(dst[bins], -1.0f);
  for (int k = 0; k < bins; ++k) ASSERT_TRUE(std::isfinite(dst[k])) << k;
  EXPECT_EQ(ArgMax(dst.data(), 0, 200), 20);
  EXPECT_EQ(ArgMax(dst.data(), 1000, bins), 1500);
  EXPECT_NEAR(dst[20], n / 4.0f, 0.05f * n / 4);
  EXPECT_NEAR(dst[1500], n / 4.0f, 0.05f * n / 4);
  EXPECT_LT(dst[700], 1e-3f * dst[20]);
}

// The shortest member's window is 0 values long: it contributes zero power,
// never NaN, to the merged spectrum.
TEST_F(FFTTest, BankMemberWithEmptyWindow) {
  TFFTBank bank;
  ASSERT_TRUE(bank.Setup(3, 1, 1, ippAlgHintFast, FlagNoDiv));
  bank.SetWindow(2, KindBlackmanHarris, 0.0);  // windows of 2, 1 and 0 values
  EXPECT_EQ(bank.Member(2).WindowLength(), 0);
  bank.SelectFFT(0);
  ASSERT_EQ(bank.Current(), 2);
  const auto x = RandomBlock<float>(8, 9u);
  std::vector<float> member(2, -1.0f);
  ASSERT_TRUE(bank.Member(2).PowerSpectrum(x.data(), member.data()));
  EXPECT_EQ(member, std::vector<float>(2, 0.0f));
  std::vector<float> dst(5, -1.0f);
  EXPECT_FALSE(bank.GetSpectrum(x.data(), dst.data()));
  for (float v : dst) EXPECT_TRUE(std::isfinite(v) && v >= 0.0f) << v;
}

// After the first use nothing allocates: transforms of either precision with
// and without a work buffer, power spectra and merged spectra.
TEST_F(FFTTest, NoAllocationAfterWarmUp) {
  REQUIRE_ALLOC_COUNTER();
  constexpr int order = 10, n = 1 << order;
  TFFT single, singleScratch, twice;
  ASSERT_TRUE(single.Init(order, 1, ippAlgHintAccurate, FlagDivInv));
  ASSERT_TRUE(singleScratch.Init(order, 1, ippAlgHintAccurate, FlagDivInv));
  singleScratch.AllocScratch();
  ASSERT_TRUE(twice.Init(order, 2, ippAlgHintAccurate, FlagNoDiv));
  TFFTBank bank;
  ASSERT_TRUE(bank.Setup(order, order - 2, 1, ippAlgHintFast, FlagNoDiv));
  bank.SetWindow(n, KindHann, 0.0);
  bank.SelectFFT(n / 4);
  auto x = RandomBlock<float>(n, 1u);
  auto xd = RandomBlock<double>(n, 2u);
  std::vector<float> spec(n), power(n / 2 + 1);
  std::vector<double> specd(n);
  auto run = [&] {
    single.Forward(x.data(), spec.data());
    single.Inverse(spec.data(), spec.data());
    single.Forward(nullptr, nullptr);
    singleScratch.Forward(x.data(), x.data());
    singleScratch.Inverse(x.data(), spec.data());
    twice.Forward(xd.data(), specd.data());
    twice.Inverse(specd.data(), xd.data());
    bank.GetSpectrum(spec.data(), power.data());
    bank.Member(1).PowerSpectrum(spec.data(), power.data());
  };
  run();  // warm-up: the internal buffer
  AllocCountScope scope;
  for (int i = 0; i < 3; ++i) run();
  EXPECT_EQ(scope.Count(), 0);
}

}  // namespace
