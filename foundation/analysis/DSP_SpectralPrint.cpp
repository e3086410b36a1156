#include "DSP_SpectralPrint.h"

#include <cmath>
#include <vector>

#include "Rounding.h"

namespace {

struct TBandSpec {
  const char* Name;
  double HighPass;  // Hz
  double LowPass;   // Hz
  float Weight;
};

constexpr TBandSpec BandTable[SpectralBandCount] = {
    {"Kick", 30.0, 120.0, 1.0f},
    {"Snare", 160.0, 1000.0, 1.25f},
    {"Perc", 1000.0, 2000.0, 1.0f},
    {"HiHat", 2000.0, 14000.0, 2.0f},
};

// Damping of the first and second biquad of each pair (AlphaTerm = sin w x
// damping): together a steep fourth-order edge.
constexpr double Damping[2] = {0.356510361215121, 0.943792598854838};

constexpr int32_t LowPassKind = 1;
constexpr int32_t HighPassKind = 4;
constexpr int32_t RaisedCosine = 4;
constexpr int32_t InsertMode = 0;
constexpr uint8_t FloatFormat = 1;
constexpr uint8_t ResampleSinc32 = 3;
constexpr double PrintRate = 44100.0;
constexpr float KickMinimum = 0.05f;

}  // namespace

TSpectralPrint::TSpectralPrint()
    : Levels(std::make_unique<TWAVSample>(uint8_t(1), FloatFormat, SpectralBandCount, true)),
      Renderer(std::make_unique<TAudioRenderer>()) {
  Renderer->SetSampleRate(static_cast<int32_t>(PrintRate));
  for (int32_t b = 0; b < SpectralBandCount; ++b) {
    for (int32_t k = 0; k < 4; ++k) {
      TBiquadCoefs& f = Bands[b].Filters[k];
      f.Kind = k < 2 ? HighPassKind : LowPassKind;
      f.Freq = static_cast<float>(k < 2 ? BandTable[b].HighPass : BandTable[b].LowPass);
      const double w = f.Freq * Renderer->TwoPiOverRate;
      CalcBiquadCoefs(f, 0.0, std::sin(w) * Damping[k & 1], std::sin(w), std::cos(w));
    }
    Bands[b].Weight = BandTable[b].Weight;
  }
}

TSpectralPrint::~TSpectralPrint() = default;

void TSpectralPrint::Analyze(TWAVSample& Sample, int32_t Start, int32_t End) {
  for (int32_t b = 0; b < SpectralBandCount; ++b) Levels->SetValue(b, 0, 0.0f);
  Start = std::max(Start, 0);
  End = std::min(End, Sample.Length - 1);
  if (Sample.IsEmpty() || Start > End || !(Sample.SampleRate > 0.0) || !std::isfinite(Sample.SampleRate)) return;

  TWAVSample copy(Sample, false);
  int32_t to = 0, toEnd = End - Start;
  copy.PasteSample(Sample, Start, to, toEnd, InsertMode, false);
  copy.ConvertFormat(1, FloatFormat, false, false);
  copy.SetSampleRate(ResampleSinc32, PrintRate);
  if (copy.IsEmpty()) return;
  copy.Fade(0, Round(copy.MsToFrames(5.0)), 0.0f, 1.0f, RaisedCosine, 0.0);

  TWAVSample out(uint8_t(1), FloatFormat, copy.Length, true);
  out.SetSampleRate(0, PrintRate);
  const float* x = reinterpret_cast<const float*>(copy.FramePtr(0));
  float* y = reinterpret_cast<float*>(out.FramePtr(0));
  for (int32_t b = 0; b < SpectralBandCount; ++b) {
    for (int32_t k = 0; k < 4; ++k) {
      double state[8] = {};
      BiquadMono(Bands[b].Filters[k], state, k == 0 ? x : y, copy.Length, y);
    }
    Levels->SetValue(b, 0, static_cast<float>(out.GetRMS(0, out.Length - 1) * Bands[b].Weight));
  }
}

void TSpectralPrint::Classify(std::string& Name) const {
  float best = 0.0f;
  int32_t index = 0;
  for (int32_t b = 0; b < SpectralBandCount; ++b) {
    const float level = Levels->GetValue(b, 0);
    if (level > best && (b != 0 || level >= KickMinimum)) {
      index = b;
      best = level;
    }
  }
  Name = BandTable[index].Name;
}
