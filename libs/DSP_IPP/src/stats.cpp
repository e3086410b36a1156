// Block statistics: extremes and sums.
#include "common.h"

using dsp_ipp::Check;

namespace {

// Extremes that skip NaN values: a NaN held so far gives way to the next value.
inline float MaxOf(float m, float v) { return (v > m || m != m) ? v : m; }
inline float MinOf(float m, float v) { return (v < m || m != m) ? v : m; }

}  // namespace

IppStatus ippsMax_32f(const Ipp32f* pSrc, int len, Ipp32f* pMax) {
  if (IppStatus s = Check(len, pSrc, pMax)) return s;
  float m = pSrc[0];
  for (int i = 1; i < len; ++i) m = MaxOf(m, pSrc[i]);
  *pMax = m;
  return ippStsNoErr;
}

IppStatus ippsMax_16s(const Ipp16s* pSrc, int len, Ipp16s* pMax) {
  if (IppStatus s = Check(len, pSrc, pMax)) return s;
  Ipp16s m = pSrc[0];
  for (int i = 1; i < len; ++i) m = pSrc[i] > m ? pSrc[i] : m;
  *pMax = m;
  return ippStsNoErr;
}

IppStatus ippsMin_16s(const Ipp16s* pSrc, int len, Ipp16s* pMin) {
  if (IppStatus s = Check(len, pSrc, pMin)) return s;
  Ipp16s m = pSrc[0];
  for (int i = 1; i < len; ++i) m = pSrc[i] < m ? pSrc[i] : m;
  *pMin = m;
  return ippStsNoErr;
}

IppStatus ippsMinMax_32f(const Ipp32f* pSrc, int len, Ipp32f* pMin, Ipp32f* pMax) {
  if (IppStatus s = Check(len, pSrc, pMin, pMax)) return s;
  float lo = pSrc[0], hi = pSrc[0];
  for (int i = 1; i < len; ++i) {
    lo = MinOf(lo, pSrc[i]);
    hi = MaxOf(hi, pSrc[i]);
  }
  *pMin = lo;
  *pMax = hi;
  return ippStsNoErr;
}

IppStatus ippsMinMax_16s(const Ipp16s* pSrc, int len, Ipp16s* pMin, Ipp16s* pMax) {
  if (IppStatus s = Check(len, pSrc, pMin, pMax)) return s;
  Ipp16s lo = pSrc[0], hi = pSrc[0];
  for (int i = 1; i < len; ++i) {
    lo = pSrc[i] < lo ? pSrc[i] : lo;
    hi = pSrc[i] > hi ? pSrc[i] : hi;
  }
  *pMin = lo;
  *pMax = hi;
  return ippStsNoErr;
}

IppStatus ippsSum_32f(const Ipp32f* pSrc, int len, Ipp32f* pSum, IppHintAlgorithm hint) {
  if (IppStatus s = Check(len, pSrc, pSum)) return s;
  // Two double lanes: every float is exact in double, so the only roundings
  // are those of the double additions, far below float precision.
  __m128d acc = _mm_setzero_pd();
  int i = 0;
  for (; i + 2 <= len; i += 2) {
    const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pSrc + i)));
    acc = _mm_add_pd(acc, _mm_cvtps_pd(pair));
  }
  double sum = _mm_cvtsd_f64(acc) + _mm_cvtsd_f64(_mm_unpackhi_pd(acc, acc));
  for (; i < len; ++i) sum += pSrc[i];
  *pSum = static_cast<float>(sum);
  return ippStsNoErr;
}
