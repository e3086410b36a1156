#pragma once
// TSpectralPrint names a short percussive sound by the loudest of four
// weighted bands (kick, snare, percussion, hi-hat): a range of a sample,
// made mono 44100 Hz float and faded in over 5 ms, runs through each band's
// two high-pass and two low-pass biquads; the RMS of each band's output
// times its weight is kept in Levels.
//
// One thread at a time per object.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dsp/AudioRenderer.h"
#include "dsp/DSP_FiltersEx.h"
#include "sample/WAV.h"

inline constexpr int32_t SpectralBandCount = 4;

struct TSpectralBand {
  std::array<TBiquadCoefs, 4> Filters;  // high pass, high pass, low pass, low pass
  float Weight = 1.0f;
};

class TSpectralPrint {
 public:
  std::array<TSpectralBand, SpectralBandCount> Bands;
  std::unique_ptr<TWAVSample> Levels;  // one float channel, frame b = band b's weighted level
  std::unique_ptr<TAudioRenderer> Renderer;

  TSpectralPrint();
  ~TSpectralPrint();
  TSpectralPrint(const TSpectralPrint&) = delete;
  TSpectralPrint& operator=(const TSpectralPrint&) = delete;

  // Fills Levels from frames Start..End of Sample, clamped to the sample; an
  // empty sample or range, or one without a positive rate, gives four zeros.
  void Analyze(TWAVSample& Sample, int32_t Start, int32_t End);
  // The name of the loudest band: "Kick", "Snare", "Perc" or "HiHat". The
  // kick band counts only from 0.05; equal levels keep the earlier band.
  void Classify(std::string& Name) const;
};
