// Conversions (exact, with the documented tables) and the elementary
// functions (within their promised accuracy).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "DspIppTestBlocks.h"

namespace {

// Checks conversions against small tables and against references in wider arithmetic, then checks
// the elementary functions against the standard library within error bounds. A scale factor sf
// means src * 2^-sf, so a positive one divides and a negative one multiplies. Block buffers at
// several lengths and offsets feed the broad checks, while short literal arrays pin ties,
// saturation and special values. With sf = 8 the source 384 becomes 1.5 and rounds to 2, and 640
// becomes 2.5 and also rounds to 2.
TEST(DspIppConvert, Int32To16RoundsToEvenAndSaturates) {
  const Ipp32s src[] = {128, 384, 640, 0x7FFFFFFF, -0x7FFFFFFF, -128, -384, 127, 129};
  const Ipp16s want[] = {0, 2, 2, 32767, -32768, 0, -2, 0, 1};
  Ipp16s dst[9];
  ASSERT_EQ(ippsConvert_32s16s_Sfs(src, dst, 9, 8), ippStsNoErr);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], want[i]) << src[i];

  // At sf = -8 the values are multiplied by 256: 100 gives 25600, -128 lands exactly on the lower
  // limit, and 200 gives 51200, which saturates to 32767.
  const Ipp32s up[] = {100, -128, 127, 200};
  const Ipp16s upWant[] = {25600, -32768, 32512, 32767};
  ASSERT_EQ(ippsConvert_32s16s_Sfs(up, dst, 4, -8), ippStsNoErr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst[i], upWant[i]) << up[i];
}

TEST(DspIppConvert, Int32To16MatchesReferenceAtEveryLength) {
  for (int len : kLengths)
    for (int sf : {-3, 0, 1, 16, 31, 40}) {
      SCOPED_TRACE(testing::Message() << "len " << len << " sf " << sf);
      Block<Ipp32s> src(len, 4);
      std::mt19937 rng(len + sf);
      for (int i = 0; i < len; ++i) src[i] = static_cast<Ipp32s>(rng());
      Block<Ipp16s> dst(len, 0);
      // At sf = 40 the factor exceeds the width of the source type. Every scaled value is then at
      // most 2^-9 in size, so the expected result is 0.
      ASSERT_EQ(ippsConvert_32s16s_Sfs(src.data(), dst.data(), len, sf), ippStsNoErr);
      for (int i = 0; i < len; ++i) {
        // Reference in long double: every scaled value and half is exact.
        const long double x = std::ldexp(static_cast<long double>(src[i]), -sf);
        // Since floor goes down for negative values too, frac is never negative and one tie rule
        // serves both signs. For x = -0.5, r is -1 and odd, so it moves up to 0; for x = -1.5, r
        // is -2 and even, so it stays.
        long double r = std::floor(x);
        const long double frac = x - r;
        if (frac > 0.5L || (frac == 0.5L && std::fmod(r, 2.0L) != 0)) r += 1;
        // Clamping comes after rounding, so a value that rounds up to 32768 still ends at 32767.
        const long double sat = r > 32767 ? 32767 : (r < -32768 ? -32768 : r);
        ASSERT_EQ(dst[i], static_cast<Ipp16s>(sat)) << src[i];
      }
    }
}

TEST(DspIppConvert, IntegerToFloatScalesByPowersOfTwo) {
  const Ipp16s s16[] = {-32768, 32767, 1, 0};
  float d[4];
  ASSERT_EQ(ippsConvert_16s32f_Sfs(s16, d, 4, 15), ippStsNoErr);
  EXPECT_EQ(d[0], -1.0f);
  EXPECT_EQ(d[1], 32767.0f / 32768.0f);
  EXPECT_EQ(d[2], 1.0f / 32768.0f);

  for (int len : kLengths)
    for (int off : kOffsets)
      for (int sf : {-5, 0, 15, 31, 200}) {
        SCOPED_TRACE(testing::Message() << "len " << len << " off " << off << " sf " << sf);
        Block<Ipp16s> a(len, off);
        Block<Ipp32s> b(len, off);
        std::mt19937 rng(len);
        for (int i = 0; i < len; ++i) {
          b[i] = static_cast<Ipp32s>(rng());
          a[i] = static_cast<Ipp16s>(b[i]);
        }
        Block<float> fa(len, 4 - off), fb(len, off);
        ASSERT_EQ(ippsConvert_16s32f_Sfs(a.data(), fa.data(), len, sf), ippStsNoErr);
        ASSERT_EQ(ippsConvert_32s32f_Sfs(b.data(), fb.data(), len, sf), ippStsNoErr);
        // At sf = 200 even the largest source is too small for a float denormal and becomes zero.
        // The bit comparison then still checks the sign: a negative source gives -0.0f and the
        // integer 0 gives 0.0f.
        for (int i = 0; i < len; ++i) {
          // One rounding of the exact value src * 2^-sf.
          ASSERT_TRUE(SameBits(fa[i], static_cast<float>(std::ldexp(double(a[i]), -sf)))) << i;
          ASSERT_TRUE(SameBits(fb[i], static_cast<float>(std::ldexp(double(b[i]), -sf)))) << i;
        }
        Block<Ipp32s> wide(len, 4 - off);
        ASSERT_EQ(ippsConvert_16s32s(a.data(), wide.data(), len), ippStsNoErr);
        for (int i = 0; i < len; ++i) ASSERT_EQ(wide[i], a[i]);
      }
}

TEST(DspIppConvert, Packed24BitSamples) {
  const Ipp8u bytes[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x56, 0x34, 0x12};
  float d[5];
  ASSERT_EQ(ippsConvert_24s32f(bytes, d, 5), ippStsNoErr);
  // No scaling is applied, and each 24-bit integer has an exact float form, so the results are
  // compared for equality.
  EXPECT_EQ(d[0], 8388607.0f);
  EXPECT_EQ(d[1], -8388608.0f);
  EXPECT_EQ(d[2], -1.0f);
  EXPECT_EQ(d[3], 1.0f);
  EXPECT_EQ(d[4], static_cast<float>(0x123456));
}

TEST(DspIppConvert, FloatToInt32ByRoundingMode) {
  // The value is scaled first and then rounded in each of three modes. For 2.5 and -2.5, zero
  // truncates to 2 and -2, near picks the even 2 and -2, and financial moves halves away from zero
  // to 3 and -3. The row 5.0 with sf = 1 is the same tie after scaling. Values out of range and
  // infinity saturate, and NaN becomes 0.
  struct Case {
    float x;
    int sf;
    Ipp32s zero, near, financial;
  };
  const Case cases[] = {
      {2.5f, 0, 2, 2, 3},       {-2.5f, 0, -2, -2, -3},  {3.5f, 0, 3, 4, 4},
      {-0.5f, 0, 0, 0, -1},     {1.75f, 0, 1, 2, 2},     {3e9f, 0, 2147483647, 2147483647, 2147483647},
      {-3e9f, 0, INT32_MIN, INT32_MIN, INT32_MIN},       {5.0f, 1, 2, 2, 3},
      {0.75f, -2, 3, 3, 3},     {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0},
      {std::numeric_limits<float>::infinity(), 0, 2147483647, 2147483647, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " sf " << c.sf);
    Ipp32s d;
    ASSERT_EQ(ippsConvert_32f32s_Sfs(&c.x, &d, 1, ippRndZero, c.sf), ippStsNoErr);
    EXPECT_EQ(d, c.zero);
    ASSERT_EQ(ippsConvert_32f32s_Sfs(&c.x, &d, 1, ippRndNear, c.sf), ippStsNoErr);
    EXPECT_EQ(d, c.near);
    ASSERT_EQ(ippsConvert_32f32s_Sfs(&c.x, &d, 1, ippRndFinancial, c.sf), ippStsNoErr);
    EXPECT_EQ(d, c.financial);
  }
  const float x = 1;
  // The 5 must survive, which shows that an unknown rounding mode is refused before anything is
  // written.
  Ipp32s d = 5;
  EXPECT_EQ(ippsConvert_32f32s_Sfs(&x, &d, 1, 7, 0), ippStsRoundModeNotSupportedErr);
  EXPECT_EQ(d, 5);
}

TEST(DspIppElementary, WithinPromisedAccuracy) {
  for (int len : kLengths)
    for (int off : kOffsets) {
      SCOPED_TRACE(testing::Message() << "len " << len << " off " << off);
      Block<float> pos(len, off), out(len, 4 - off);
      FillRandom(pos, 11, 1e-3, 1e3);
      ASSERT_EQ(ippsLog10_32f_A11(pos.data(), out.data(), len), ippStsNoErr);
      for (int i = 0; i < len; ++i) {
        const double want = std::log10(double(pos[i]));
        // The logarithm approaches 0 for inputs near 1, where a purely relative bound would shrink
        // to nothing, so a small absolute term is added.
        ASSERT_NEAR(out[i], want, std::fabs(want) * 0x1p-11 + 1e-7) << pos[i];
      }
      ASSERT_EQ(ippsSqrt_32f_A11(pos.data(), out.data(), len), ippStsNoErr);
      // The square root is held to the exact bits of std::sqrt, a stricter demand than the
      // relative 2^-11 used for the exponential.
      for (int i = 0; i < len; ++i) ASSERT_TRUE(SameBits(out[i], std::sqrt(pos[i]))) << pos[i];

      Block<float> e(len, off);
      FillRandom(e, 12, -20, 20);
      // The exponential works in place, so its inputs are copied first for use in the reference.
      const std::vector<float> x = e.Copy();
      ASSERT_EQ(ippsExp_32f_I(e.data(), len), ippStsNoErr);
      for (int i = 0; i < len; ++i) {
        const double want = std::exp(double(x[i]));
        ASSERT_NEAR(e[i], want, want * 0x1p-11) << x[i];
      }

      Block<double> s(len, off), so(len, 4 - off);
      FillRandom(s, 13, -100, 100);
      ASSERT_EQ(ippsSin_64f_A50(s.data(), so.data(), len), ippStsNoErr);
      // The sine passes through 0, so its bound is absolute, not relative.
      for (int i = 0; i < len; ++i) ASSERT_NEAR(so[i], std::sin(s[i]), 0x1p-50) << s[i];
    }
}

TEST(DspIppElementary, SpecialValues) {
  const float in[] = {0.0f, -1.0f, std::numeric_limits<float>::infinity()};
  float out[3];
  // Zero and negative inputs are not errors here: the status stays ippStsNoErr and the result
  // carries the outcome, minus infinity for 0 and NaN for -1.
  ASSERT_EQ(ippsLog10_32f_A11(in, out, 3), ippStsNoErr);
  EXPECT_EQ(out[0], -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_EQ(out[2], std::numeric_limits<float>::infinity());
  ASSERT_EQ(ippsSqrt_32f_A11(in, out, 2), ippStsNoErr);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_TRUE(std::isnan(out[1]));
  // The exponential of 100 is about 2.7e43, above the largest float of about 3.4e38, and that of
  // -200 is below the smallest denormal.
  float big[2] = {100.0f, -200.0f};
  ASSERT_EQ(ippsExp_32f_I(big, 2), ippStsNoErr);
  EXPECT_EQ(big[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(big[1], 0.0f);
}

}  // namespace
