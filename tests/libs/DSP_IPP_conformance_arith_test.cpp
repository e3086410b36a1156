// Arithmetic and complex entry points against scalar references: exact for
// the arithmetic, at every test length, aligned and 4 bytes off, in place
// where the entry point allows it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "DspIppTestBlocks.h"

namespace {

using BinaryRef = std::function<float(float, float)>;

// Out-of-place form: dst = ref(a, b).
void CheckBinary(const char* name, std::function<IppStatus(const float*, const float*, float*, int)> fn,
                 BinaryRef ref) {
  SCOPED_TRACE(name);
  for (int len : kLengths)
    for (int off : kOffsets) {
      SCOPED_TRACE(testing::Message() << "len " << len << " off " << off);
      // The expression 4 - off gives b the opposite offset: 4 when off is 0, and 0 when off is 4.
      // The two sources therefore differ in alignment while a and d agree.
      Block<float> a(len, off), b(len, 4 - off), d(len, off);
      FillRandom(a, 1 + len);
      FillRandom(b, 2 + len);
      std::vector<float> want(len);
      // The expected values must be computed before the calls, because the second call below
      // overwrites a.
      for (int i = 0; i < len; ++i) want[i] = ref(a[i], b[i]);
      ASSERT_EQ(fn(a.data(), b.data(), d.data(), len), ippStsNoErr);
      ExpectSameBits(d.data(), want, len);
      // dst = a: the first source overwritten by the result.
      ASSERT_EQ(fn(a.data(), b.data(), a.data(), len), ippStsNoErr);
      ExpectSameBits(a.data(), want, len);
    }
}

TEST(DspIppArith, TwoSourceFormsAreExact) {
  CheckBinary("Add_32f", ippsAdd_32f, [](float a, float b) { return a + b; });
  CheckBinary("Mul_32f", ippsMul_32f, [](float a, float b) { return a * b; });
  // In-place forms: (src, srcDst) with srcDst = srcDst op src.
  CheckBinary("Add_32f_I", [](const float* a, const float* b, float* d, int n) {
    // The adapter gives an in-place function the out-of-place form: it copies a to d, then applies
    // b to d. When CheckBinary passes a as the destination, the first operand is already in place
    // and the copy onto itself is skipped.
    if (d != a) ippsCopy_32f(a, d, n);
    return ippsAdd_32f_I(b, d, n);
  }, [](float a, float b) { return a + b; });
  CheckBinary("Mul_32f_I", [](const float* a, const float* b, float* d, int n) {
    if (d != a) ippsCopy_32f(a, d, n);
    return ippsMul_32f_I(b, d, n);
  }, [](float a, float b) { return a * b; });
  CheckBinary("AddProductC_32f", [](const float* a, const float* b, float* d, int n) {
    if (d != a) ippsCopy_32f(a, d, n);
    // Here a is the accumulator and b the factor scaled by 0.7f. The results are compared bit for
    // bit, so the function and the reference must round alike; fusing the multiplication and the
    // addition in only one of them could change the last bit.
    return ippsAddProductC_32f(b, 0.7f, d, n);
  }, [](float acc, float x) { return acc + x * 0.7f; });
}

TEST(DspIppArith, ConstantAndOneSourceFormsAreExact) {
  // A negative value makes MulC flip signs, and 1.3 has no exact float form, so rounding is
  // exercised too.
  const float val = -1.3f;
  // Pairs the out-of-place and in-place forms of one operation with a single scalar reference, so
  // both are held to the same result.
  struct Case {
    const char* name;
    std::function<IppStatus(const float*, float*, int)> outOfPlace;
    std::function<IppStatus(float*, int)> inPlace;
    std::function<float(float)> ref;
  };
  const Case cases[] = {
      {"AddC", [=](const float* s, float* d, int n) { return ippsAddC_32f(s, val, d, n); },
       [=](float* sd, int n) { return ippsAddC_32f_I(val, sd, n); }, [=](float x) { return x + val; }},
      {"MulC", [=](const float* s, float* d, int n) { return ippsMulC_32f(s, val, d, n); },
       [=](float* sd, int n) { return ippsMulC_32f_I(val, sd, n); }, [=](float x) { return x * val; }},
      {"Sqr", ippsSqr_32f, ippsSqr_32f_I, [](float x) { return x * x; }},
      {"Abs", ippsAbs_32f, ippsAbs_32f_I, [](float x) { return std::fabs(x); }},
  };
  for (const Case& c : cases)
    for (int len : kLengths)
      for (int off : kOffsets) {
        SCOPED_TRACE(testing::Message() << c.name << " len " << len << " off " << off);
        Block<float> s(len, off), d(len, 4 - off);
        FillRandom(s, 3 + len);
        s[0] = -0.0f;  // Abs clears the sign of a negative zero too
        std::vector<float> want(len);
        for (int i = 0; i < len; ++i) want[i] = c.ref(s[i]);
        ASSERT_EQ(c.outOfPlace(s.data(), d.data(), len), ippStsNoErr);
        // By value, -0.0f equals 0.0f, so only a comparison of bits can show whether Abs cleared
        // the sign of s[0].
        ExpectSameBits(d.data(), want, len);
        // The in-place form runs last because it destroys s, which the out-of-place call still
        // needed as its source.
        ASSERT_EQ(c.inPlace(s.data(), len), ippStsNoErr);
        ExpectSameBits(s.data(), want, len);
      }
}

TEST(DspIppArith, RealTimesComplexIsExact) {
  for (int len : kLengths)
    for (int off : kOffsets) {
      SCOPED_TRACE(testing::Message() << "len " << len << " off " << off);
      Block<float> r(len, off);
      // Each complex value is read from two neighbouring floats, raw[2 * i] and raw[2 * i + 1],
      // hence twice the length.
      Block<float> raw(2 * len, 4 - off);
      FillRandom(r, 5);
      FillRandom(raw, 6);
      const auto* c = reinterpret_cast<const Ipp32fc*>(raw.data());
      Block<Ipp32fc> d(len, off);
      ASSERT_EQ(ippsMul_32f32fc(r.data(), c, d.data(), len), ippStsNoErr);
      for (int i = 0; i < len; ++i) {
        ASSERT_TRUE(SameBits(d[i].re, r[i] * c[i].re)) << i;
        ASSERT_TRUE(SameBits(d[i].im, r[i] * c[i].im)) << i;
      }
    }
}

TEST(DspIppComplex, PowerMagnitudeAndPhaseMatchReference) {
  for (int len : kLengths)
    for (int off : kOffsets) {
      SCOPED_TRACE(testing::Message() << "len " << len << " off " << off);
      Block<float> raw(2 * len, off);
      FillRandom(raw, 7);
      const auto* c = reinterpret_cast<const Ipp32fc*>(raw.data());
      Block<float> power(len, off), mag(len, 4 - off), phase(len, off);
      ASSERT_EQ(ippsPowerSpectr_32fc(c, power.data(), len), ippStsNoErr);
      ASSERT_EQ(ippsMagnitude_32fc(c, mag.data(), len), ippStsNoErr);
      ASSERT_EQ(ippsPhase_32fc(c, phase.data(), len), ippStsNoErr);
      for (int i = 0; i < len; ++i) {
        const float re = c[i].re, im = c[i].im;
        ASSERT_TRUE(SameBits(power[i], re * re + im * im)) << i;
        // The product of two floats is exact in double, so the reference error is far below the
        // tolerance. The tolerance for the magnitude is relative to m, while the phase is bounded
        // by pi and gets an absolute one.
        const double m = std::sqrt(double(re) * re + double(im) * im);
        ASSERT_NEAR(mag[i], m, 1e-6 * m) << i;
        ASSERT_NEAR(phase[i], std::atan2(double(im), double(re)), 1e-6) << i;
      }
    }
}

TEST(DspIppComplex, PhaseCoversMinusPiToPi) {
  // The first two values differ only in the sign of the zero imaginary part. That sign selects the
  // side of the negative real axis: +0 gives pi and -0 gives -pi.
  const Ipp32fc c[4] = {{-1, 0}, {-1, -0.0f}, {0, 1}, {1, 0}};
  float p[4];
  ASSERT_EQ(ippsPhase_32fc(c, p, 4), ippStsNoErr);
  EXPECT_FLOAT_EQ(p[0], static_cast<float>(M_PI));
  EXPECT_FLOAT_EQ(p[1], static_cast<float>(-M_PI));
  EXPECT_FLOAT_EQ(p[2], static_cast<float>(M_PI / 2));
  EXPECT_EQ(p[3], 0.0f);
}

TEST(DspIppComplex, RealToCplxReadsANullPartAsZerosAndAcceptsOneArrayForBoth) {
  for (int len : kLengths) {
    SCOPED_TRACE(len);
    Block<float> re(len, 4), im(len, 0);
    FillRandom(re, 8);
    FillRandom(im, 9);
    Block<Ipp32fc> d(len, 0);
    ASSERT_EQ(ippsRealToCplx_32f(re.data(), im.data(), d.data(), len), ippStsNoErr);
    for (int i = 0; i < len; ++i) ASSERT_TRUE(d[i].re == re[i] && d[i].im == im[i]) << i;
    ASSERT_EQ(ippsRealToCplx_32f(re.data(), nullptr, d.data(), len), ippStsNoErr);
    // The bit comparison demands a positive zero for the absent part; == would also accept -0.0f.
    for (int i = 0; i < len; ++i) ASSERT_TRUE(d[i].re == re[i] && SameBits(d[i].im, 0.0f)) << i;
    ASSERT_EQ(ippsRealToCplx_32f(nullptr, im.data(), d.data(), len), ippStsNoErr);
    for (int i = 0; i < len; ++i) ASSERT_TRUE(SameBits(d[i].re, 0.0f) && d[i].im == im[i]) << i;
    ASSERT_EQ(ippsRealToCplx_32f(re.data(), re.data(), d.data(), len), ippStsNoErr);
    for (int i = 0; i < len; ++i) ASSERT_TRUE(d[i].re == re[i] && d[i].im == re[i]) << i;
  }
  Ipp32fc d[1];
  // One null part reads as zeros, but with both null there is no source left and the call is
  // refused.
  EXPECT_EQ(ippsRealToCplx_32f(nullptr, nullptr, d, 1), ippStsNullPtrErr);
}

}  // namespace
