// Generators: ramps, tones, uniform and Gaussian noise; and the Kaiser window.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "DspIppTestBlocks.h"

namespace {

TEST(DspIppGenerators, VectorSlope) {
  for (int len : kLengths) {
    Block<float> f(len, 4);
    Block<double> d(len, 0);
    ASSERT_EQ(ippsVectorSlope_32f(f.data(), len, 0.25f, -0.1f), ippStsNoErr);
    ASSERT_EQ(ippsVectorSlope_64f(d.data(), len, 0.25, -0.1), ippStsNoErr);
    for (int i = 0; i < len; ++i) {
      ASSERT_EQ(f[i], static_cast<float>(0.25 + double(-0.1f) * i)) << i;
      ASSERT_EQ(d[i], 0.25 + -0.1 * i) << i;
    }
  }
}

// |X(k)| * 2 / N of a real block: the amplitude of a sine at bin k.
double Amplitude(const std::vector<float>& x, int k) {
  std::complex<double> sum = 0;
  const double n = static_cast<double>(x.size());
  for (size_t i = 0; i < x.size(); ++i) sum += double(x[i]) * std::polar(1.0, -2 * M_PI * k * double(i) / n);
  return 2 * std::abs(sum) / n;
}

TEST(DspIppGenerators, ToneHasItsPeakAtItsFrequencyWithItsMagnitude) {
  std::vector<float> x(1000);
  float phase = 0.5f;
  ASSERT_EQ(ippsTone_Direct_32f(x.data(), 1000, 0.8f, 0.1f, &phase, ippAlgHintNone), ippStsNoErr);
  EXPECT_FLOAT_EQ(x[0], 0.8f * std::cos(0.5f));
  int peak = 0;
  double best = 0;
  for (int k = 0; k <= 500; ++k) {
    const double a = Amplitude(x, k);
    if (a > best) best = a, peak = k;
  }
  EXPECT_EQ(peak, 100);  // 0.1 * fs with fs = 1000 bins
  EXPECT_NEAR(best, 0.8, 1e-4);
}

TEST(DspIppGenerators, TwoToneCallsContinueOneLongCall) {
  for (float freq : {0.1f, 0.0137f, 0.49f}) {
    std::vector<float> whole(1000), parts(1000);
    float p1 = 1.0f, p2 = 1.0f;
    ASSERT_EQ(ippsTone_Direct_32f(whole.data(), 1000, 1.0f, freq, &p1, ippAlgHintAccurate), ippStsNoErr);
    ASSERT_EQ(ippsTone_Direct_32f(parts.data(), 500, 1.0f, freq, &p2, ippAlgHintAccurate), ippStsNoErr);
    EXPECT_GE(p2, 0.0f);
    EXPECT_LT(double(p2), 2 * M_PI);
    ASSERT_EQ(ippsTone_Direct_32f(parts.data() + 500, 500, 1.0f, freq, &p2, ippAlgHintAccurate), ippStsNoErr);
    for (int i = 0; i < 1000; ++i) ASSERT_NEAR(parts[i], whole[i], 1e-5) << "freq " << freq << " at " << i;
  }
}

TEST(DspIppGenerators, ToneRejectsArgumentsOutsideTheirRanges) {
  float x[4] = {9, 9, 9, 9};
  float phase = 0;
  EXPECT_EQ(ippsTone_Direct_32f(x, 4, 0.0f, 0.1f, &phase, 0), ippStsToneMagnErr);
  EXPECT_EQ(ippsTone_Direct_32f(x, 4, 1.0f, 0.5f, &phase, 0), ippStsToneFreqErr);
  EXPECT_EQ(ippsTone_Direct_32f(x, 4, 1.0f, -0.1f, &phase, 0), ippStsToneFreqErr);
  phase = 6.3f;
  EXPECT_EQ(ippsTone_Direct_32f(x, 4, 1.0f, 0.1f, &phase, 0), ippStsTonePhaseErr);
  phase = -0.1f;
  EXPECT_EQ(ippsTone_Direct_32f(x, 4, 1.0f, 0.1f, &phase, 0), ippStsTonePhaseErr);
  EXPECT_EQ(x[0], 9.0f);
  EXPECT_EQ(phase, -0.1f);
}

TEST(DspIppGenerators, SameSeedSameNoiseAndCallsContinueTheSequence) {
  std::vector<float> a(1001), b(1001), c(1001);
  unsigned s1 = 12345, s2 = 12345, s3 = 12345;
  ASSERT_EQ(ippsRandUniform_Direct_32f(a.data(), 1001, -1, 1, &s1), ippStsNoErr);
  ASSERT_EQ(ippsRandUniform_Direct_32f(b.data(), 1001, -1, 1, &s2), ippStsNoErr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(s1, s2);
  EXPECT_NE(s1, 12345u);
  ASSERT_EQ(ippsRandUniform_Direct_32f(c.data(), 400, -1, 1, &s3), ippStsNoErr);
  ASSERT_EQ(ippsRandUniform_Direct_32f(c.data() + 400, 601, -1, 1, &s3), ippStsNoErr);
  EXPECT_EQ(a, c);

  unsigned g1 = 99, g2 = 99, other = 100;
  ASSERT_EQ(ippsRandGauss_Direct_32f(a.data(), 1001, 0, 1, &g1), ippStsNoErr);
  ASSERT_EQ(ippsRandGauss_Direct_32f(b.data(), 1001, 0, 1, &g2), ippStsNoErr);
  EXPECT_EQ(a, b);
  ASSERT_EQ(ippsRandGauss_Direct_32f(c.data(), 1001, 0, 1, &other), ippStsNoErr);
  EXPECT_NE(a, c);
}

struct Moments {
  double mean, variance;
};

Moments Measure(const std::vector<float>& x) {
  double sum = 0, sq = 0;
  for (float v : x) sum += v;
  const double mean = sum / x.size();
  for (float v : x) sq += (v - mean) * (v - mean);
  return {mean, sq / x.size()};
}

TEST(DspIppGenerators, UniformNoiseStatistics) {
  const struct { float low, high; } ranges[] = {{2.0f, 5.0f}, {-1.0f, 1.0f}, {-0.25f, 0.25f}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(testing::Message() << r.low << ".." << r.high);
    std::vector<float> x(1000000);
    unsigned seed = 7;
    ASSERT_EQ(ippsRandUniform_Direct_32f(x.data(), 1000000, r.low, r.high, &seed), ippStsNoErr);
    for (float v : x) ASSERT_TRUE(v >= r.low && v < r.high) << v;
    const Moments m = Measure(x);
    const double width = r.high - r.low;
    EXPECT_LT(std::fabs(m.mean - (r.low + r.high) / 2.0), 0.01 * width);
    EXPECT_NEAR(m.variance / (width * width / 12), 1.0, 0.01);
  }
}

TEST(DspIppGenerators, GaussianNoiseStatistics) {
  const struct { float mean, sd; } cases[] = {{3.0f, 0.5f}, {0.0f, 1.0f}, {-2.0f, 4.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mean " << c.mean << " sd " << c.sd);
    std::vector<float> x(1000000);
    unsigned seed = 2024;
    ASSERT_EQ(ippsRandGauss_Direct_32f(x.data(), 1000000, c.mean, c.sd, &seed), ippStsNoErr);
    const Moments m = Measure(x);
    EXPECT_LT(std::fabs(m.mean - c.mean), 0.01 * c.sd);
    EXPECT_NEAR(std::sqrt(m.variance) / c.sd, 1.0, 0.01);
  }
}

TEST(DspIppWindow, KaiserMatchesBakedValues) {
  // I0 from its series in double, alpha = 32 / N.
  const float w8[] = {7.72686684e-06f, 0.0179640735f, 0.272772068f, 0.870803732f,
                      0.870803732f,    0.272772068f,  0.0179640735f, 7.72686684e-06f};
  const float w33[] = {1.7893821e-06f, 6.97414834e-05f, 0.000484889692f, 0.00204114096f, 0.00646298735f,
                       0.0168229582f,  0.0377278626f,   0.0749941866f,   0.13461026f,    0.221008335f,
                       0.33499096f,    0.471947582f,    0.621106676f,    0.766390039f,   0.888976963f,
                       0.971088874f,   1.0f,            0.971088874f,    0.888976963f,   0.766390039f,
                       0.621106676f,   0.471947582f,    0.33499096f,     0.221008335f,   0.13461026f,
                       0.0749941866f,  0.0377278626f,   0.0168229582f,   0.00646298735f, 0.00204114096f,
                       0.000484889692f, 6.97414834e-05f, 1.7893821e-06f};
  const struct { int n; const float* want; } cases[] = {{8, w8}, {33, w33}};
  for (const auto& c : cases) {
    Block<float> w(c.n, 4);
    for (int i = 0; i < c.n; ++i) w[i] = 2.0f;
    ASSERT_EQ(ippsWinKaiser_32f_I(w.data(), c.n, 32.0f / c.n), ippStsNoErr);
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(w[i], 2 * c.want[i], 2e-6 * c.want[i]) << "N " << c.n << " at " << i;
  }
  float one = 3.0f;
  ASSERT_EQ(ippsWinKaiser_32f_I(&one, 1, 5.0f), ippStsNoErr);
  EXPECT_EQ(one, 3.0f);
}

}  // namespace
