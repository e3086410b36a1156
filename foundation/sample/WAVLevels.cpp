// Levels, gains and noise.
#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "WAV.h"
#include "dsp/DSP_IPP.h"
#include "dsp/DSP_Mixing.h"
#include "dsp/SoundKernels.h"

namespace {

constexpr int32_t ScanBlock = 65536;

// Calls Fn(value) for every channel value of frames Start..End, reading
// mapped frames through a view of their own, a block at a time. False when
// a block could not be mapped.
template <typename Fn>
bool ForEachValue(TWAVSample& S, int32_t Start, int32_t End, Fn fn) {
  TWAVView view;
  bool ok = true;
  for (int32_t from = Start; from <= End; from += ScanBlock) {
    const int32_t to = std::min(End, from + ScanBlock - 1);
    const uint8_t* p = S.MapRange(view, from, to);
    if (!p) {
      ok = false;
      break;
    }
    const int64_t values = int64_t(to - from + 1) * S.Channels;
    switch (S.SampleFormat) {
      case 0:
        for (int64_t i = 0; i < values; ++i) fn(reinterpret_cast<const int16_t*>(p)[i] * (1.0 / 32768));
        break;
      case 1:
        for (int64_t i = 0; i < values; ++i) fn(double(reinterpret_cast<const float*>(p)[i]));
        break;
      default:
        for (int64_t i = 0; i < values; ++i) fn(reinterpret_cast<const double*>(p)[i]);
        break;
    }
  }
  ReleaseWAVView(view);
  return ok;
}

}  // namespace

float TWAVSample::GetPeak(int32_t Start, int32_t End) {
  if (IsEmpty()) return 0.0f;
  ClampRange(Start, End);
  double peak = 0;
  ForEachValue(*this, Start, End, [&](double v) { peak = std::max(peak, std::fabs(v)); });
  return static_cast<float>(peak);
}

double TWAVSample::GetRMS(int32_t Start, int32_t End) {
  if (IsEmpty()) return 0.0;
  ClampRange(Start, End);
  double sum = 0;
  ForEachValue(*this, Start, End, [&](double v) { sum += v * v; });
  return std::sqrt(sum / (double(End - Start + 1) * Channels));
}

void TWAVSample::Amplify(int32_t Start, int32_t End, float Gain) {
  if (!CutToData(Start, End)) return;
  LoadIntoMemory();
  ConvertFormat(Channels, 1, false, false);
  if (IsEmpty()) return;
  ippsMulC_32f_I(Gain, reinterpret_cast<float*>(FramePtr(Start)), (End - Start + 1) * Channels);
  Changed(false);
}

void TWAVSample::FillNoise(int32_t Start, int32_t End, bool Gaussian, float Level, int32_t Seed) {
  if (!CutToData(Start, End)) return;
  LoadIntoMemory();
  ConvertFormat(Channels, 1, false, false);
  if (IsEmpty()) return;
  const int32_t n = End - Start + 1;
  std::vector<float> block(n);
  auto* frames = reinterpret_cast<float*>(FramePtr(Start));
  for (int32_t c = 0; c < Channels; ++c) {
    unsigned int seed = static_cast<unsigned int>(Seed);
    if (Seed == MaxInt && getrandom(&seed, sizeof(seed), 0) != sizeof(seed)) seed ^= static_cast<unsigned int>(c + 1);
    if (Gaussian)
      ippsRandGauss_Direct_32f(block.data(), n, 0.0f, Level, &seed);
    else
      ippsRandUniform_Direct_32f(block.data(), n, -Level, Level, &seed);
    for (int32_t i = 0; i < n; ++i) frames[int64_t(i) * Channels + c] = block[i];
  }
  Changed(false);
}

bool TWAVSample::IsMonoSignal() {
  if (Channels == 1 || IsEmpty()) return true;
  TWAVView view;
  const int32_t half = BytesPerSample();
  bool mono = true;
  for (int32_t from = 0; from < Length && mono; from += ScanBlock) {
    const int32_t to = std::min(Length - 1, from + ScanBlock - 1);
    const uint8_t* p = MapRange(view, from, to);
    if (!p) {
      mono = false;
      break;
    }
    for (int32_t f = 0; f <= to - from && mono; ++f) {
      const uint8_t* frame = p + (int64_t(f) << FrameShift);
      mono = std::memcmp(frame, frame + half, size_t(half)) == 0;
    }
  }
  ReleaseWAVView(view);
  return mono;
}

void TWAVSample::RemoveDCOffset(int32_t Start, int32_t End) {
  if (!IsValidFrame(Start) || !IsValidFrame(End) || Start > End) return;
  LoadIntoMemory();
  ConvertFormat(Channels, 1, false, false);
  if (IsEmpty()) return;
  auto* v = reinterpret_cast<float*>(FramePtr(Start));
  const int32_t n = End - Start + 1;
  for (int32_t c = 0; c < Channels; ++c) {
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += v[int64_t(i) * Channels + c];
    const float mean = static_cast<float>(sum / n);
    for (int32_t i = 0; i < n; ++i) v[int64_t(i) * Channels + c] -= mean;
  }
  Changed(false);
}

float TWAVSample::Normalize(int32_t Start, int32_t End, float Level, bool OnlyLower, bool UseRMS) {
  if (IsEmpty() || !CutToData(Start, End)) return 0.0f;
  LoadIntoMemory();
  ConvertFormat(Channels, 1, false, false);
  if (IsEmpty()) return 0.0f;
  const float m = UseRMS ? static_cast<float>(GetRMS(Start, End)) : GetPeak(Start, End);
  if (m > 0 && !(OnlyLower && m <= Level)) Amplify(Start, End, Level / m);
  return m;
}

void TWAVSample::ApplyGainCurve(int32_t Start, int32_t End, const float* Gains) {
  const int32_t origin = Start;
  if (!Gains || !CutToData(Start, End)) return;
  LoadIntoMemory();
  ConvertFormat(Channels, 1, false, false);
  if (IsEmpty()) return;
  auto* v = reinterpret_cast<float*>(Data);
  for (int32_t f = Start; f <= End; ++f)
    for (int32_t c = 0; c < Channels; ++c) v[int64_t(f) * Channels + c] *= Gains[f - origin];
  Changed(false);
}

void TWAVSample::ApplyStereoMix(int32_t Start, int32_t End, const TStereoMatrix* Mix) {
  if (!Mix || !CutToData(Start, End)) return;
  LoadIntoMemory();
  const bool neutral = IsNeutralMatrix(*Mix);
  ConvertFormat(neutral ? Channels : 2, 1, false, false);
  if (IsEmpty()) return;
  auto* v = reinterpret_cast<float*>(FramePtr(Start));
  const int32_t n = End - Start + 1;
  if (Channels == 1) {
    ippsMulC_32f_I(Mix->LL, v, n);
  } else {
    std::vector<float> src(v, v + int64_t(n) * 2);
    ApplyStereoMatrix(src.data(), v, n, *Mix);
  }
  Changed(false);
}
