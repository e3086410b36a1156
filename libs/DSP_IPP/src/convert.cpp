// Conversions between integer sample formats and 32-bit float, with scaling
// by powers of two. Every integer result is exact: rounding works on the
// exact scaled value and never depends on the processor's rounding mode.
#include <cmath>
#include <cstdint>
#include <limits>

#include "common.h"

using dsp_ipp::Check;

namespace {

// Scale factors beyond this range make every result 0 or infinite; clamping
// keeps 2^-scaleFactor a finite double.
int ClampScale(int scaleFactor) { return scaleFactor < -1000 ? -1000 : (scaleFactor > 1000 ? 1000 : scaleFactor); }

// v * 2^-sf rounded to nearest, ties to even, in 64-bit integers (sf >= 1).
int64_t ShiftRightNearestEven(int64_t v, int sf) {
  if (sf >= 63) return 0;
  const int64_t q = v >> sf;  // floor
  const int64_t r = v - q * (int64_t{1} << sf);
  const int64_t half = int64_t{1} << (sf - 1);
  if (r > half || (r == half && (q & 1) != 0)) return q + 1;
  return q;
}

int16_t SaturateTo16(int64_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Rounds an integral-or-not double by mode, without the rounding mode of the
// processor: trunc is exact, and so is the fraction left over.
double RoundByMode(double x, IppRoundMode mode) {
  const double t = std::trunc(x);
  const double frac = x - t;
  const double away = x < 0 ? -1.0 : 1.0;
  switch (mode) {
    case ippRndZero: return t;
    case ippRndFinancial: return std::fabs(frac) >= 0.5 ? t + away : t;
    default: {  // ippRndNear
      const double a = std::fabs(frac);
      if (a > 0.5) return t + away;
      if (a == 0.5 && std::fmod(t, 2.0) != 0.0) return t + away;
      return t;
    }
  }
}

int32_t SaturateTo32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// dst[i] = float(src[i]) * 2^-sf. Within |sf| <= 100 the float scale and every
// product are exact powers-of-two steps, so the SSE2 and scalar forms agree;
// beyond that the product is formed in double and rounded once.
IppStatus IntToFloatScaled(const int32_t* src32, const int16_t* src16, float* dst, int len, int sf) {
  if (sf >= -100 && sf <= 100) {
    const float scale = std::ldexp(1.0f, -sf);
    const __m128 vs = _mm_set1_ps(scale);
    int i = 0;
    if (src32 != nullptr) {
      for (; i + 4 <= len; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src32 + i));
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(v), vs));
      }
      for (; i < len; ++i) dst[i] = static_cast<float>(src32[i]) * scale;
    } else {
      for (; i + 8 <= len; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src16 + i));
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), vs));
        _mm_storeu_ps(dst + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), vs));
      }
      for (; i < len; ++i) dst[i] = static_cast<float>(src16[i]) * scale;
    }
    return ippStsNoErr;
  }
  const double scale = std::ldexp(1.0, -ClampScale(sf));
  for (int i = 0; i < len; ++i) {
    const double v = src32 != nullptr ? src32[i] : src16[i];
    dst[i] = static_cast<float>(v * scale);
  }
  return ippStsNoErr;
}

}  // namespace

IppStatus ippsConvert_16s32f_Sfs(const Ipp16s* pSrc, Ipp32f* pDst, int len, int scaleFactor) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  return IntToFloatScaled(nullptr, pSrc, pDst, len, scaleFactor);
}

IppStatus ippsConvert_32s32f_Sfs(const Ipp32s* pSrc, Ipp32f* pDst, int len, int scaleFactor) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  return IntToFloatScaled(pSrc, nullptr, pDst, len, scaleFactor);
}

IppStatus ippsConvert_32s16s_Sfs(const Ipp32s* pSrc, Ipp16s* pDst, int len, int scaleFactor) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  if (scaleFactor > 0) {
    for (int i = 0; i < len; ++i) pDst[i] = SaturateTo16(ShiftRightNearestEven(pSrc[i], scaleFactor));
  } else {
    // A left shift: anything but 0 saturates once the shift passes 16 bits.
    const int shift = -scaleFactor > 32 ? 32 : -scaleFactor;
    for (int i = 0; i < len; ++i) pDst[i] = SaturateTo16(static_cast<int64_t>(pSrc[i]) * (int64_t{1} << shift));
  }
  return ippStsNoErr;
}

IppStatus ippsConvert_16s32s(const Ipp16s* pSrc, Ipp32s* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  int i = 0;
  for (; i + 8 <= len; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + i), _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + i + 4), _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
  }
  for (; i < len; ++i) pDst[i] = pSrc[i];
  return ippStsNoErr;
}

IppStatus ippsConvert_24s32f(const Ipp8u* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  for (int i = 0; i < len; ++i) {
    const Ipp8u* p = pSrc + 3 * static_cast<size_t>(i);
    const uint32_t bits = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    // Sign-extend bit 23 without shifting into the sign bit.
    const int32_t v = static_cast<int32_t>(bits ^ 0x800000u) - 0x800000;
    pDst[i] = static_cast<float>(v);
  }
  return ippStsNoErr;
}

IppStatus ippsConvert_32f32s_Sfs(const Ipp32f* pSrc, Ipp32s* pDst, int len, IppRoundMode rndMode,
                                 int scaleFactor) {
  if (IppStatus s = Check(len, pSrc, pDst)) return s;
  if (rndMode != ippRndZero && rndMode != ippRndNear && rndMode != ippRndFinancial)
    return ippStsRoundModeNotSupportedErr;
  // A float times a power of two is exact in double for these scale factors.
  const double scale = std::ldexp(1.0, -ClampScale(scaleFactor));
  for (int i = 0; i < len; ++i) {
    const double x = static_cast<double>(pSrc[i]) * scale;
    pDst[i] = std::isnan(x) ? 0 : SaturateTo32(RoundByMode(x, rndMode));
  }
  return ippStsNoErr;
}
