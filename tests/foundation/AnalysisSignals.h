#pragma once
// What the analysis tests share: the real Elastique.so of this build, test
// tones, and the measurements they judge by (frequency by interpolated zero
// crossings, level by RMS, edges by a 5 ms RMS).
#include <cmath>
#include <string>
#include <vector>

#include "Rounding.h"
#include "analysis/ElastiqueLibrary.h"

inline const std::string RealElastique = TAVMIR_DIST_DIR "/Elastique.so";

inline std::vector<float> Sine(double freq, double rate, int frames, double level = 0.5, int from = 0,
                               int to = -1) {
  std::vector<float> x(static_cast<size_t>(frames), 0.0f);
  if (to < 0) to = frames;
  for (int i = from; i < to; ++i) x[static_cast<size_t>(i)] = static_cast<float>(level * std::sin(2.0 * M_PI * freq * i / rate));
  return x;
}

// Every Step-th value of X from Offset (one channel of interleaved frames).
inline std::vector<float> ChannelOf(const std::vector<float>& x, int step, int offset) {
  std::vector<float> c;
  for (size_t i = static_cast<size_t>(offset); i < x.size(); i += static_cast<size_t>(step)) c.push_back(x[i]);
  return c;
}

// The frequency from rising zero crossings, interpolated, over From..To.
inline double ZeroCrossingFrequency(const std::vector<float>& x, double rate, size_t from, size_t to) {
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = from + 1; i < to && i < x.size(); ++i)
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t; else ++count;
      last = t;
    }
  return count > 0 ? count * rate / (last - first) : 0.0;
}

// The frequency over the middle half.
inline double MiddleFrequency(const std::vector<float>& x, double rate) {
  return ZeroCrossingFrequency(x, rate, x.size() / 4, 3 * x.size() / 4);
}

inline double Rms(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0.0;
  for (size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
  return to > from ? std::sqrt(s / static_cast<double>(to - from)) : 0.0;
}

inline double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// The first and last frames where a 5 ms RMS is at least half (-6 dB) of
// Level; {-1, -1} when none.
inline std::pair<int, int> Edges(const std::vector<float>& x, double rate, double level) {
  const size_t w = static_cast<size_t>(0.005 * rate);
  std::vector<double> sum(x.size() + 1, 0.0);
  for (size_t i = 0; i < x.size(); ++i) sum[i + 1] = sum[i] + static_cast<double>(x[i]) * x[i];
  int first = -1, last = -1;
  for (size_t i = 0; i + w <= x.size(); ++i) {
    if (std::sqrt((sum[i + w] - sum[i]) / static_cast<double>(w)) >= 0.5 * level) {
      if (first < 0) first = static_cast<int>(i + w / 2);
      last = static_cast<int>(i + w / 2);
    }
  }
  return {first, last};
}

#include "SampleTests.h"

// The sample tests' fixture with this build's Elastique.so named.
class AnalysisTest : public SampleTest {
 protected:
  static void SetUpTestSuite() {
    SampleTest::SetUpTestSuite();
    ElastiqueLibraryName = RealElastique;
  }
};

// A float sample of Channels channels holding Mono in each.
inline std::unique_ptr<TWAVSample> SampleOf(const std::vector<float>& mono, int channels, double rate) {
  auto s = std::make_unique<TWAVSample>(static_cast<uint8_t>(channels), uint8_t(1), static_cast<int32_t>(mono.size()),
                                        true);
  s->SampleRate = s->NominalRate = rate;
  for (size_t i = 0; i < mono.size(); ++i)
    for (int c = 0; c < channels; ++c) s->SetValue(static_cast<int32_t>(i), c, mono[i]);
  return s;
}

// Runs sox to make Path from nothing, Format its format options and
// Effects its effects ("synth ..."); true when it did.
inline bool Sox(const std::string& path, const std::string& format, const std::string& effects) {
  return std::system(("sox -n " + format + " '" + path + "' " + effects + " 2>/dev/null").c_str()) == 0;
}

// A 5 ms 1 kHz click of Level at every frame of Clicks into X.
inline void AddClicks(std::vector<float>& x, double rate, const std::vector<int>& clicks, double level) {
  const int n = static_cast<int>(0.005 * rate);
  for (int at : clicks)
    for (int i = 0; i < n && at + i < static_cast<int>(x.size()); ++i)
      x[static_cast<size_t>(at + i)] += static_cast<float>(level * std::sin(2 * M_PI * 1000.0 * i / rate));
}

// The bar fixture: at Bpm, beats from 0.25 s on, the first of them beat 2 of
// its bar; beat 1 of each bar a 60 Hz kick with a loud click, beats 2 to 4
// clicks 12 dB softer. Beats holds the click frames, Downbeats those of the
// kicks (the first at 1.75 s at 120 BPM).
struct TBarFixture {
  std::vector<float> Mono;
  std::vector<int> Beats, Downbeats;
};

inline TBarFixture BarFixture(double seconds, double rate, double bpm = 120.0) {
  TBarFixture f;
  f.Mono.assign(static_cast<size_t>(seconds * rate), 0.0f);
  const double beat = 60.0 / bpm;
  for (int k = 0;; ++k) {
    const int at = static_cast<int>(Round64((0.25 + k * beat) * rate));
    if (at >= static_cast<int>(f.Mono.size())) break;
    f.Beats.push_back(at);
    const bool one = k % 4 == 3;
    if (one) {
      f.Downbeats.push_back(at);
      for (int i = 0; i < static_cast<int>(0.4 * rate) && at + i < static_cast<int>(f.Mono.size()); ++i)
        f.Mono[static_cast<size_t>(at + i)] +=
            static_cast<float>(0.5 * std::exp(-i / (0.04 * rate)) * std::sin(2 * M_PI * 60.0 * i / rate));
    }
    AddClicks(f.Mono, rate, {at}, one ? 0.4 : 0.1);
  }
  return f;
}
