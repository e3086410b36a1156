// Generators: linear ramps, tones and this library's own noise sequences.
#include <cmath>
#include <cstdint>

#include "common.h"

using dsp_ipp::Check;

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// The noise sequence: the seed walks a Weyl sequence (odd step, period 2^32)
// and each step is mixed by an xor-shift-multiply finalizer into 32 bits.
uint32_t NextDraw(uint32_t& seed) {
  seed += 0x9E3779B9u;
  uint32_t x = seed;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;

}  // namespace

IppStatus ippsVectorSlope_32f(Ipp32f* pDst, int len, Ipp32f offset, Ipp32f slope) {
  if (IppStatus s = Check(len, pDst)) return s;
  for (int i = 0; i < len; ++i)
    pDst[i] = static_cast<float>(static_cast<double>(offset) + static_cast<double>(slope) * i);
  return ippStsNoErr;
}

IppStatus ippsVectorSlope_64f(Ipp64f* pDst, int len, Ipp64f offset, Ipp64f slope) {
  if (IppStatus s = Check(len, pDst)) return s;
  for (int i = 0; i < len; ++i) pDst[i] = offset + slope * i;
  return ippStsNoErr;
}

IppStatus ippsTone_Direct_32f(Ipp32f* pDst, int len, float magn, float rFreq, float* pPhase,
                              IppHintAlgorithm hint) {
  if (IppStatus s = Check(len, pDst, pPhase)) return s;
  if (!(magn > 0.0f)) return ippStsToneMagnErr;
  if (!(rFreq >= 0.0f && rFreq < 0.5f)) return ippStsToneFreqErr;
  const double phase = *pPhase;
  if (!(phase >= 0.0 && phase < kTwoPi)) return ippStsTonePhaseErr;
  const double step = kTwoPi * static_cast<double>(rFreq);
  for (int n = 0; n < len; ++n) pDst[n] = static_cast<float>(magn * std::cos(phase + step * n));
  // The phase of sample len, reduced to [0, 2 pi) and kept there in float.
  const double next = std::fmod(phase + step * len, kTwoPi);
  float result = static_cast<float>(next);
  if (!(static_cast<double>(result) < kTwoPi)) result = std::nextafter(static_cast<float>(kTwoPi), 0.0f);
  if (result < 0.0f) result = 0.0f;
  *pPhase = result;
  return ippStsNoErr;
}

IppStatus ippsRandUniform_Direct_32f(Ipp32f* pDst, int len, Ipp32f low, Ipp32f high, unsigned int* pSeed) {
  if (IppStatus s = Check(len, pDst, pSeed)) return s;
  uint32_t seed = *pSeed;
  const double lo = low;
  const double range = static_cast<double>(high) - lo;
  for (int i = 0; i < len; ++i) {
    const double u = NextDraw(seed) * kTwoToMinus32;
    float v = static_cast<float>(lo + range * u);
    if (v >= high && high > low) v = std::nextafter(high, low);
    pDst[i] = v;
  }
  *pSeed = seed;
  return ippStsNoErr;
}

IppStatus ippsRandGauss_Direct_32f(Ipp32f* pDst, int len, Ipp32f mean, Ipp32f stdDev, unsigned int* pSeed) {
  if (IppStatus s = Check(len, pDst, pSeed)) return s;
  uint32_t seed = *pSeed;
  const double m = mean, sd = stdDev;
  for (int i = 0; i < len; i += 2) {
    const double u1 = (NextDraw(seed) + 1.0) * kTwoToMinus32;  // (0, 1]
    const double u2 = NextDraw(seed) * kTwoToMinus32;          // [0, 1)
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double angle = kTwoPi * u2;
    pDst[i] = static_cast<float>(m + sd * r * std::cos(angle));
    if (i + 1 < len) pDst[i + 1] = static_cast<float>(m + sd * r * std::sin(angle));
  }
  *pSeed = seed;
  return ippStsNoErr;
}
