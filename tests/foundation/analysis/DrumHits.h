#pragma once
// Drum hits made by sox at a given rate (never resampled by our own code):
// a kick gliding from 60 to 45 Hz, a snare of 180 and 330 Hz tones with noise
// below 1 kHz, a 1.5 kHz percussion tone and a hi-hat of noise above 7 kHz,
// each fading out over its length; and a loop of them at known frames.
#include <string>
#include <vector>

#include "AnalysisSignals.h"

enum class TDrum { Kick, Snare, Perc, HiHat };

// The sox effects that make one part of a hit of Seconds. With DecayDb 0 the
// hit fades out linearly to silence at its end; otherwise it decays
// exponentially (a constant slope in dB) to DecayDb below its start at its
// end: sox's logarithmic fade falls 100 dB over its length.
inline std::vector<std::string> DrumParts(TDrum drum, double seconds, double decayDb) {
  const double fadeSeconds = decayDb > 0.0 ? seconds * 100.0 / decayDb : seconds;
  const std::string d = std::to_string(fadeSeconds);
  const std::string fade =
      std::string(decayDb > 0.0 ? " fade l 0 " : " fade t 0 ") + d + " " + d + " trim 0 " + std::to_string(seconds);
  switch (drum) {
    case TDrum::Kick: return {"synth " + d + " sine 60-45" + fade};
    case TDrum::Snare:
      return {"synth " + d + " sine 180 vol 0.3" + fade, "synth " + d + " sine 330 vol 0.3" + fade,
              "synth " + d + " whitenoise lowpass 1000 vol 0.5" + fade};
    case TDrum::Perc: return {"synth " + d + " sine 1500 vol 0.7" + fade};
    case TDrum::HiHat: return {"synth " + d + " whitenoise highpass 7000 vol 0.7" + fade};
  }
  return {};
}

// The hit as mono values; Work names a file of the test's folder.
inline std::vector<float> DrumHit(const std::string& work, TDrum drum, int rate, double seconds,
                                  double decayDb = 0.0) {
  std::vector<float> sum;
  for (const std::string& part : DrumParts(drum, seconds, decayDb)) {
    EXPECT_TRUE(Sox(work, "-R -r " + std::to_string(rate) + " -c 1 -b 32 -e float", part));  // -R: repeatable noise
    TWAVSample s;
    EXPECT_EQ(LoadWAVFile(s, work), 0);
    if (sum.size() < static_cast<size_t>(s.Length)) sum.resize(static_cast<size_t>(s.Length), 0.0f);
    for (int32_t i = 0; i < s.Length; ++i) sum[static_cast<size_t>(i)] += s.GetValue(i, 0);
  }
  return sum;
}

struct TDrumLoop {
  std::vector<float> Mono;
  std::vector<int> Hits;  // the first frame of each hit
  std::vector<TDrum> Drums;
};

// Eight hits (kick, hat, snare, hat, kick, perc, snare, hat) 0.5 s apart from
// 0.25 s on (Start seconds for the first), silence between, in a 4 s loop.
inline TDrumLoop DrumLoop(const std::string& work, int rate, double hitSeconds, double start = 0.25,
                          double decayDb = 0.0) {
  TDrumLoop loop;
  loop.Mono.assign(static_cast<size_t>(4 * rate), 0.0f);
  loop.Drums = {TDrum::Kick, TDrum::HiHat, TDrum::Snare, TDrum::HiHat,
                TDrum::Kick, TDrum::Perc,  TDrum::Snare, TDrum::HiHat};
  std::vector<std::vector<float>> hits;
  for (TDrum d : {TDrum::Kick, TDrum::Snare, TDrum::Perc, TDrum::HiHat}) hits.push_back(DrumHit(work, d, rate, hitSeconds, decayDb));
  for (size_t k = 0; k < loop.Drums.size(); ++k) {
    const int at = static_cast<int>(Round64((start + 0.5 * static_cast<double>(k)) * rate));
    loop.Hits.push_back(at);
    const std::vector<float>& h = hits[static_cast<size_t>(loop.Drums[k])];
    for (size_t i = 0; i < h.size() && at + i < loop.Mono.size(); ++i) loop.Mono[at + i] = h[i];
  }
  return loop;
}

// Mono as a sample of Channels channels in Format (0 16-bit, 1 float).
inline std::unique_ptr<TWAVSample> LoopSample(const std::vector<float>& mono, int channels, int format,
                                              double rate) {
  auto s = SampleOf(mono, channels, rate);
  if (format != 1) s->ConvertFormat(static_cast<uint8_t>(channels), static_cast<uint8_t>(format), false, false);
  return s;
}
