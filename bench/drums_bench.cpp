// The drum tools: beat detection (analysis and slice picking) on a minute of
// a synthetic drum loop at 44.1 kHz mono and at 96 kHz stereo, beside
// aubio's onset detector on the same audio; and the drum stretcher doubling
// a 4 s loop of eight slices in each fill mode, beside rubberband stretching
// the whole loop offline with its percussive options. Prints frames per
// second, real-time factors and our/reference time ratios.
#include <aubio/aubio.h>
#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "BenchSignals.h"
#include "analysis/DSP_BeatDetection.h"
#include "analysis/DSP_DrumStretching.h"
#include "analysis/ElastiqueLibrary.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"

namespace {

std::map<std::string, double> gSeconds;  // work seconds per run

// Records the work seconds of one run of the benchmark's body.
void Record(benchmark::State& state, const std::string& name, double seconds) {
  gSeconds[name] = seconds / static_cast<double>(state.iterations());
}

// A drum loop of Seconds: a hit every quarter second, alternating a low
// decaying tone (kick), noise with a tone (snare) and short noise (hat),
// over a little background noise. Mono values.
std::vector<float> DrumLoopValues(double rate, double seconds) {
  const size_t n = static_cast<size_t>(rate * seconds);
  std::vector<float> x = Noise(n, 0.001f);
  const std::vector<float> noise = Noise(static_cast<size_t>(rate), 0.5f);
  const size_t step = static_cast<size_t>(rate / 4);
  for (size_t at = 0, k = 0; at < n; at += step, ++k) {
    const size_t len = std::min(step, n - at);
    for (size_t i = 0; i < len; ++i) {
      const double t = i / rate;
      double v = 0.0;
      switch (k % 4) {
        case 0: v = 0.8 * std::exp(-t / 0.06) * std::sin(2 * M_PI * 55 * t); break;
        case 2: v = std::exp(-t / 0.05) * (0.3 * std::sin(2 * M_PI * 190 * t) + noise[i]); break;
        default: v = std::exp(-t / 0.015) * noise[(i * 7) % noise.size()]; break;
      }
      x[at + i] += static_cast<float>(v);
    }
  }
  return x;
}

std::unique_ptr<TWAVSample> FloatSample(const std::vector<float>& mono, int channels, double rate) {
  auto s = std::make_unique<TWAVSample>(static_cast<uint8_t>(channels), uint8_t(1), static_cast<int32_t>(mono.size()),
                                        true);
  s->SampleRate = s->NominalRate = rate;
  for (size_t i = 0; i < mono.size(); ++i)
    for (int c = 0; c < channels; ++c) s->SetValue(static_cast<int32_t>(i), c, mono[i]);
  return s;
}

constexpr double DetectSeconds = 60.0;

std::string FormatName(double rate, int channels) {
  return std::to_string(static_cast<int>(rate / 1000)) + (channels == 1 ? " kHz mono" : " kHz stereo");
}

void BeatDetection(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  auto s = FloatSample(DrumLoopValues(rate, DetectSeconds), channels, rate);
  size_t slices = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TBeatDetector d;
    d.Analyze(s.get());
    d.DetectSlices();
    slices = d.Slices.size();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["slices"] = static_cast<double>(slices);
  ReportFrames(state, s->Length, static_cast<int32_t>(rate));
  Record(state, "beats ours " + FormatName(rate, channels), seconds);
}

// aubio's default onset detector over the mono mix of the same loop.
void AubioOnsets(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const std::vector<float> mono = DrumLoopValues(rate, DetectSeconds);
  std::vector<float> frames(mono.size() * static_cast<size_t>(channels));
  for (size_t i = 0; i < mono.size(); ++i)
    for (int c = 0; c < channels; ++c) frames[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = mono[i];
  const uint_t hop = 256, window = 1024;
  size_t onsets = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    aubio_onset_t* o = new_aubio_onset("default", window, hop, static_cast<uint_t>(rate));
    fvec_t* in = new_fvec(hop);
    fvec_t* out = new_fvec(1);
    onsets = 0;
    for (size_t pos = 0; pos + hop <= mono.size(); pos += hop) {
      for (uint_t i = 0; i < hop; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += frames[(pos + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        in->data[i] = sum / static_cast<float>(channels);
      }
      aubio_onset_do(o, in, out);
      onsets += out->data[0] != 0.0f;
    }
    del_fvec(out);
    del_fvec(in);
    del_aubio_onset(o);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["onsets"] = static_cast<double>(onsets);
  ReportFrames(state, static_cast<int64_t>(mono.size()), static_cast<int32_t>(rate));
  Record(state, "beats aubio " + FormatName(rate, channels), seconds);
}

constexpr double StretchRate = 44100.0;
constexpr double StretchSeconds = 4.0;

// The 4 s loop with a marker at each of its eight half-second slices.
std::unique_ptr<TWAVSample> SlicedLoop() {
  auto s = FloatSample(DrumLoopValues(StretchRate, StretchSeconds), 1, StretchRate);
  for (int k = 0; k < 8; ++k) s->AddRegion("", static_cast<int32_t>(k * StretchRate / 2), MaxInt);
  return s;
}

void DrumStretch(benchmark::State& state) {
  const int fill = static_cast<int>(state.range(0));
  double seconds = 0.0;
  int32_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto s = SlicedLoop();
    frames = s->Length;
    TDrumStretcher d;
    d.StretchFactor = 2.0;
    d.PitchFactor = 1.0;
    d.FillMode = fill;
    d.SetSample(s.get());
    int32_t end = s->Length - 1;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    d.StretchRange(0, end);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(end);
  }
  ReportFrames(state, frames, static_cast<int32_t>(StretchRate));
  Record(state, "stretch ours fill " + std::to_string(fill), seconds);
}

// rubberband doubling the whole loop offline: study, then process, with
// crisp transients and the percussive detector.
void RubberbandStretch(benchmark::State& state) {
  using R = RubberBand::RubberBandStretcher;
  const std::vector<float> x = DrumLoopValues(StretchRate, StretchSeconds);
  std::vector<float> out(8192);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    R rb(static_cast<size_t>(StretchRate), 1,
         R::OptionProcessOffline | R::OptionThreadingNever | R::OptionTransientsCrisp | R::OptionDetectorPercussive,
         2.0, 1.0);
    rb.setMaxProcessSize(4096);
    rb.setExpectedInputDuration(x.size());
    for (size_t pos = 0; pos < x.size(); pos += 4096) {
      const float* in[1] = {x.data() + pos};
      rb.study(in, std::min<size_t>(4096, x.size() - pos), pos + 4096 >= x.size());
    }
    for (size_t pos = 0; pos < x.size(); pos += 4096) {
      const float* in[1] = {x.data() + pos};
      rb.process(in, std::min<size_t>(4096, x.size() - pos), pos + 4096 >= x.size());
      for (int avail = rb.available(); avail > 0; avail = rb.available()) {
        float* o[1] = {out.data()};
        rb.retrieve(o, std::min<size_t>(static_cast<size_t>(avail), out.size()));
      }
    }
    benchmark::DoNotOptimize(out.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  ReportFrames(state, static_cast<int64_t>(x.size()), static_cast<int32_t>(StretchRate));
  Record(state, "stretch rubberband", seconds);
}

}  // namespace

BENCHMARK(BeatDetection)->Args({44100, 1})->Args({96000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(AubioOnsets)->Args({44100, 1})->Args({96000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(DrumStretch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(RubberbandStretch)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  if (!LoadIPPLibrary()) std::fprintf(stderr, "DSP_IPP.so not bound\n");
  ElastiqueLibraryName = TAVMIR_DIST_DIR "/Elastique.so";
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nreal-time factors (audio seconds per second of work):\n");
  for (const auto& [name, seconds] : gSeconds)
    std::printf("  %-32s %9.1f x\n", name.c_str(),
                (name.rfind("beats", 0) == 0 ? DetectSeconds : StretchSeconds) / seconds);
  std::printf("ratios (our time / reference time):\n");
  for (const char* format : {"44 kHz mono", "96 kHz stereo"}) {
    const std::string ours = std::string("beats ours ") + format, aubio = std::string("beats aubio ") + format;
    if (gSeconds.count(ours) && gSeconds.count(aubio))
      std::printf("  beat detection, %-14s / aubio onsets:    %.2f\n", format, gSeconds[ours] / gSeconds[aubio]);
  }
  const std::string a = "beats ours 44 kHz mono", b = "beats ours 96 kHz stereo";
  if (gSeconds.count(a) && gSeconds.count(b))
    std::printf("  beat detection, 96 kHz stereo / 44 kHz mono (same duration): %.2f\n", gSeconds[b] / gSeconds[a]);
  for (int fill : {0, 1, 2}) {
    const std::string ours = "stretch ours fill " + std::to_string(fill);
    if (gSeconds.count(ours) && gSeconds.count("stretch rubberband"))
      std::printf("  drum stretch x2, fill mode %d / rubberband offline: %.2f\n", fill,
                  gSeconds[ours] / gSeconds["stretch rubberband"]);
  }
  return 0;
}
