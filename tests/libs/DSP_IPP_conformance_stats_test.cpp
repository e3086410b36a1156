// Statistics, thresholds and convolution against scalar references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DspIppTestBlocks.h"

namespace {

TEST(DspIppStats, ExtremesMatchReference) {
  for (int len : kLengths)
    for (int off : kOffsets) {
      SCOPED_TRACE(testing::Message() << "len " << len << " off " << off);
      Block<float> f(len, off);
      FillRandom(f, 21 + len, -5, 5);
      Block<Ipp16s> s(len, off);
      std::mt19937 rng(len);
      for (int i = 0; i < len; ++i) s[i] = static_cast<Ipp16s>(rng());
      const std::vector<float> fv = f.Copy();
      const std::vector<Ipp16s> sv = s.Copy();
      float fmax, fmin, fmax2;
      Ipp16s smax, smin, smin2, smax2;
      ASSERT_EQ(ippsMax_32f(f.data(), len, &fmax), ippStsNoErr);
      ASSERT_EQ(ippsMinMax_32f(f.data(), len, &fmin, &fmax2), ippStsNoErr);
      ASSERT_EQ(ippsMax_16s(s.data(), len, &smax), ippStsNoErr);
      ASSERT_EQ(ippsMin_16s(s.data(), len, &smin), ippStsNoErr);
      ASSERT_EQ(ippsMinMax_16s(s.data(), len, &smin2, &smax2), ippStsNoErr);
      EXPECT_EQ(fmax, *std::max_element(fv.begin(), fv.end()));
      EXPECT_EQ(fmax2, fmax);
      EXPECT_EQ(fmin, *std::min_element(fv.begin(), fv.end()));
      EXPECT_EQ(smax, *std::max_element(sv.begin(), sv.end()));
      EXPECT_EQ(smin, *std::min_element(sv.begin(), sv.end()));
      EXPECT_EQ(smin2, smin);
      EXPECT_EQ(smax2, smax);
    }
}

TEST(DspIppStats, ExtremesSkipNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float v[] = {nan, 2.0f, -1.0f, nan, 3.0f};
  float mx, mn, mx2;
  ASSERT_EQ(ippsMax_32f(v, 5, &mx), ippStsNoErr);
  ASSERT_EQ(ippsMinMax_32f(v, 5, &mn, &mx2), ippStsNoErr);
  EXPECT_EQ(mx, 3.0f);
  EXPECT_EQ(mx2, 3.0f);
  EXPECT_EQ(mn, -1.0f);
}

TEST(DspIppStats, SumIsAccumulatedInDouble) {
  std::vector<float> v(10002, 1.0f);
  v.front() = 1e8f;
  v.back() = -1e8f;
  float sum = 0;
  ASSERT_EQ(ippsSum_32f(v.data(), static_cast<int>(v.size()), &sum, ippAlgHintAccurate), ippStsNoErr);
  EXPECT_EQ(sum, 10000.0f);
  // Four bytes off the same.
  std::vector<float> shifted(v.size() + 1);
  std::copy(v.begin(), v.end(), shifted.begin() + 1);
  ASSERT_EQ(ippsSum_32f(shifted.data() + 1, static_cast<int>(v.size()), &sum, ippAlgHintAccurate), ippStsNoErr);
  EXPECT_EQ(sum, 10000.0f);

  for (int len : kLengths)
    for (int off : kOffsets) {
      Block<float> f(len, off);
      FillRandom(f, 31 + len);
      double want = 0;
      for (int i = 0; i < len; ++i) want += f[i];
      for (int hint : {ippAlgHintNone, ippAlgHintFast, ippAlgHintAccurate}) {
        ASSERT_EQ(ippsSum_32f(f.data(), len, &sum, hint), ippStsNoErr);
        EXPECT_NEAR(sum, want, 1e-6 * (1 + std::fabs(want))) << "len " << len << " hint " << hint;
      }
    }
}

TEST(DspIppThreshold, ClampsFromBelowAndAbove) {
  for (int len : kLengths)
    for (int off : kOffsets) {
      SCOPED_TRACE(testing::Message() << "len " << len << " off " << off);
      Block<float> lt(len, off), gt(len, off);
      FillRandom(lt, 41);
      FillRandom(gt, 41);
      const std::vector<float> orig = lt.Copy();
      ASSERT_EQ(ippsThreshold_LT_32f_I(lt.data(), len, 0.5f), ippStsNoErr);
      ASSERT_EQ(ippsThreshold_GT_32f_I(gt.data(), len, 0.5f), ippStsNoErr);
      Block<double> ld(len, off);
      Block<Ipp32s> li(len, off), gi(len, off);
      for (int i = 0; i < len; ++i) {
        ld[i] = orig[i];
        li[i] = gi[i] = static_cast<Ipp32s>(orig[i] * 1000);
      }
      ASSERT_EQ(ippsThreshold_LT_64f_I(ld.data(), len, 0.5), ippStsNoErr);
      ASSERT_EQ(ippsThreshold_LT_32s_I(li.data(), len, 500), ippStsNoErr);
      ASSERT_EQ(ippsThreshold_GT_32s_I(gi.data(), len, 500), ippStsNoErr);
      for (int i = 0; i < len; ++i) {
        const Ipp32s iv = static_cast<Ipp32s>(orig[i] * 1000);
        ASSERT_EQ(lt[i], std::max(orig[i], 0.5f));
        ASSERT_EQ(gt[i], std::min(orig[i], 0.5f));
        ASSERT_EQ(ld[i], std::max(double(orig[i]), 0.5));
        ASSERT_EQ(li[i], std::max(iv, 500));
        ASSERT_EQ(gi[i], std::min(iv, 500));
      }
    }
}

TEST(DspIppConvolution, FullLinearConvolution) {
  const float a[] = {1, 2, 3};
  const float b[] = {1, -1};
  float d[4];
  ASSERT_EQ(ippsConv_32f(a, 3, b, 2, d), ippStsNoErr);
  const float want[] = {1, 1, 1, -3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d[i], want[i]) << i;

  for (int la : {1, 4, 17})
    for (int lb : {1, 3, 16, 1000}) {
      Block<float> x(la, 4), y(lb, 0);
      FillRandom(x, la);
      FillRandom(y, lb);
      std::vector<float> out(la + lb - 1);
      ASSERT_EQ(ippsConv_32f(x.data(), la, y.data(), lb, out.data()), ippStsNoErr);
      for (int k = 0; k < la + lb - 1; ++k) {
        double want = 0;
        for (int i = 0; i < la; ++i)
          if (k - i >= 0 && k - i < lb) want += double(x[i]) * y[k - i];
        ASSERT_NEAR(out[k], want, 1e-5 * (1 + std::fabs(want))) << la << "x" << lb << " at " << k;
      }
    }
}

}  // namespace
