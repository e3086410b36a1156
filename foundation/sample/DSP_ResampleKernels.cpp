// The resampler's interpolation kernels and the split of positions into
// frame addresses and fractions.
#include <emmintrin.h>

#include <cmath>

#include "DSP_Resample.h"
#include "dsp/DSP_IPP.h"
#include "dsp/Hermite6.h"

namespace {

constexpr double Pi = 3.141592653589793;
constexpr float Scale16 = 1.0f / 32768.0f;

template <typename T>
constexpr float ValueScale() {
  return sizeof(T) == 2 ? Scale16 : 1.0f;
}

template <typename T, int Ch>
const T* FrameAt(const TResampler& R, int32_t k) {
  return reinterpret_cast<const T*>(R.FramePointers[k]);
}

// y = x0 + (x1 - x0) * f
template <typename T, int Ch>
void InterpLinear(TResampler& R, float* Dst, int32_t Count) {
  for (int32_t k = 0; k < Count; ++k) {
    const T* x = FrameAt<T, Ch>(R, k);
    const float f = static_cast<float>(R.Positions[k]);
    for (int c = 0; c < Ch; ++c) {
      const float x0 = x[c], x1 = x[Ch + c];
      *Dst++ = (x0 + (x1 - x0) * f) * ValueScale<T>();
    }
  }
}

template <typename T, int Ch>
void InterpPoly6(TResampler& R, float* Dst, int32_t Count) {
  for (int32_t k = 0; k < Count; ++k) {
    const T* x = FrameAt<T, Ch>(R, k) - 2 * Ch;
    const float z = static_cast<float>(R.Positions[k]) - 0.5f;
    for (int c = 0; c < Ch; ++c) *Dst++ = SixPointAt<T, Ch>(x + c, z) * ValueScale<T>();
  }
}

// The two source frames of a tap pair, i - m and i + 1 + m, as lanes:
// mono [a, b, 0, 0], stereo [aL, aR, bL, bR].
template <typename T, int Ch>
inline __m128 TapPair(const T* x, int32_t m);

template <>
inline __m128 TapPair<float, 1>(const float* x, int32_t m) {
  return _mm_setr_ps(x[-m], x[1 + m], 0.0f, 0.0f);
}
template <>
inline __m128 TapPair<float, 2>(const float* x, int32_t m) {
  const __m128 a = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x - 2 * m)));
  return _mm_loadh_pi(a, reinterpret_cast<const __m64*>(x + 2 + 2 * m));
}
template <>
inline __m128 TapPair<int16_t, 1>(const int16_t* x, int32_t m) {
  return _mm_cvtepi32_ps(_mm_setr_epi32(x[-m], x[1 + m], 0, 0));
}
template <>
inline __m128 TapPair<int16_t, 2>(const int16_t* x, int32_t m) {
  int32_t a, b;
  __builtin_memcpy(&a, x - 2 * m, 4);
  __builtin_memcpy(&b, x + 2 + 2 * m, 4);
  // Widen the four 16-bit values to 32 bits with their signs.
  const __m128i packed = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16));
}

// Windowed sinc: for p = i + f, y = sum over j = i - T + 1 .. i + T of
// x_j h(p - j), h(t) = sin(C t) / (pi t) (0.42 + 0.5 cos(pi t / T) + 0.08 cos(2 pi t / T)).
// The sines and window cosines of the taps come from recurrences that start
// from four library sines per frame, at the centre pair's t = f and t = f - 1
// (both small near a frame, so taken directly rather than by a recurrence
// step, which would lose their relative precision); they run outward in four
// lanes: [sin C t+, sin C t-, cos W t+, cos W t-], t+ = f + m and
// t- = f - 1 - m. The recurrence v(n+1) = 2 cos(s) v(n) - v(n-1) is carried
// as v(n+1) = v(n) + d(n+1), d(n+1) = d(n) - k v(n) with k = 4 sin^2(s/2),
// which keeps single precision accurate at the small steps of long windows.
template <typename T, int Ch>
void InterpSinc(TResampler& R, float* Dst, int32_t Count) {
  ippsThreshold_LT_64f_I(R.Positions, Count, 1e-25);
  double* angles = R.SincWork;
  double* sines = R.SincWork + 4 * ((Count + 3) & ~3);
  const double C = R.Cutoff, W = R.Omega;
  for (int32_t k = 0; k < Count; ++k) {
    const double f = R.Positions[k];
    angles[4 * k + 0] = Pi / 2 - f * W;
    angles[4 * k + 1] = Pi / 2 - (f - 1) * W;
    angles[4 * k + 2] = f * C;
    angles[4 * k + 3] = (f - 1) * C;
  }
  ippsSin_64f_A50(angles, sines, 4 * Count);

  const int32_t taps = R.Taps;
  const float kC = static_cast<float>(4.0 * std::sin(C / 2) * std::sin(C / 2));
  const float kW = static_cast<float>(4.0 * std::sin(W / 2) * std::sin(W / 2));
  const __m128 kStep = _mm_setr_ps(kC, kC, kW, kW);
  const __m128 tStep = _mm_setr_ps(1.0f, -1.0f, 0.0f, 0.0f);
  const __m128 pi = _mm_set1_ps(static_cast<float>(Pi));
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 w0 = _mm_set1_ps(0.68f), w2 = _mm_set1_ps(0.32f);
  const float outScale = 0.5f * ValueScale<T>();

  for (int32_t k = 0; k < Count; ++k) {
    const double f = R.Positions[k];
    const double* s = sines + 4 * k;
    const double cosF = s[0], cosFm1 = s[1], sinF = s[2], sinFm1 = s[3];
    __m128 v = _mm_setr_ps(float(sinF), float(sinFm1), float(cosF), float(cosFm1));
    __m128 d = _mm_setr_ps(float(sinF - sinFm1), float(sinFm1 - sinF), float(cosF - cosFm1), float(cosFm1 - cosF));
    __m128 t = _mm_setr_ps(float(f), float(f - 1.0), 1.0f, 1.0f);
    __m128 acc = _mm_setzero_ps();
    const T* x = FrameAt<T, Ch>(R, k);
    for (int32_t m = 0; m < taps; ++m) {
      const __m128 c = _mm_movehl_ps(v, v);
      const __m128 window = _mm_add_ps(_mm_add_ps(w0, c), _mm_mul_ps(w2, _mm_mul_ps(c, c)));
      const __m128 pt = _mm_mul_ps(pi, t);
      __m128 r = _mm_rcp_ps(pt);
      r = _mm_mul_ps(r, _mm_sub_ps(two, _mm_mul_ps(pt, r)));
      __m128 h = _mm_mul_ps(_mm_mul_ps(v, window), r);
      if constexpr (Ch == 2) h = _mm_shuffle_ps(h, h, _MM_SHUFFLE(1, 1, 0, 0));
      acc = _mm_add_ps(acc, _mm_mul_ps(h, TapPair<T, Ch>(x, m)));
      d = _mm_sub_ps(d, _mm_mul_ps(kStep, v));
      v = _mm_add_ps(v, d);
      t = _mm_add_ps(t, tStep);
    }
    alignas(16) float a[4];
    _mm_store_ps(a, acc);
    if constexpr (Ch == 1) {
      *Dst++ = (a[0] + a[1]) * outScale;
    } else {
      *Dst++ = (a[0] + a[2]) * outScale;
      *Dst++ = (a[1] + a[3]) * outScale;
    }
  }
}

}  // namespace

const TResampleKernel ResampleKernels[3][2][2] = {
    {{InterpLinear<int16_t, 1>, InterpLinear<float, 1>}, {InterpLinear<int16_t, 2>, InterpLinear<float, 2>}},
    {{InterpPoly6<int16_t, 1>, InterpPoly6<float, 1>}, {InterpPoly6<int16_t, 2>, InterpPoly6<float, 2>}},
    {{InterpSinc<int16_t, 1>, InterpSinc<float, 1>}, {InterpSinc<int16_t, 2>, InterpSinc<float, 2>}},
};

void PositionsToPointersPlain(double* Positions, const uint8_t** Pointers, int32_t Count, const uint8_t* Base,
                              int32_t Shift) {
  for (int32_t k = 0; k < Count; ++k) {
    const double i = std::floor(Positions[k]);
    Positions[k] -= i;
    Pointers[k] = Base + (static_cast<int64_t>(i) << Shift);
  }
}

void PositionsToPointersSSE2(double* Positions, const uint8_t** Pointers, int32_t Count, const uint8_t* Base,
                             int32_t Shift) {
  int32_t k = 0;
  const __m128i shift = _mm_cvtsi32_si128(Shift);
  for (; k + 4 <= Count; k += 4) {
    const __m128d p0 = _mm_loadu_pd(Positions + k), p1 = _mm_loadu_pd(Positions + k + 2);
    // Truncation is the floor of the non-negative positions.
    const __m128i i0 = _mm_cvttpd_epi32(p0), i1 = _mm_cvttpd_epi32(p1);
    _mm_storeu_pd(Positions + k, _mm_sub_pd(p0, _mm_cvtepi32_pd(i0)));
    _mm_storeu_pd(Positions + k + 2, _mm_sub_pd(p1, _mm_cvtepi32_pd(i1)));
    // Widen to 64 bits (the frames are non-negative), shift, add the base.
    const __m128i zero = _mm_setzero_si128();
    const __m128i base = _mm_set1_epi64x(reinterpret_cast<int64_t>(Base));
    const __m128i o0 = _mm_sll_epi64(_mm_unpacklo_epi32(i0, zero), shift);
    const __m128i o1 = _mm_sll_epi64(_mm_unpacklo_epi32(i1, zero), shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Pointers + k), _mm_add_epi64(base, o0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Pointers + k + 2), _mm_add_epi64(base, o1));
  }
  PositionsToPointersPlain(Positions + k, Pointers + k, Count - k, Base, Shift);
}

TPositionsToPointersProc PositionsToPointers = PositionsToPointersPlain;

void InitResampleKernels(const TCpuFeatures& Cpu) {
  PositionsToPointers = Cpu.SSE2 ? PositionsToPointersSSE2 : PositionsToPointersPlain;
}
