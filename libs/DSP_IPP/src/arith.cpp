// Arithmetic on float blocks: sums, products, squares, absolute values.
// SSE2 and scalar paths do the same single IEEE operation per element (no
// fused multiply-add), so results are exact whatever the length or alignment.
#include "common.h"

using dsp_ipp::Binary;
using dsp_ipp::Check;
using dsp_ipp::Unary;

namespace {

// Each operation is a pair: a form on four floats and a form on one. Binary uses the first for
// whole groups of four and the second for the last len % 4 elements, so both must change together;
// otherwise a value would depend on its position in the block.
const auto kAddV = [](__m128 a, __m128 b) { return _mm_add_ps(a, b); };
const auto kAddS = [](float a, float b) { return a + b; };
const auto kMulV = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
const auto kMulS = [](float a, float b) { return a * b; };

// Clears just the sign bit, the one bit set in -0.0f, and keeps the rest of x. So -0.0f becomes
// +0.0f and a NaN stays a NaN, matching the vector form in ippsAbs_32f.
inline float AbsBits(float x) {
  return _mm_cvtss_f32(_mm_andnot_ps(_mm_set_ss(-0.0f), _mm_set_ss(x)));
}

}  // namespace

IppStatus ippsAdd_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc1, pSrc2, pDst)) return s;
  Binary(pSrc1, pSrc2, pDst, len, kAddV, kAddS);
  return ippStsNoErr;
}

// pSrcDst is both first operand and destination. This works because Binary loads each group before
// storing it; if the two blocks overlapped at an offset, later groups could read sums already
// written.
IppStatus ippsAdd_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len) {
  if (IppStatus s = Check(len, pSrc, pSrcDst)) return s;
  Binary(pSrcDst, pSrc, pSrcDst, len, kAddV, kAddS);
  return ippStsNoErr;
}

IppStatus ippsAddC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  const __m128 v = _mm_set1_ps(val);
  Unary(pSrc, pDst, len, [v](__m128 a) { return _mm_add_ps(a, v); }, [val](float a) { return a + val; });
  return ippStsNoErr;
}

IppStatus ippsAddC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len) { return ippsAddC_32f(pSrcDst, val, pSrcDst, len); }

IppStatus ippsMul_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc1, pSrc2, pDst)) return s;
  Binary(pSrc1, pSrc2, pDst, len, kMulV, kMulS);
  return ippStsNoErr;
}

IppStatus ippsMul_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len) {
  if (IppStatus s = Check(len, pSrc, pSrcDst)) return s;
  Binary(pSrcDst, pSrc, pSrcDst, len, kMulV, kMulS);
  return ippStsNoErr;
}

IppStatus ippsMulC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  const __m128 v = _mm_set1_ps(val);
  Unary(pSrc, pDst, len, [v](__m128 a) { return _mm_mul_ps(a, v); }, [val](float a) { return a * val; });
  return ippStsNoErr;
}

IppStatus ippsMulC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len) { return ippsMulC_32f(pSrcDst, val, pSrcDst, len); }

// Scales each complex value by the real at the same index. pDst may equal pSrc2 but must not start
// at pSrc1: output takes twice the room, so storing elements 0 to 3 would overwrite pSrc1[4] to
// pSrc1[7] before they are read.
IppStatus ippsMul_32f32fc(const Ipp32f* pSrc1, const Ipp32fc* pSrc2, Ipp32fc* pDst, int len) {
  if (IppStatus s = Check(len, pSrc1, pSrc2, pDst)) return s;
  const float* c = &pSrc2[0].re;
  float* d = &pDst[0].re;
  int i = 0;
  for (; i + 4 <= len; i += 4) {
    const __m128 r = _mm_loadu_ps(pSrc1 + i);
    // Doubling each real lines it up with an interleaved pair: r0 r0 r1 r1 times re0 im0 re1 im1.
    // The high half does the same for elements 2 and 3, hence the offset of 4 floats.
    const __m128 lo = _mm_mul_ps(_mm_unpacklo_ps(r, r), _mm_loadu_ps(c + 2 * i));
    const __m128 hi = _mm_mul_ps(_mm_unpackhi_ps(r, r), _mm_loadu_ps(c + 2 * i + 4));
    _mm_storeu_ps(d + 2 * i, lo);
    _mm_storeu_ps(d + 2 * i + 4, hi);
  }
  for (; i < len; ++i) {
    const float r = pSrc1[i];
    const Ipp32fc v = pSrc2[i];
    pDst[i].re = r * v.re;
    pDst[i].im = r * v.im;
  }
  return ippStsNoErr;
}

IppStatus ippsSqr_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  Unary(pSrc, pDst, len, [](__m128 a) { return _mm_mul_ps(a, a); }, [](float a) { return a * a; });
  return ippStsNoErr;
}

IppStatus ippsSqr_32f_I(Ipp32f* pSrcDst, int len) { return ippsSqr_32f(pSrcDst, pSrcDst, len); }

// Accumulates into pSrcDst, so its old contents count: 1 in pSrcDst, 2 in pSrc and val 3 leave 7.
IppStatus ippsAddProductC_32f(const Ipp32f* pSrc, const Ipp32f val, Ipp32f* pSrcDst, int len) {
  if (IppStatus s = Check(len, pSrc, pSrcDst)) return s;
  const __m128 v = _mm_set1_ps(val);
  Binary(pSrcDst, pSrc, pSrcDst, len,
         [v](__m128 acc, __m128 x) { return _mm_add_ps(acc, _mm_mul_ps(x, v)); },
         [val](float acc, float x) { return acc + x * val; });
  return ippStsNoErr;
}

IppStatus ippsAbs_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  const __m128 sign = _mm_set1_ps(-0.0f);
  Unary(pSrc, pDst, len, [sign](__m128 a) { return _mm_andnot_ps(sign, a); }, AbsBits);
  return ippStsNoErr;
}

IppStatus ippsAbs_32f_I(Ipp32f* pSrcDst, int len) { return ippsAbs_32f(pSrcDst, pSrcDst, len); }

// Multiplies two spectra in the packed layout, where index 0 is a lone real and the complex values
// follow as pairs.
IppStatus ippsMulPack_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc1, pSrc2, pDst)) return s;
  pDst[0] = pSrc1[0] * pSrc2[0];
  // Pairs (Rk, Ik) from index 1; an even length ends with the real R(len/2).
  const int pairs = (len - 1) / 2;
  // With len 8 there are 3 pairs at indices 1 to 6, and index 7 is left for the real product
  // below; with len 7 the same 3 pairs reach the end. All four inputs are read before either
  // store, so pDst may equal a source.
  for (int k = 0; k < pairs; ++k) {
    const int i = 1 + 2 * k;
    const float ar = pSrc1[i], ai = pSrc1[i + 1];
    const float br = pSrc2[i], bi = pSrc2[i + 1];
    pDst[i] = ar * br - ai * bi;
    pDst[i + 1] = ar * bi + ai * br;
  }
  if (len % 2 == 0 && len >= 2) pDst[len - 1] = pSrc1[len - 1] * pSrc2[len - 1];
  return ippStsNoErr;
}
