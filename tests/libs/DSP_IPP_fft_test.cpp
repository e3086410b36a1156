// Real FFTs in the Pack layout: known spectra, round trips, a direct DFT,
// scaling flags, FFTW's own bits, argument errors and the spectrum product.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "DspIppFftHelpers.h"
#include "DspIppTestBlocks.h"

namespace {

template <class T>
class DspIppFft : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DspIppFft, Precisions);

// Pack index of the real and imaginary part of bin k (0 < k < N/2).
int Re(int k) { return 2 * k - 1; }
int Im(int k) { return 2 * k; }

TYPED_TEST(DspIppFft, KnownSpectrumOfDcCosineAndNyquist) {
  using T = TypeParam;
  for (int order = 3; order <= 16; ++order)
    for (int flag : {IPP_FFT_NODIV_BY_ANY, IPP_FFT_DIV_INV_BY_N}) {
      SCOPED_TRACE(testing::Message() << "order " << order << " flag " << flag);
      const int n = 1 << order;
      ScopedSpec<T> spec(order, flag);
      ASSERT_EQ(spec.status(), ippStsNoErr);
      Block<T> x(n, 4), X(n, 0);
      for (int i = 0; i < n; ++i) x[i] = static_cast<T>(1 + std::cos(2 * M_PI * 3 * i / n) + (i % 2 ? -1 : 1));
      ASSERT_EQ(RealFft<T>::Fwd(x.data(), X.data(), spec.get(), nullptr), ippStsNoErr);
      std::vector<double> want(n, 0.0);
      want[0] = n;
      want[Re(3)] = n / 2.0;
      want[n - 1] = n;
      for (int i = 0; i < n; ++i) ASSERT_NEAR(X[i], want[i], 1e-4 * n) << "pack index " << i;

      if (order < 4) continue;
      for (int i = 0; i < n; ++i) x[i] = static_cast<T>(std::sin(2 * M_PI * 5 * i / n));
      ASSERT_EQ(RealFft<T>::Fwd(x.data(), X.data(), spec.get(), nullptr), ippStsNoErr);
      EXPECT_NEAR(X[Im(5)], -n / 2.0, 1e-4 * n);
      EXPECT_NEAR(X[Re(5)], 0.0, 1e-4 * n);
    }
}

// Forward then inverse gives x (flag 2) or N x (flag 8), in place and out of
// place, on arrays 4 bytes off, with the pool and with a caller's buffer at
// an odd address.
TYPED_TEST(DspIppFft, RoundTripsForOrdersOneToSixteen) {
  using T = TypeParam;
  const double tol = sizeof(T) == 4 ? 1e-5 : 1e-12;
  for (int order = 0; order <= 16; ++order)
    for (int flag : {IPP_FFT_DIV_INV_BY_N, IPP_FFT_NODIV_BY_ANY}) {
      const int n = 1 << order;
      ScopedSpec<T> spec(order, flag);
      ASSERT_EQ(spec.status(), ippStsNoErr);
      std::vector<Ipp8u> buffer(spec.BufSize() + 3);
      Ipp8u* oddBuffer = buffer.data() + 3;
      const double gain = flag == IPP_FFT_NODIV_BY_ANY ? n : 1.0;
      for (int off : kOffsets)
        for (Ipp8u* work : {static_cast<Ipp8u*>(nullptr), oddBuffer}) {
          SCOPED_TRACE(testing::Message() << "order " << order << " flag " << flag << " off " << off
                                          << (work ? " buffer" : " pool"));
          Block<T> x(n, off), X(n, 4 - off), y(n, off);
          FillRandom(x, order, -1, 1);
          ASSERT_EQ(RealFft<T>::Fwd(x.data(), X.data(), spec.get(), work), ippStsNoErr);
          ASSERT_EQ(RealFft<T>::Inv(X.data(), y.data(), spec.get(), work), ippStsNoErr);
          for (int i = 0; i < n; ++i) ASSERT_NEAR(y[i], gain * x[i], tol * gain * (order + 1)) << i;

          Block<T> z(n, off);
          for (int i = 0; i < n; ++i) z[i] = x[i];
          ASSERT_EQ(RealFft<T>::FwdI(z.data(), spec.get(), work), ippStsNoErr);
          ExpectSameBits(z.data(), X.Copy(), n);  // in place gives the same bits
          ASSERT_EQ(RealFft<T>::InvI(z.data(), spec.get(), work), ippStsNoErr);
          ExpectSameBits(z.data(), y.Copy(), n);
          EXPECT_TRUE(SameBits(x[n], y[n])) << "wrote past the end";
        }
    }
}

// Forward result in Pack layout of a direct DFT evaluated in double.
std::vector<double> DirectPack(const std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<double> pack(n);
  for (int k = 0; k <= n / 2; ++k) {
    std::complex<double> sum = 0;
    for (int i = 0; i < n; ++i) sum += x[i] * std::polar(1.0, -2 * M_PI * double(k) * i / n);
    if (k == 0) pack[0] = sum.real();
    else if (2 * k == n) pack[n - 1] = sum.real();
    else {
      pack[Re(k)] = sum.real();
      pack[Im(k)] = sum.imag();
    }
  }
  return pack;
}

// Inverse of a Pack spectrum by the direct sum with e^(+2 pi i k n / N).
std::vector<double> DirectInverse(const std::vector<double>& pack) {
  const int n = static_cast<int>(pack.size());
  std::vector<double> x(n, 0.0);
  for (int i = 0; i < n; ++i) {
    double sum = pack[0];
    if (n > 1) sum += pack[n - 1] * ((i % 2) ? -1 : 1);
    for (int k = 1; 2 * k < n; ++k) {
      const std::complex<double> bin(pack[Re(k)], pack[Im(k)]);
      sum += 2 * (bin * std::polar(1.0, 2 * M_PI * double(k) * i / n)).real();
    }
    x[i] = sum;
  }
  return x;
}

TYPED_TEST(DspIppFft, MatchesDirectDftWithEveryScalingFlag) {
  using T = TypeParam;
  const double tol = sizeof(T) == 4 ? 2e-6 : 1e-13;
  struct FlagScale {
    int flag;
    double fwd, inv;  // as powers of N
  };
  const FlagScale flags[] = {{IPP_FFT_DIV_FWD_BY_N, -1, 0},
                             {IPP_FFT_DIV_INV_BY_N, 0, -1},
                             {IPP_FFT_DIV_BY_SQRTN, -0.5, -0.5},
                             {IPP_FFT_NODIV_BY_ANY, 0, 0}};
  for (int order = 0; order <= 6; ++order)
    for (const FlagScale& f : flags)
      for (int hint : {ippAlgHintNone, ippAlgHintFast, ippAlgHintAccurate}) {
        SCOPED_TRACE(testing::Message() << "order " << order << " flag " << f.flag << " hint " << hint);
        const int n = 1 << order;
        ScopedSpec<T> spec(order, f.flag, hint);
        ASSERT_EQ(spec.status(), ippStsNoErr);
        Block<T> x(n, 0), X(n, 0), y(n, 0);
        FillRandom(x, 100 + order, -1, 1);
        std::vector<double> xd(x.data(), x.data() + n);
        const std::vector<double> want = DirectPack(xd);
        ASSERT_EQ(RealFft<T>::Fwd(x.data(), X.data(), spec.get(), nullptr), ippStsNoErr);
        const double fs = std::pow(double(n), f.fwd);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(X[i], fs * want[i], tol * n) << "forward at " << i;

        // The inverse of a random Pack spectrum.
        FillRandom(X, 200 + order, -1, 1);
        std::vector<double> pack(X.data(), X.data() + n);
        const std::vector<double> back = DirectInverse(pack);
        ASSERT_EQ(RealFft<T>::Inv(X.data(), y.data(), spec.get(), nullptr), ippStsNoErr);
        const double is = std::pow(double(n), f.inv);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(y[i], is * back[i], tol * n) << "inverse at " << i;
      }
}

TYPED_TEST(DspIppFft, SameInputGivesSameBitsWhateverTheWorkMemoryAndAlignment) {
  using T = TypeParam;
  const int order = 10, n = 1 << order;
  ScopedSpec<T> spec(order, IPP_FFT_DIV_INV_BY_N, ippAlgHintAccurate);
  std::vector<Ipp8u> buffer(spec.BufSize() + 8);
  Block<T> a(n, 0), b(n, 4), A(n, 0), B(n, 4);
  FillRandom(a, 5);
  for (int i = 0; i < n; ++i) b[i] = a[i];
  ASSERT_EQ(RealFft<T>::Fwd(a.data(), A.data(), spec.get(), nullptr), ippStsNoErr);
  ASSERT_EQ(RealFft<T>::Fwd(b.data(), B.data(), spec.get(), buffer.data() + 5), ippStsNoErr);
  ExpectSameBits(B.data(), A.Copy(), n);
  ASSERT_EQ(RealFft<T>::Inv(A.data(), a.data(), spec.get(), buffer.data() + 1), ippStsNoErr);
  ASSERT_EQ(RealFft<T>::Inv(B.data(), b.data(), spec.get(), nullptr), ippStsNoErr);
  ExpectSameBits(b.data(), a.Copy(), n);
}

// FFTW's r2c and c2r planned as a user plans them (FFTW_ESTIMATE, arrays
// from FFTW's allocator), for the bits every transform must give.
template <class T>
struct FftwReference;

template <>
struct FftwReference<float> {
  static void Forward(int n, const float* x, float* half) {
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan p = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::copy(x, x + n, in);
    fftwf_execute(p);
    std::copy(&out[0][0], &out[0][0] + 2 * (n / 2 + 1), half);
    fftwf_destroy_plan(p);
    fftwf_free(out);
    fftwf_free(in);
  }
  static void Inverse(int n, const float* half, float* x) {
    fftwf_complex* in = fftwf_alloc_complex(n / 2 + 1);
    float* out = fftwf_alloc_real(n);
    fftwf_plan p = fftwf_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
    std::copy(half, half + 2 * (n / 2 + 1), &in[0][0]);
    fftwf_execute(p);
    std::copy(out, out + n, x);
    fftwf_destroy_plan(p);
    fftwf_free(out);
    fftwf_free(in);
  }
};

template <>
struct FftwReference<double> {
  static void Forward(int n, const double* x, double* half) {
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan p = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::copy(x, x + n, in);
    fftw_execute(p);
    std::copy(&out[0][0], &out[0][0] + 2 * (n / 2 + 1), half);
    fftw_destroy_plan(p);
    fftw_free(out);
    fftw_free(in);
  }
  static void Inverse(int n, const double* half, double* x) {
    fftw_complex* in = fftw_alloc_complex(n / 2 + 1);
    double* out = fftw_alloc_real(n);
    fftw_plan p = fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
    std::copy(half, half + 2 * (n / 2 + 1), &in[0][0]);
    fftw_execute(p);
    std::copy(out, out + n, x);
    fftw_destroy_plan(p);
    fftw_free(out);
    fftw_free(in);
  }
};

// Every way of calling gives FFTW's own bits: the forward's Pack values are
// FFTW's half spectrum without its two zero imaginary parts, scaled after the
// transform; the inverse is FFTW's c2r of the half spectrum scaled before it.
// Out of place and in place, with the pool and with a caller's buffer at an
// odd address, on aligned arrays and on arrays off FFTW's alignment.
TYPED_TEST(DspIppFft, GivesTheBitsOfFftwOwnTransforms) {
  using T = TypeParam;
  for (int order = 0; order <= 15; ++order)
    for (int flag : {IPP_FFT_NODIV_BY_ANY, IPP_FFT_DIV_FWD_BY_N, IPP_FFT_DIV_INV_BY_N}) {
      const int n = 1 << order;
      ScopedSpec<T> spec(order, flag);
      ASSERT_EQ(spec.status(), ippStsNoErr);
      const T fwdScale = flag == IPP_FFT_DIV_FWD_BY_N ? static_cast<T>(1.0 / n) : T(1);
      const T invScale = flag == IPP_FFT_DIV_INV_BY_N ? static_cast<T>(1.0 / n) : T(1);

      Block<T> x(n, 0), pack(n, 0);
      FillRandom(x, 300 + order);
      FillRandom(pack, 400 + order);
      std::vector<T> half(n + 2), wantPack(n), wantX(n);
      FftwReference<T>::Forward(n, x.data(), half.data());
      wantPack[0] = half[0] * fwdScale;
      for (int i = 1; i < n; ++i) wantPack[i] = half[i + 1] * fwdScale;
      half.assign(n + 2, T(0));
      half[0] = pack[0] * invScale;
      for (int i = 1; i < n; ++i) half[i + 1] = pack[i] * invScale;
      FftwReference<T>::Inverse(n, half.data(), wantX.data());

      std::vector<Ipp8u> buffer(spec.BufSize() + 3);
      for (int off : kOffsets)
        for (Ipp8u* work : {static_cast<Ipp8u*>(nullptr), buffer.data() + 3}) {
          SCOPED_TRACE(testing::Message() << "order " << order << " flag " << flag << " off " << off
                                          << (work ? " buffer" : " pool"));
          Block<T> in(n, off), out(n, off);
          for (int i = 0; i < n; ++i) in[i] = x[i];
          ASSERT_EQ(RealFft<T>::Fwd(in.data(), out.data(), spec.get(), work), ippStsNoErr);
          ExpectSameBits(out.data(), wantPack, n);
          ASSERT_EQ(RealFft<T>::FwdI(in.data(), spec.get(), work), ippStsNoErr);
          ExpectSameBits(in.data(), wantPack, n);

          for (int i = 0; i < n; ++i) in[i] = pack[i];
          ASSERT_EQ(RealFft<T>::Inv(in.data(), out.data(), spec.get(), work), ippStsNoErr);
          ExpectSameBits(out.data(), wantX, n);
          ExpectSameBits(in.data(), pack.Copy(), n);  // the inverse leaves its input alone
          ASSERT_EQ(RealFft<T>::InvI(in.data(), spec.get(), work), ippStsNoErr);
          ExpectSameBits(in.data(), wantX, n);
        }
    }
}

TYPED_TEST(DspIppFft, ArgumentErrors) {
  using T = TypeParam;
  typename RealFft<T>::Spec* spec = reinterpret_cast<typename RealFft<T>::Spec*>(this);
  EXPECT_EQ(RealFft<T>::Init(&spec, -1, IPP_FFT_DIV_INV_BY_N, 0), ippStsFftOrderErr);
  EXPECT_EQ(spec, nullptr);
  EXPECT_EQ(RealFft<T>::Init(&spec, 27, IPP_FFT_DIV_INV_BY_N, 0), ippStsFftOrderErr);
  for (int flag : {0, 3, 16, -1}) EXPECT_EQ(RealFft<T>::Init(&spec, 4, flag, 0), ippStsFftFlagErr) << flag;
  EXPECT_EQ(RealFft<T>::Init(nullptr, 4, IPP_FFT_DIV_INV_BY_N, 0), ippStsNullPtrErr);
  EXPECT_EQ(RealFft<T>::Free(nullptr), ippStsNullPtrErr);

  ScopedSpec<T> good(4, IPP_FFT_NODIV_BY_ANY);
  T x[16] = {}, y[16] = {};
  int size = 0;
  EXPECT_EQ(RealFft<T>::BufSize(nullptr, &size), ippStsNullPtrErr);
  EXPECT_EQ(RealFft<T>::BufSize(good.get(), nullptr), ippStsNullPtrErr);
  EXPECT_EQ(RealFft<T>::BufSize(good.get(), &size), ippStsNoErr);
  EXPECT_GE(size, static_cast<int>(16 * sizeof(T)));
  EXPECT_EQ(RealFft<T>::Fwd(nullptr, y, good.get(), nullptr), ippStsNullPtrErr);
  EXPECT_EQ(RealFft<T>::Fwd(x, nullptr, good.get(), nullptr), ippStsNullPtrErr);
  EXPECT_EQ(RealFft<T>::Fwd(x, y, nullptr, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(RealFft<T>::Inv(x, y, nullptr, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(RealFft<T>::FwdI(nullptr, good.get(), nullptr), ippStsNullPtrErr);
  EXPECT_EQ(RealFft<T>::InvI(x, nullptr, nullptr), ippStsNullPtrErr);
}

TEST(DspIppFftLarge, OrderTwentyFourTransforms) {
  const int n = 1 << 24;
  ScopedSpec<float> spec(24, IPP_FFT_DIV_INV_BY_N);
  ASSERT_EQ(spec.status(), ippStsNoErr);
  std::vector<float> x(n, 0.0f), X(n);
  x[1] = 1;  // a unit impulse at 1: bin k = e^(-2 pi i k / N)
  ASSERT_EQ(ippsFFTFwd_RToPack_32f(x.data(), X.data(), spec.get(), nullptr), ippStsNoErr);
  EXPECT_NEAR(X[0], 1.0, 1e-6);
  EXPECT_NEAR(X[n - 1], -1.0, 1e-6);
  EXPECT_NEAR(X[Im(n / 4)], -1.0, 1e-6);
  ScopedSpec<double> wide(24, IPP_FFT_NODIV_BY_ANY);
  EXPECT_EQ(wide.status(), ippStsNoErr);
}

// Pack spectra unpacked to complex bins, multiplied, packed again.
std::vector<float> ReferenceMulPack(const std::vector<float>& a, const std::vector<float>& b) {
  const int n = static_cast<int>(a.size());
  std::vector<float> out(n);
  out[0] = a[0] * b[0];
  int i = 1;
  for (; i + 1 < n; i += 2) {
    out[i] = a[i] * b[i] - a[i + 1] * b[i + 1];
    out[i + 1] = a[i] * b[i + 1] + a[i + 1] * b[i];
  }
  if (i < n) out[i] = a[i] * b[i];
  return out;
}

TEST(DspIppMulPack, EqualsTheComplexProductOfTheUnpackedSpectra) {
  for (int len : {1, 2, 3, 4, 15, 16, 17, 1000, 1024})
    for (int off : kOffsets) {
      SCOPED_TRACE(testing::Message() << "len " << len << " off " << off);
      Block<float> a(len, off), b(len, 4 - off), d(len, off);
      FillRandom(a, len);
      FillRandom(b, len + 1);
      const std::vector<float> want = ReferenceMulPack(a.Copy(), b.Copy());
      ASSERT_EQ(ippsMulPack_32f(a.data(), b.data(), d.data(), len), ippStsNoErr);
      ExpectSameBits(d.data(), want, len);
      ASSERT_EQ(ippsMulPack_32f(a.data(), b.data(), a.data(), len), ippStsNoErr);  // in place
      ExpectSameBits(a.data(), want, len);
    }
  // Through the transform: the product of two spectra is the spectrum of the
  // circular convolution.
  const int order = 6, n = 64;
  ScopedSpec<float> spec(order, IPP_FFT_DIV_INV_BY_N);
  Block<float> x(n, 0), h(n, 0), X(n, 0), H(n, 0), Y(n, 0), y(n, 0);
  FillRandom(x, 1);
  FillRandom(h, 2);
  ippsFFTFwd_RToPack_32f(x.data(), X.data(), spec.get(), nullptr);
  ippsFFTFwd_RToPack_32f(h.data(), H.data(), spec.get(), nullptr);
  ASSERT_EQ(ippsMulPack_32f(X.data(), H.data(), Y.data(), n), ippStsNoErr);
  ippsFFTInv_PackToR_32f(Y.data(), y.data(), spec.get(), nullptr);
  for (int i = 0; i < n; ++i) {
    double want = 0;
    for (int j = 0; j < n; ++j) want += double(x[j]) * h[(i - j + n) % n];
    ASSERT_NEAR(y[i], want, 1e-4) << i;
  }
}

}  // namespace
