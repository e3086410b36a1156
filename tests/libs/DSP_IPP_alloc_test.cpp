// After warm-up, the vector entry points and the transforms allocate nothing.
#include <gtest/gtest.h>

#include <vector>

#include "AllocCounter.h"
#include "DspIppFftHelpers.h"

namespace {

// Runs a fixed list of vector calls and a set of forward and inverse transforms, first as a
// warm-up and then inside an AllocCountScope whose count must stay 0. The helpers hold the calls
// so that both passes use the same entry points and sizes. Set-up done on first use falls into the
// warm-up and is not counted. The statuses of the measured calls are dropped, because only the
// allocation count is judged here.
void VectorCalls(std::vector<float>& a, std::vector<float>& b, std::vector<float>& c) {
  const int n = static_cast<int>(a.size());
  auto* ca = reinterpret_cast<Ipp32fc*>(a.data());
  auto* cc = reinterpret_cast<Ipp32fc*>(c.data());
  ippsCopy_32f(a.data(), b.data(), n);
  // Source and destination overlap by all but one element. The length n - 1 keeps the last write
  // at a[n - 1].
  ippsMove_32f(a.data(), a.data() + 1, n - 1);
  ippsSet_32f(0.5f, c.data(), n);
  ippsZero_32f(c.data(), n);
  ippsAdd_32f(a.data(), b.data(), c.data(), n);
  ippsAddC_32f_I(1.0f, c.data(), n);
  ippsMul_32f_I(a.data(), c.data(), n);
  ippsMulC_32f(a.data(), 2.0f, c.data(), n);
  ippsAddProductC_32f(a.data(), 0.5f, c.data(), n);
  ippsSqr_32f(a.data(), c.data(), n);
  ippsAbs_32f_I(c.data(), n);
  ippsMulPack_32f(a.data(), b.data(), c.data(), n);
  // A complex value takes two floats, so 1024 floats hold only n / 2 = 512 of them.
  ippsPowerSpectr_32fc(ca, c.data(), n / 2);
  ippsMagnitude_32fc(ca, c.data(), n / 2);
  ippsPhase_32fc(ca, c.data(), n / 2);
  ippsRealToCplx_32f(a.data(), nullptr, cc, n / 2);
  ippsLog10_32f_A11(b.data(), c.data(), n);
  ippsSqrt_32f_A11(b.data(), c.data(), n);
  ippsExp_32f_I(c.data(), n);
  float sum, mn, mx;
  ippsSum_32f(a.data(), n, &sum, ippAlgHintAccurate);
  ippsMinMax_32f(a.data(), n, &mn, &mx);
  ippsThreshold_LT_32f_I(c.data(), n, 0.1f);
  ippsWinKaiser_32f_I(c.data(), n, 0.01f);
  ippsVectorSlope_32f(c.data(), n, 0, 1);
  float phase = 0;
  ippsTone_Direct_32f(c.data(), n, 1, 0.1f, &phase, ippAlgHintNone);
  unsigned seed = 1;
  ippsRandUniform_Direct_32f(c.data(), n, -1, 1, &seed);
  ippsRandGauss_Direct_32f(c.data(), n, 0, 1, &seed);
  ippsConv_32f(a.data(), 16, b.data(), 16, c.data());
  const float* planes[2] = {a.data(), b.data()};
  ippsInterleave_32f(planes, 2, n / 2, c.data());
  ippsFlip_32f_I(c.data(), n);
}

TEST(DspIppAllocation, VectorEntryPointsAllocateNothing) {
  REQUIRE_ALLOC_COUNTER();
  std::vector<float> a(1024, 0.25f), b(1024, 0.5f), c(1024);
  VectorCalls(a, b, c);  // warm-up
  Ipp32s ints[64] = {};
  Ipp16s shorts[64] = {};
  Ipp8u bytes[192] = {};
  float f[64];
  AllocCountScope scope;
  VectorCalls(a, b, c);
  // These conversions and mode switches are not part of the warm-up, so in this test their first
  // call already counts.
  ippsConvert_16s32f_Sfs(shorts, f, 64, 15);
  ippsConvert_32s32f_Sfs(ints, f, 64, 31);
  ippsConvert_32s16s_Sfs(ints, shorts, 64, 8);
  ippsConvert_16s32s(shorts, ints, 64);
  ippsConvert_24s32f(bytes, f, 64);
  ippsConvert_32f32s_Sfs(f, ints, 64, ippRndNear, 0);
  ippSetFlushToZero(1, nullptr);
  ippSetDenormAreZeros(1);
  EXPECT_EQ(scope.Count(), 0);
}

template <class T>
void Transforms(const ScopedSpec<T>& spec, std::vector<T>& x, std::vector<T>& X, Ipp8u* buffer) {
  RealFft<T>::Fwd(x.data(), X.data(), spec.get(), buffer);
  RealFft<T>::Inv(X.data(), x.data() + 1, spec.get(), buffer);  // unaligned destination
  RealFft<T>::FwdI(x.data(), spec.get(), buffer);
  RealFft<T>::InvI(x.data() + 1, spec.get(), buffer);  // unaligned in place
}

template <class T>
void CheckTransformsAllocateNothing(int order) {
  const int n = 1 << order;
  ScopedSpec<T> spec(order, IPP_FFT_DIV_INV_BY_N, ippAlgHintAccurate);
  ASSERT_EQ(spec.status(), ippStsNoErr);
  std::vector<Ipp8u> buffer(spec.BufSize());
  // The extra element makes room for the transforms that start at x.data() + 1. At order 0, n is 1
  // and x holds 2 values.
  std::vector<T> x(n + 1, T(0.5)), X(n);
  // Both forms are warmed up, with a null work buffer and with the caller's, because both are
  // counted below.
  Transforms(spec, x, X, nullptr);  // warm-up
  Transforms(spec, x, X, buffer.data());
  AllocCountScope scope;
  Transforms(spec, x, X, nullptr);
  Transforms(spec, x, X, buffer.data());
  EXPECT_EQ(scope.Count(), 0) << "order " << order;
}

TEST(DspIppAllocation, TransformsAllocateNothing) {
  REQUIRE_ALLOC_COUNTER();
  // The orders run from a length of 1 to 65536, so short and long transforms are both covered.
  for (int order : {0, 1, 2, 7, 10, 12, 14, 16}) {
    CheckTransformsAllocateNothing<float>(order);
    CheckTransformsAllocateNothing<double>(order);
  }
}

}  // namespace
