#include "SignalShaping.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

#include "Hermite6.h"
#include "Rounding.h"
#include "core/SoundConstants.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPow32 = 4294967296.0;
constexpr double TwoPowMinus32 = 1.0 / 4294967296.0;

}  // namespace

// ---------------------------------------------------------------------------
// Waveshapers
//
// Positions are computed in double and converted with the SSE routines of the
// rounding unit, which never touch the x87 control word.

namespace {

// The table position limited to Lo..Hi, NaN to 0: every index derived from it
// lies inside the table and its conversion never overflows.
inline double LimitPosition(double v, double Lo, double Hi) {
  if (std::isnan(v)) return 0.0;
  return std::min(std::max(v, Lo), Hi);
}

inline float ShapeOutput(float x, double y, float Dry, float Wet) {
  return static_cast<float>(double(x) * Dry + y * Wet * (1.0 / 32768.0));
}

}  // namespace

void WaveShapeOdd(const float* Src, float* Dst, int32_t Count, const int16_t* Table,
                  int32_t Size, float Dry, float Wet, float Drive) {
  assert(Size >= 0);
  const double S = Size;
  for (int32_t k = 0; k < Count; ++k) {
    const float x = Src[k];
    const int32_t i = Round(LimitPosition(double(x) * Drive * S, -S, S));
    const double y = i < 0 ? -double(Table[-i]) : double(Table[i]);
    Dst[k] = ShapeOutput(x, y, Dry, Wet);
  }
}

void WaveShapeOddLin(const float* Src, float* Dst, int32_t Count, const int16_t* Table,
                     int32_t Size, float Dry, float Wet, float Drive) {
  assert(Size >= 0);
  const double S = Size;
  for (int32_t k = 0; k < Count; ++k) {
    const float x = Src[k];
    const double v = LimitPosition(double(x) * Drive * S, -S, S);
    const int32_t i = Trunc(v);
    const double f = v - i;  // carries the sign of v
    double y;
    if (i >= 0) {
      // Also inputs just below 0 (i = 0, f < 0): the same odd-symmetric result.
      y = Table[i] + (Table[i + 1] - Table[i]) * f;
    } else {
      const int32_t j = -i;
      y = -(Table[j] + (Table[j + 1] - Table[j]) * -f);
    }
    Dst[k] = ShapeOutput(x, y, Dry, Wet);
  }
}

void WaveShapeFull(const float* Src, float* Dst, int32_t Count, const int16_t* Table,
                   int32_t Size, float Dry, float Wet, float Drive) {
  assert(Size >= 0);
  const double S = Size;
  for (int32_t k = 0; k < Count; ++k) {
    const float x = Src[k];
    const double v = LimitPosition(double(x) * Drive * S / 2 + S / 2, -1.0, S + 1.0);
    const int32_t i = std::clamp(Round(v), 0, Size);
    Dst[k] = ShapeOutput(x, Table[i], Dry, Wet);
  }
}

void WaveShapeFullLin(const float* Src, float* Dst, int32_t Count, const int16_t* Table,
                      int32_t Size, float Dry, float Wet, float Drive) {
  assert(Size >= 0);
  const double S = Size;
  for (int32_t k = 0; k < Count; ++k) {
    const float x = Src[k];
    const double v = LimitPosition(double(x) * Drive * S / 2 + S / 2, -1.0, S + 1.0);
    int32_t i = Trunc(v);
    const double f = v - i;
    i = std::clamp(i, -1, Size);
    const double y = Table[i] + (Table[i + 1] - Table[i]) * f;
    Dst[k] = ShapeOutput(x, y, Dry, Wet);
  }
}

// ---------------------------------------------------------------------------
// Declick

namespace {

// One channel: Edge is its sample at the edge, Stride the step inward.
void DeclickChannel(float* Edge, int32_t Count, ptrdiff_t Stride, int32_t MaxLen,
                    int32_t FadeLen, double SampleRate) {
  int32_t skipped = 0;
  while (skipped < Count && Edge[skipped * Stride] == 0.0f) ++skipped;
  Edge += skipped * Stride;
  const int32_t N = std::min(MaxLen, Count - skipped);
  if (N <= 0) return;
  const int32_t K = std::min(FadeLen, N);
  const double LnTop = std::log(22050.0);
  double y = 0.0;
  double fade = 1.0;
  // From N - 1 frames inside towards the edge: a one-pole low-pass whose
  // cutoff sweeps up to the top of the band; the sample keeps what the
  // low-pass does not follow, faded out over the last K frames.
  for (int32_t i = 1; i <= N; ++i) {
    float* p = Edge + ptrdiff_t(N - i) * Stride;
    const double x = *p;
    const double coef = std::min(1.0, std::exp(i * LnTop / N) * 2.0 / SampleRate);
    y += (x - y) * coef;
    if (i > N - K) fade = (std::cos((i - (N - K)) * Pi / (K + 1)) + 1.0) * 0.5;
    *p = static_cast<float>((x - y) * fade);
  }
}

}  // namespace

void DeclickBlock(float* Data, int32_t Count, int32_t Channels, double SampleRate, bool AtEnd,
                  float LengthScale) {
  assert(Channels == 1 || Channels == 2);
  if (Channels != 1 && Channels != 2) return;
  const int32_t MaxLen = Round(SampleRate * (AtEnd ? 0.04 : 0.005) * LengthScale);
  const int32_t FadeLen = Round(0.001 * SampleRate);
  const ptrdiff_t Stride = AtEnd ? -Channels : Channels;
  for (int32_t ch = 0; ch < Channels; ++ch)
    DeclickChannel(Data + ch, Count, Stride, MaxLen, FadeLen, SampleRate);
}

// ---------------------------------------------------------------------------
// Zero-crossing search

namespace {

constexpr double SilenceLevel = 1.0 / 16384.0;  // 2^-14

inline double SampleAt(const void* Data, int64_t Index, bool IsFloat) {
  if (IsFloat) return static_cast<const float*>(Data)[Index];
  return static_cast<const int16_t*>(Data)[Index] * (1.0 / 32768.0);
}

inline int32_t SignOf(double v) {
  if (v >= SilenceLevel) return 1;
  if (v <= -SilenceLevel) return -1;
  return 0;
}

// A channel crosses when its sign flips, or when it leaves silence.
inline bool Crossed(int32_t Previous, int32_t Now) { return Previous == 0 || Now == -Previous; }

// The nearer of the offsets offered so far; the first one keeps a tie.
struct TCandidate {
  bool Set = false;
  int64_t Offset = 0;
  void Offer(int64_t o) {
    if (!Set || std::abs(o) < std::abs(Offset)) {
      Set = true;
      Offset = o;
    }
  }
};

}  // namespace

int32_t FindZeroCrossingStereo(const void* Data, int32_t Back, int32_t Fwd, bool IsFloat) {
  assert(Back <= 0 && Fwd >= 0);
  double best = 2147483648.0;
  int64_t bestOffset = 0;
  TCandidate nearBoth, nearOne;
  int32_t signL = 0, signR = 0;

  // Reads the frame at Offset, tracks the least RMS and answers how many
  // channels crossed since the previous frame evaluated.
  auto evaluate = [&](int64_t Offset) {
    const double L = SampleAt(Data, 2 * Offset, IsFloat);
    const double R = SampleAt(Data, 2 * Offset + 1, IsFloat);
    const double rms = std::sqrt((L * L + R * R) * 0.5);
    if (rms < best) {
      best = rms;
      bestOffset = Offset;
    }
    const int32_t sL = SignOf(L), sR = SignOf(R);
    const int32_t n = int32_t(Crossed(signL, sL)) + int32_t(Crossed(signR, sR));
    signL = sL;
    signR = sR;
    return n;
  };

  evaluate(0);
  for (int64_t off = -1; off >= Back; --off) {
    const int32_t n = evaluate(off);
    if (n == 2) {
      nearBoth.Offer(off + 1);
      break;
    }
    if (n == 1) nearOne.Offer(off + 1);
  }
  evaluate(0);
  for (int64_t off = 1; off <= Fwd; ++off) {
    const int32_t n = evaluate(off);
    if (n == 2) {
      nearBoth.Offer(off - 1);
      break;
    }
    if (n == 1) nearOne.Offer(off - 1);
  }
  if (nearBoth.Set) return int32_t(nearBoth.Offset);
  if (nearOne.Set) return int32_t(nearOne.Offset);
  return int32_t(bestOffset);
}

int32_t FindZeroCrossingMono(const void* Data, int32_t Back, int32_t Fwd, bool IsFloat) {
  assert(Back <= 0 && Fwd >= 0);
  double best = 2147483648.0;
  int64_t bestOffset = 0;
  TCandidate nearest;
  int32_t sign = 0;

  // Reads the sample at Offset, tracks the least magnitude and answers
  // whether it crossed since the previous sample evaluated.
  auto evaluate = [&](int64_t Offset) {
    const double x = SampleAt(Data, Offset, IsFloat);
    if (std::fabs(x) < best) {
      best = std::fabs(x);
      bestOffset = Offset;
    }
    const int32_t s = SignOf(x);
    const bool crossed = Crossed(sign, s);
    sign = s;
    return crossed;
  };

  evaluate(0);
  for (int64_t off = -1; off >= Back; --off) {
    if (evaluate(off)) {
      nearest.Offer(off + 1);
      break;
    }
  }
  evaluate(0);
  for (int64_t off = 1; off <= Fwd; ++off) {
    if (evaluate(off)) {
      nearest.Offer(off - 1);
      break;
    }
  }
  return int32_t(nearest.Set ? nearest.Offset : bestOffset);
}

// ---------------------------------------------------------------------------
// Curves and levels

float PowerCurve(float X, float Range) {
  return static_cast<float>(std::pow(double(Range) + 1.0, double(X)) - 1.0);
}

float PowerCurveInverse(float Y, float Range) {
  return static_cast<float>(std::log(double(Y) + 1.0) / std::log(double(Range) + 1.0));
}

float GainToDB(float G) {
  if (G <= 0.0f) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(20.0 * std::log10(double(G)));
}

// ---------------------------------------------------------------------------
// Wave reader: position arithmetic

void FloatToFixed64(int32_t& IntPart, uint32_t& Frac, double Value) {
  // Scaling by 2^32 is exact; Round64 answers -2^63 for NaN and out of range.
  const uint64_t v = uint64_t(Round64(Value * TwoPow32));
  IntPart = int32_t(uint32_t(v >> 32));
  Frac = uint32_t(v);
}

void SetWaveReaderSpeed(TWaveReader& R, double Speed) {
  FloatToFixed64(R.SpeedInt, R.SpeedFrac, Speed);
}

void StepWaveReader(TWaveReader& R) { SetWaveReaderPos(R, WaveReaderPos(R) + WaveReaderSpeed(R)); }

void SkipWaveReader(TWaveReader& R, uint32_t N) {
  SetWaveReaderPos(R, WaveReaderPos(R) + uint64_t(N) * WaveReaderSpeed(R));
}

void ResetWaveReader(TWaveReader& R) {
  R.PosInt = 0;
  R.PosFrac = 0;
}

// ---------------------------------------------------------------------------
// Wave reader: readers

namespace {

constexpr int32_t MaxSincTaps = 256;

// The frame that index j reads, or -1 for silence. Indices outside 0..End
// follow the loop where there is one (before 0 only once it has wrapped); a
// frame the loop points at but the data does not hold is silence too.
inline int64_t SourceFrame(const TWaveReader& R, int64_t j) {
  if (j >= 0 && j <= R.End) return j;
  if (R.LoopLength <= 0) return -1;
  if (j < 0) {
    if (R.LoopCount == 0) return -1;
    j = int64_t(R.LoopEnd) - (-j - 1) % R.LoopLength;
  } else {
    j = int64_t(R.LoopStart) + (j - R.End - 1) % R.LoopLength;
  }
  return (j >= 0 && j <= R.End) ? j : -1;
}

// N frames from index First: straight from the data when they all lie in
// 0..End, else gathered into Scratch (N·Ch values) by the rule above.
template <typename T, int Ch>
inline const T* FramesAt(const TWaveReader& R, int64_t First, int32_t N, T* Scratch) {
  const T* data = static_cast<const T*>(R.Data);
  if (First >= 0 && First + N - 1 <= R.End) return data + First * Ch;
  for (int32_t k = 0; k < N; ++k) {
    const int64_t src = SourceFrame(R, First + k);
    for (int c = 0; c < Ch; ++c) Scratch[k * Ch + c] = src < 0 ? T(0) : data[src * Ch + c];
  }
  return Scratch;
}

// After a step: a position past End wraps back by whole loop lengths (as many
// as a repeated subtraction would take). False when there is no loop.
inline bool WrapPastEnd(TWaveReader& R) {
  if (R.PosInt <= R.End) return true;
  if (R.LoopLength <= 0) return false;
  const int64_t over = int64_t(R.PosInt) - R.End;
  const int64_t wraps = (over + R.LoopLength - 1) / R.LoopLength;
  R.PosInt = int32_t(int64_t(R.PosInt) - wraps * R.LoopLength);
  R.LoopCount += uint32_t(wraps);
  return true;
}

// The frame loop every reader shares: Interpolate(R, Out) writes the frame at
// the current position.
template <int Ch, typename Interpolate>
inline int32_t RunReader(TWaveReader& R, float* Dst, int32_t Count, Interpolate interpolate) {
  const uint64_t speed = WaveReaderSpeed(R);
  for (int32_t n = 0; n < Count; ++n) {
    interpolate(R, Dst + ptrdiff_t(n) * Ch);
    SetWaveReaderPos(R, WaveReaderPos(R) + speed);
    if (!WrapPastEnd(R)) return n + 1;
  }
  return std::max(Count, 0);
}

// Linear, in integers: s0·65536 + (s1 - s0)·(PosFrac shr 16) is exact in 64
// bits and scaled to float once.
template <int Ch>
inline void Linear16(const TWaveReader& R, float* Out) {
  int16_t scratch[2 * Ch];
  const int16_t* s = FramesAt<int16_t, Ch>(R, R.PosInt, 2, scratch);
  const int64_t f = R.PosFrac >> 16;
  for (int c = 0; c < Ch; ++c) {
    const int64_t a = s[c], b = s[Ch + c];
    Out[c] = static_cast<float>(a * 65536 + (b - a) * f) * (OneOver32768 / 65536.0f);
  }
}

template <typename T, int Ch>
inline void SixPoint(const TWaveReader& R, float* Out, float Scale) {
  T scratch[6 * Ch];
  const T* s = FramesAt<T, Ch>(R, int64_t(R.PosInt) - 2, 6, scratch);
  const float z = float(R.PosFrac) * Frac32Scale - 0.5f;
  for (int c = 0; c < Ch; ++c) Out[c] = SixPointAt<T, Ch>(s + c, z) * Scale;
}

template <typename T, int Ch>
int32_t ReadSixPoint(TWaveReader& R, float* Dst, int32_t Count, float Scale) {
  return RunReader<Ch>(R, Dst, Count, [Scale](const TWaveReader& R, float* Out) {
    SixPoint<T, Ch>(R, Out, Scale);
  });
}

}  // namespace

int32_t ReadWave16StereoLinear(TWaveReader& R, float* Dst, int32_t Count) {
  return RunReader<2>(R, Dst, Count, [](const TWaveReader& R, float* Out) { Linear16<2>(R, Out); });
}

int32_t ReadWave16MonoLinear(TWaveReader& R, float* Dst, int32_t Count) {
  return RunReader<1>(R, Dst, Count, [](const TWaveReader& R, float* Out) { Linear16<1>(R, Out); });
}

int32_t ReadWave16Stereo6Point(TWaveReader& R, float* Dst, int32_t Count) {
  return ReadSixPoint<int16_t, 2>(R, Dst, Count, OneOver32768);
}

int32_t ReadWave16Mono6Point(TWaveReader& R, float* Dst, int32_t Count) {
  return ReadSixPoint<int16_t, 1>(R, Dst, Count, OneOver32768);
}

int32_t ReadWaveFloatStereo6Point(TWaveReader& R, float* Dst, int32_t Count) {
  return ReadSixPoint<float, 2>(R, Dst, Count, 1.0f);
}

int32_t ReadWaveFloatMono6Point(TWaveReader& R, float* Dst, int32_t Count) {
  return ReadSixPoint<float, 1>(R, Dst, Count, 1.0f);
}

namespace {

// The recurrence state of one side of the sinc kernel: the values of the sine
// and of the window cosine at the current distance t and one step before it.
struct TSincSide {
  double t, dt;
  double sinCur, sinPrev;
  double cosCur, cosPrev;
};

// Adds the taps of one side, frames x[0], x[2], ... (stereo) at distances
// t, t + dt, ..., to left and right.
inline void AddSincSide(const int16_t* x, ptrdiff_t Stride, int32_t Taps, TSincSide s,
                        double TwoCosW, double TwoCosA, double& Left, double& Right) {
  for (int32_t k = 0; k < Taps; ++k) {
    const double weight = s.sinCur / (Pi * s.t) * (s.cosCur * s.cosCur);
    Left += x[k * Stride] * weight;
    Right += x[k * Stride + 1] * weight;
    const double sinNext = TwoCosW * s.sinCur - s.sinPrev;
    const double cosNext = TwoCosA * s.cosCur - s.cosPrev;
    s.sinPrev = s.sinCur;
    s.sinCur = sinNext;
    s.cosPrev = s.cosCur;
    s.cosCur = cosNext;
    s.t += s.dt;
  }
}

}  // namespace

// Each tap j = i - Taps + 1 .. i + Taps at distance t = (i + frac) - j weighs
// sin(pi·fc·t) / (pi·t) · cos²(pi·t / (2·Taps)). Both the sine and the window
// cosine advance by a fixed angle per tap, so after two seeds each comes from
// the recurrence u[k+1] = 2·cos(step)·u[k] - u[k-1]. The recurrences start at
// the two centre taps and run outwards: their rounding errors grow with the
// distance, where 1/t keeps them small, and the centre weights (t near 0,
// where an absolute error in the sine would count most) come straight from the
// seeds.
int32_t ReadWave16StereoSinc(TWaveReader& R, float* Dst, int32_t Count) {
  const TWaveReaderSinc sinc = WaveReaderSinc;
  const int32_t taps = std::clamp(sinc.Taps, 1, MaxSincTaps);
  // The cutoff follows the step's size (a reader moving backwards filters
  // like one moving forwards at the same rate).
  const double speed = std::fabs(double(int64_t(WaveReaderSpeed(R))) * TwoPowMinus32);
  const double fc = speed > 1.0 ? 1.0 / speed : 1.0;
  const double w = Pi * fc;
  const double twoCosW = 2.0 * std::cos(w);
  int16_t scratch[2 * 2 * MaxSincTaps];
  return RunReader<2>(R, Dst, Count, [&](const TWaveReader& R, float* Out) {
    const int16_t* s = FramesAt<int16_t, 2>(R, int64_t(R.PosInt) - taps + 1, 2 * taps, scratch);
    const int16_t* centre = s + 2 * (taps - 1);  // frame i
    // A zero fraction would put the centre tap at t = 0.
    const double frac = R.PosFrac == 0 ? TwoPowMinus32 : R.PosFrac * TwoPowMinus32;
    const double sin0 = std::sin(w * frac), sin1 = std::sin(w * (frac - 1.0));
    const double cos0 = std::cos(sinc.A * frac), cos1 = std::cos(sinc.A * (frac - 1.0));
    double left = 0.0, right = 0.0;
    // Frames i, i - 1, .. at t = frac, frac + 1, ..; then i + 1, i + 2, ..
    // at t = frac - 1, frac - 2, ...
    AddSincSide(centre, -2, taps, {frac, 1.0, sin0, sin1, cos0, cos1}, twoCosW, sinc.TwoCosA,
                left, right);
    AddSincSide(centre + 2, 2, taps, {frac - 1.0, -1.0, sin1, sin0, cos1, cos0}, twoCosW,
                sinc.TwoCosA, left, right);
    Out[0] = static_cast<float>(left * (1.0 / 32768.0));
    Out[1] = static_cast<float>(right * (1.0 / 32768.0));
  });
}

// ---------------------------------------------------------------------------
// Wave reader: selection

TWaveReadProc ReadWave16Stereo = ReadWave16Stereo6Point;
TWaveReadProc ReadWave16Mono = ReadWave16Mono6Point;
TWaveReadProc ReadWaveFloatStereo = ReadWaveFloatStereo6Point;
TWaveReadProc ReadWaveFloatMono = ReadWaveFloatMono6Point;

TWaveReaderSinc WaveReaderSinc;
uint8_t WaveReaderQuality = 2;

void SetWaveReaderQuality(uint8_t Quality) {
  WaveReaderQuality = Quality;
  switch (Quality) {
    case 1:
      ReadWave16Stereo = ReadWave16StereoLinear;
      ReadWave16Mono = ReadWave16MonoLinear;
      break;
    case 2:
      ReadWave16Stereo = ReadWave16Stereo6Point;
      ReadWave16Mono = ReadWave16Mono6Point;
      ReadWaveFloatStereo = ReadWaveFloatStereo6Point;
      ReadWaveFloatMono = ReadWaveFloatMono6Point;
      break;
    case 3:
    case 4:
    case 5:
    case 6:
      WaveReaderSinc.Taps = 32 << (Quality - 3);
      WaveReaderSinc.A = Pi / (2.0 * WaveReaderSinc.Taps);
      WaveReaderSinc.TwoCosA = 2.0 * std::cos(WaveReaderSinc.A);
      ReadWave16Stereo = ReadWave16StereoSinc;
      break;
    default:
      break;
  }
}

void InitSignalShaping() { SetWaveReaderQuality(2); }
