#include "DSP_FiltersEx.h"

#include <emmintrin.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "SoundKernels.h"
#include "BiquadLanes.h"

// ---------------------------------------------------------------------------
// Design

void SetupBiquad(TBiquadCoefs& Coefs, const TAudioRenderer& Renderer) {
  if (Coefs.Freq > Renderer.MaxFreq) Coefs.Freq = Renderer.MaxFreq;
  if (Coefs.Kind < 1 || Coefs.Kind > 8) return;

  const double w = Coefs.Freq * Renderer.TwoPiOverRate;
  const double s = std::sin(w);
  const double c = std::cos(w);
  const double res = Coefs.Res;
  double A = 0.0;  // not used by kinds 1-5
  double alphaTerm;
  if (Coefs.Kind <= 5) {
    const double q = 18.9 * res + 0.1;  // 0.1..19
    alphaTerm = s / (2.0 * q);
  } else if (Coefs.Kind == 7) {
    A = std::pow(10.0, 0.025 * Coefs.GainDB);
    const double q = 0.0999 * (std::pow(1001.0, res) - 1.0) + 0.1;  // 0.1..100
    alphaTerm = s / (2.0 * q);
  } else {
    A = std::pow(10.0, 0.025 * Coefs.GainDB);
    const double slope = 1.9 * res + 0.1;  // 0.1..2
    // Steep slopes at large gains have no real solution (beyond about +-23 dB
    // at slope 2); limiting the root at 0 keeps the coefficients finite.
    const double arg = (A * A + 1.0) / slope - (A - 1.0) * (A - 1.0);
    alphaTerm = std::sqrt(std::max(arg, 0.0));
  }
  CalcBiquadCoefs(Coefs, A, alphaTerm, s, c);
}

void CalcBiquadCoefs(TBiquadCoefs& Coefs, double A, double AlphaTerm, double SinW, double CosW) {
  const double al = AlphaTerm;
  const double c = CosW;
  switch (Coefs.Kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      const double t = 1.0 / (1.0 + al);
      Coefs.A1 = -2.0 * c * t;
      Coefs.A2 = (1.0 - al) * t;
      switch (Coefs.Kind) {
        case 1:  // low pass
          Coefs.B1 = (1.0 - c) * t;
          Coefs.B0 = Coefs.B1 / 2.0;
          Coefs.B2 = Coefs.B0;
          break;
        case 2:  // band pass, 0 dB at the centre
          Coefs.B0 = al * t;
          Coefs.B1 = 0.0;
          Coefs.B2 = -al * t;
          break;
        case 3:  // band stop
          Coefs.B0 = t;
          Coefs.B1 = Coefs.A1;
          Coefs.B2 = t;
          break;
        case 4:  // high pass
          Coefs.B1 = -(1.0 + c) * t;
          Coefs.B0 = -Coefs.B1 / 2.0;
          Coefs.B2 = Coefs.B0;
          break;
        default:  // all pass
          Coefs.B0 = Coefs.A2;
          Coefs.B1 = Coefs.A1;
          Coefs.B2 = 1.0;
          break;
      }
      break;
    }
    case 7: {  // peaking
      const double t = 1.0 / (1.0 + al / A);
      Coefs.A1 = -2.0 * c * t;
      Coefs.A2 = (1.0 - al / A) * t;
      Coefs.B0 = (1.0 + al * A) * t;
      Coefs.B1 = Coefs.A1;
      Coefs.B2 = (1.0 - al * A) * t;
      break;
    }
    case 6: {  // low shelf
      const double x = (A - 1.0) * c;
      const double y = al * SinW;
      const double t = 1.0 / ((A + 1.0) + x + y);
      Coefs.A1 = -2.0 * ((A + 1.0) * c + (A - 1.0)) * t;
      Coefs.A2 = ((A + 1.0) + x - y) * t;
      Coefs.B0 = A * ((A + 1.0) - x + y) * t;
      Coefs.B1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c) * t;
      Coefs.B2 = A * ((A + 1.0) - x - y) * t;
      break;
    }
    case 8: {  // high shelf
      const double x = (A - 1.0) * c;
      const double y = al * SinW;
      const double t = 1.0 / ((A + 1.0) - x + y);
      Coefs.A1 = 2.0 * ((A - 1.0) - (A + 1.0) * c) * t;
      Coefs.A2 = ((A + 1.0) - x - y) * t;
      Coefs.B0 = A * ((A + 1.0) + x + y) * t;
      Coefs.B1 = -2.0 * A * ((A + 1.0) * c + (A - 1.0)) * t;
      Coefs.B2 = A * ((A + 1.0) + x - y) * t;
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Biquad kernels. Both forms evaluate
//   y = B0 x + B1 x1 + B2 x2 - A1 y1 - A2 y2
// in the same order, so they give the same bits.

void BiquadMonoPlain(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                     float* Dst) {
  assert(Count >= 1);
  const double b0 = Coefs.B0, b1 = Coefs.B1, b2 = Coefs.B2, a1 = Coefs.A1, a2 = Coefs.A2;
  double x1 = State[0], x2 = State[2], y1 = State[4], y2 = State[6];
  for (int32_t i = 0; i < Count; ++i) {
    const double x = Src[i];
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    Dst[i] = static_cast<float>(y);
  }
  State[0] = x1;
  State[2] = x2;
  State[4] = y1;
  State[6] = y2;
  FlushTinyDoubles(State, 8);
}

void BiquadStereoPlain(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                       float* Dst) {
  assert(Count >= 1);
  const double b0 = Coefs.B0, b1 = Coefs.B1, b2 = Coefs.B2, a1 = Coefs.A1, a2 = Coefs.A2;
  double x1l = State[0], x1r = State[1], x2l = State[2], x2r = State[3];
  double y1l = State[4], y1r = State[5], y2l = State[6], y2r = State[7];
  for (int32_t i = 0; i < Count; ++i) {
    const double xl = Src[2 * i];
    const double xr = Src[2 * i + 1];
    const double yl = b0 * xl + b1 * x1l + b2 * x2l - a1 * y1l - a2 * y2l;
    const double yr = b0 * xr + b1 * x1r + b2 * x2r - a1 * y1r - a2 * y2r;
    x2l = x1l;
    x1l = xl;
    y2l = y1l;
    y1l = yl;
    x2r = x1r;
    x1r = xr;
    y2r = y1r;
    y1r = yr;
    Dst[2 * i] = static_cast<float>(yl);
    Dst[2 * i + 1] = static_cast<float>(yr);
  }
  State[0] = x1l;
  State[1] = x1r;
  State[2] = x2l;
  State[3] = x2r;
  State[4] = y1l;
  State[5] = y1r;
  State[6] = y2l;
  State[7] = y2r;
  FlushTinyDoubles(State, 8);
}

namespace {

// y = B0 x + B1 x1 + B2 x2 - A1 y1 - A2 y2 on both lanes.
inline __m128d BiquadStepPD(__m128d x, __m128d x1, __m128d x2, __m128d y1, __m128d y2, __m128d b0,
                            __m128d b1, __m128d b2, __m128d a1, __m128d a2) {
  __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1));
  y = _mm_add_pd(y, _mm_mul_pd(b2, x2));
  y = _mm_sub_pd(y, _mm_mul_pd(a1, y1));
  return _mm_sub_pd(y, _mm_mul_pd(a2, y2));
}

// The same on the low lane only.
inline __m128d BiquadStepSD(__m128d x, __m128d x1, __m128d x2, __m128d y1, __m128d y2, __m128d b0,
                            __m128d b1, __m128d b2, __m128d a1, __m128d a2) {
  __m128d y = _mm_add_sd(_mm_mul_sd(b0, x), _mm_mul_sd(b1, x1));
  y = _mm_add_sd(y, _mm_mul_sd(b2, x2));
  y = _mm_sub_sd(y, _mm_mul_sd(a1, y1));
  return _mm_sub_sd(y, _mm_mul_sd(a2, y2));
}

}  // namespace

void BiquadMonoSSE2(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                    float* Dst) {
  assert(Count >= 1);
  const __m128d b0 = _mm_set_sd(Coefs.B0), b1 = _mm_set_sd(Coefs.B1), b2 = _mm_set_sd(Coefs.B2);
  const __m128d a1 = _mm_set_sd(Coefs.A1), a2 = _mm_set_sd(Coefs.A2);
  __m128d x1 = _mm_load_sd(State + 0), x2 = _mm_load_sd(State + 2);
  __m128d y1 = _mm_load_sd(State + 4), y2 = _mm_load_sd(State + 6);
  const __m128d zeroD = _mm_setzero_pd();
  const __m128 zeroS = _mm_setzero_ps();
  for (int32_t i = 0; i < Count; ++i) {
    const __m128d x = _mm_cvtss_sd(zeroD, _mm_load_ss(Src + i));
    const __m128d y = BiquadStepSD(x, x1, x2, y1, y2, b0, b1, b2, a1, a2);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    _mm_store_ss(Dst + i, _mm_cvtsd_ss(zeroS, y));
  }
  _mm_store_sd(State + 0, x1);
  _mm_store_sd(State + 2, x2);
  _mm_store_sd(State + 4, y1);
  _mm_store_sd(State + 6, y2);
  FlushTinyDoubles(State, 8);
}

void BiquadStereoSSE2(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                      float* Dst) {
  assert(Count >= 1);
  const __m128d b0 = _mm_set1_pd(Coefs.B0), b1 = _mm_set1_pd(Coefs.B1), b2 = _mm_set1_pd(Coefs.B2);
  const __m128d a1 = _mm_set1_pd(Coefs.A1), a2 = _mm_set1_pd(Coefs.A2);
  // One packed pair per delay: left in the low lane, right in the high lane.
  __m128d x1 = _mm_loadu_pd(State + 0), x2 = _mm_loadu_pd(State + 2);
  __m128d y1 = _mm_loadu_pd(State + 4), y2 = _mm_loadu_pd(State + 6);
  for (int32_t i = 0; i < Count; ++i) {
    const __m128 frame =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Src + 2 * i)));
    const __m128d x = _mm_cvtps_pd(frame);
    const __m128d y = BiquadStepPD(x, x1, x2, y1, y2, b0, b1, b2, a1, a2);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Dst + 2 * i), _mm_castps_si128(_mm_cvtpd_ps(y)));
  }
  _mm_storeu_pd(State + 0, x1);
  _mm_storeu_pd(State + 2, x2);
  _mm_storeu_pd(State + 4, y1);
  _mm_storeu_pd(State + 6, y2);
  FlushTinyDoubles(State, 8);
}

void BiquadLanesPlain(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Groups, int32_t Count) {
  for (int32_t l = 0; l < 4 * Groups; ++l)
    if (Filters[l]) BiquadMonoPlain(*Filters[l], Filters[l]->State, Blocks[l], Count, Blocks[l]);
}

namespace {

// Four lanes as two vectors of two doubles.
struct TSse2Lanes {
  struct D {
    __m128d Lo, Hi;
  };
  static D Load(const double* P) { return {_mm_load_pd(P), _mm_load_pd(P + 2)}; }
  static void Save(double* P, D X) {
    _mm_store_pd(P, X.Lo);
    _mm_store_pd(P + 2, X.Hi);
  }
  static D Add(D A, D B) { return {_mm_add_pd(A.Lo, B.Lo), _mm_add_pd(A.Hi, B.Hi)}; }
  static D Sub(D A, D B) { return {_mm_sub_pd(A.Lo, B.Lo), _mm_sub_pd(A.Hi, B.Hi)}; }
  static D Mul(D A, D B) { return {_mm_mul_pd(A.Lo, B.Lo), _mm_mul_pd(A.Hi, B.Hi)}; }
  static D FromSingles(__m128 X) { return {_mm_cvtps_pd(X), _mm_cvtps_pd(_mm_movehl_ps(X, X))}; }
  static __m128 ToSingles(D X) { return _mm_movelh_ps(_mm_cvtpd_ps(X.Lo), _mm_cvtpd_ps(X.Hi)); }
};

}  // namespace

void BiquadLanesSSE2(TBiquadCoefs* const* Filters, float* const* Blocks, int32_t Groups, int32_t Count) {
  biquad_lanes::Lanes<TSse2Lanes>(Filters, Blocks, Groups, Count);
}

TBiquadProc BiquadMono = nullptr;
TBiquadProc BiquadStereo = nullptr;
TBiquadLanesProc BiquadLanes = nullptr;

void InitFilterKernels(const TCpuFeatures& Cpu) {
  // No 3DNow! forms: SSE2 is the only SIMD form of the one- and two-channel
  // kernels; the lanes have an AVX form too.
  if (Cpu.SSE2) {
    BiquadMono = BiquadMonoSSE2;
    BiquadStereo = BiquadStereoSSE2;
    BiquadLanes = Cpu.AVX ? BiquadLanesAVX : BiquadLanesSSE2;
  } else {
    BiquadMono = BiquadMonoPlain;
    BiquadStereo = BiquadStereoPlain;
    BiquadLanes = BiquadLanesPlain;
  }
}

TFilterKernelForm FilterKernelForm() {
  if (BiquadMono == BiquadMonoSSE2) return TFilterKernelForm::SSE2;
  if (BiquadMono == BiquadMonoPlain) return TFilterKernelForm::Plain;
  return TFilterKernelForm::None;
}

// ---------------------------------------------------------------------------
// State-variable filter

namespace {

inline void SVFStep(double x, double f, double q, double& low, double& band, float& outLow,
                    float& outBand, float& outHigh) {
  low = low + f * band;
  const double high = x - q * band - low;
  band = band + f * high;
  outLow = static_cast<float>(low);
  outBand = static_cast<float>(band);
  outHigh = static_cast<float>(high);
}

}  // namespace

void SVFBlock(const TBiquadCoefs& Coefs, double* State, const float* Src, float* const* Outputs,
              int32_t Count) {
  assert(Count >= 1);
  const double f = Coefs.Freq;
  const double q = Coefs.Res;
  double low = State[0], band = State[2];
  float* lowOut = Outputs[0];
  float* bandOut = Outputs[1];
  float* highOut = Outputs[2];
  for (int32_t i = 0; i < Count; ++i) {
    const double x = Src[i];  // read before the low output, which may be Src
    SVFStep(x, f, q, low, band, lowOut[i], bandOut[i], highOut[i]);
  }
  State[0] = low;
  State[2] = band;
  FlushTinyDoubles(State, 8);
}

void SVFBlockRamp(const TBiquadCoefs& Coefs, double* State, const float* Src, float* const* Outputs,
                  int32_t Count, float FStep, float QStep) {
  assert(Count >= 1);
  double f = Coefs.Freq;
  double q = Coefs.Res;
  const double fStep = FStep;
  const double qStep = QStep;
  double low = State[0], band = State[2];
  float* lowOut = Outputs[0];
  float* bandOut = Outputs[1];
  float* highOut = Outputs[2];
  for (int32_t i = 0; i < Count; ++i) {
    const double x = Src[i];
    SVFStep(x, f, q, low, band, lowOut[i], bandOut[i], highOut[i]);
    q += qStep;
    f += fStep;
  }
  State[0] = low;
  State[2] = band;
  FlushTinyDoubles(State, 8);
}

// ---------------------------------------------------------------------------
// Two-pole loops

namespace {

template <bool HighPass>
void TwoPoleBlockRamp(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                      float* Dst, float CStep, float DStep) {
  assert(Count >= 1);
  double c = Coefs.Freq;
  double d = Coefs.Res;
  const double cStep = CStep;
  const double dStep = DStep;
  double y = State[0], v = State[2];
  for (int32_t i = 0; i < Count; ++i) {
    const double x = Src[i];
    v = v + (x - y) * c;
    y = y + v;
    Dst[i] = static_cast<float>(HighPass ? x - y : y);
    v = v * d;
    c += cStep;
    d += dStep;
  }
  State[0] = y;
  State[2] = v;
  FlushTinyDoubles(State, 1);
  FlushTinyDoubles(State + 2, 1);
}

}  // namespace

void TwoPoleLPBlockRamp(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                        float* Dst, float CStep, float DStep) {
  TwoPoleBlockRamp<false>(Coefs, State, Src, Count, Dst, CStep, DStep);
}

void TwoPoleHPBlockRamp(const TBiquadCoefs& Coefs, double* State, const float* Src, int32_t Count,
                        float* Dst, float CStep, float DStep) {
  TwoPoleBlockRamp<true>(Coefs, State, Src, Count, Dst, CStep, DStep);
}

// ---------------------------------------------------------------------------
// Ladders. The block runs in double; the state is stored as Singles at its
// end. P, the sum of the old and the new stage-4 value, is both the output
// (times the gain) and the feedback of the next sample.

void LadderBlock(const TBiquadCoefs& Coefs, float* State, const float* Src, int32_t Count,
                 float* Dst) {
  assert(Count >= 1);
  const double g = Coefs.B0;
  const double k = Coefs.Res;
  const double gain = Coefs.GainDB;
  double s1 = State[0], s2 = State[2], s3 = State[4], s4 = State[6], p = State[8];
  for (int32_t i = 0; i < Count; ++i) {
    const double u = Src[i] + k * p;
    s1 = s1 + g * (u - s1);
    s2 = s2 + g * (s1 - s2);
    s3 = s3 + g * (s2 - s3);
    const double s4new = s4 + g * (s3 - s4);
    p = s4 + s4new;
    s4 = s4new;
    Dst[i] = static_cast<float>(gain * p);
  }
  State[0] = static_cast<float>(s1);
  State[2] = static_cast<float>(s2);
  State[4] = static_cast<float>(s3);
  State[6] = static_cast<float>(s4);
  State[8] = static_cast<float>(p);
  FlushTinySingles(State, 10);
}

namespace {

// Soft clip: slope 1/2 at 0, approaches +-1 for large |v|.
inline double SoftClip(double v) {
  const double a = std::fabs(v);
  const double n = a * (3.0 + a) + 6.0;
  return v * n / (a * n + 12.0);
}

}  // namespace

void LadderBlockSat(const TBiquadCoefs& Coefs, float* State, const float* Src, int32_t Count,
                    float* Dst) {
  assert(Count >= 1);
  const double g = Coefs.B0;
  const double k = Coefs.Res;
  const double gain = Coefs.GainDB;
  const double drive = Coefs.B1;
  double s1 = State[0], s2 = State[2], s3 = State[4], s4 = State[6], p = State[8];
  // Clipped stage values. Each stage moves toward the clipped value of the
  // stage before (taken after its update) and away from its own clipped
  // value (taken before), so each clip is computed once per sample and
  // carried to the next.
  double c1 = SoftClip(drive * s1), c2 = SoftClip(drive * s2);
  double c3 = SoftClip(drive * s3), c4 = SoftClip(drive * s4);
  for (int32_t i = 0; i < Count; ++i) {
    const double u = Src[i] + k * p;
    const double in = SoftClip(drive * u);
    s1 = s1 + g * (in - c1);
    c1 = SoftClip(drive * s1);
    s2 = s2 + g * (c1 - c2);
    c2 = SoftClip(drive * s2);
    s3 = s3 + g * (c2 - c3);
    c3 = SoftClip(drive * s3);
    const double s4new = s4 + g * (c3 - c4);
    c4 = SoftClip(drive * s4new);
    p = s4 + s4new;
    s4 = s4new;
    Dst[i] = static_cast<float>(gain * p);
  }
  State[0] = static_cast<float>(s1);
  State[2] = static_cast<float>(s2);
  State[4] = static_cast<float>(s3);
  State[6] = static_cast<float>(s4);
  State[8] = static_cast<float>(p);
  FlushTinySingles(State, 10);
}
