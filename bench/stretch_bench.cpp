// The time stretcher beside rubberband used directly with the same options
// (real-time mode as the layer runs it, and offline: study, then process),
// and the tempo and pitch detectors. Prints real-time factors (seconds of
// audio per second of work) and our/direct ratios.
#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSignals.h"
#include "Rounding.h"
#include "analysis/DSP_PitchDetection.h"
#include "analysis/DSP_Stretching.h"
#include "analysis/DSP_TempoDetection2.h"
#include "analysis/DSP_TempoDetection3.h"
#include "analysis/ElastiqueLibrary.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"

namespace {

constexpr double Rate = 44100.0;
constexpr int StretchSeconds = 10;
constexpr double StretchFactor = 1.25;
const double PitchFactor = std::pow(2.0, 2.0 / 12.0);

std::map<std::string, double> gRealTime;  // audio seconds per second of work

// Times the body over the benchmark's iterations and records its real-time factor.
template <typename Body>
void Timed(benchmark::State& state, const std::string& name, double audioSeconds, Body body) {
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double factor = audioSeconds * static_cast<double>(state.iterations()) / seconds;
  gRealTime[name] = factor;
  state.counters["realtime_x"] = factor;
}

const std::vector<float>& StereoSource() {
  static const std::vector<float> v = Noise(static_cast<size_t>(2 * Rate * StretchSeconds), 0.5f);
  return v;
}

void Ours(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const std::vector<float>& src = StereoSource();
  const int srcFrames = static_cast<int>(src.size() / 2);
  const int dstFrames = static_cast<int>(Round64(srcFrames * StretchFactor));
  std::vector<float> dst(static_cast<size_t>(dstFrames) * 2);
  TTimeStretcher s;
  if (s.Init(1024, 2, static_cast<float>(Rate), mode) != 0) {
    state.SkipWithError("Elastique.so not loaded");
    return;
  }
  Timed(state, "ours " + std::to_string(mode), StretchSeconds, [&] {
    s.Process(src.data(), dst.data(), srcFrames, dstFrames, static_cast<float>(PitchFactor), 2, true);
  });
}

RubberBand::RubberBandStretcher::Options DirectOptions(int mode, bool realTime) {
  using R = RubberBand::RubberBandStretcher;
  return (realTime ? R::OptionProcessRealTime : R::OptionProcessOffline) | R::OptionThreadingNever |
         R::OptionPitchHighQuality | (mode == 2 ? R::OptionEngineFaster : R::OptionEngineFiner);
}

void Direct(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const bool realTime = state.range(1) != 0;
  const std::vector<float>& src = StereoSource();
  const size_t frames = src.size() / 2;
  std::vector<float> l(frames), r(frames), outL(8192), outR(8192);
  for (size_t i = 0; i < frames; ++i) l[i] = src[2 * i], r[i] = src[2 * i + 1];
  Timed(state, std::string(realTime ? "direct rt " : "direct offline ") + std::to_string(mode), StretchSeconds, [&] {
    RubberBand::RubberBandStretcher rb(static_cast<size_t>(Rate), 2, DirectOptions(mode, realTime), StretchFactor,
                                       PitchFactor);
    rb.setMaxProcessSize(4096);
    if (!realTime) {
      rb.setExpectedInputDuration(frames);
      for (size_t pos = 0; pos < frames; pos += 4096) {
        const float* in[2] = {l.data() + pos, r.data() + pos};
        rb.study(in, std::min<size_t>(4096, frames - pos), pos + 4096 >= frames);
      }
    }
    for (size_t pos = 0; pos < frames; pos += 4096) {
      const float* in[2] = {l.data() + pos, r.data() + pos};
      rb.process(in, std::min<size_t>(4096, frames - pos), pos + 4096 >= frames);
      for (int avail = rb.available(); avail > 0; avail = rb.available()) {
        float* out[2] = {outL.data(), outR.data()};
        rb.retrieve(out, std::min<size_t>(static_cast<size_t>(avail), 8192));
      }
    }
    benchmark::DoNotOptimize(outL.data());
  });
}

std::unique_ptr<TWAVSample> ClickSample(int seconds, int channels) {
  const std::vector<float> noise = Noise(static_cast<size_t>(Rate * seconds), 0.02f);
  auto s = std::make_unique<TWAVSample>(static_cast<uint8_t>(channels), uint8_t(1), static_cast<int32_t>(noise.size()),
                                        true);
  for (size_t i = 0; i < noise.size(); ++i) {
    const double t = std::fmod(i / Rate, 0.5);
    const float click = t < 0.005 ? static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * t)) : 0.0f;
    for (int c = 0; c < channels; ++c) s->SetValue(static_cast<int32_t>(i), c, noise[i] + click);
  }
  return s;
}

void TempoOwn(benchmark::State& state) {
  auto s = ClickSample(30, 2);
  Timed(state, "tempo (own detector)", 30, [&] {
    TTempoDetectorEx d;
    d.Detect(s.get());
    benchmark::DoNotOptimize(d.Tempo);
  });
}

void TempoEngine(benchmark::State& state) {
  auto s = ClickSample(30, 2);
  Timed(state, "tempo (layer's engine)", 30, [&] {
    TTempoDetector d(s.get());
    d.Detect(2);
  });
}

void Pitch(benchmark::State& state) {
  auto s = std::make_unique<TWAVSample>(uint8_t(1), uint8_t(1), static_cast<int32_t>(Rate * 10), true);
  for (int32_t i = 0; i < s->Length; ++i) s->SetValue(i, 0, static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * i / Rate)));
  Timed(state, "pitch", 10, [&] {
    TPitchDetector d(s.get());
    benchmark::DoNotOptimize(d.ComputePitchSegments(0));
  });
}

}  // namespace

BENCHMARK(Ours)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct)->Args({0, 1})->Args({2, 1})->Args({0, 0})->Args({2, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(TempoOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(TempoEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(Pitch)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  if (!LoadIPPLibrary()) std::fprintf(stderr, "DSP_IPP.so not bound\n");
  ElastiqueLibraryName = TAVMIR_DIST_DIR "/Elastique.so";
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nreal-time factors (audio seconds per second of work):\n");
  for (const auto& [name, factor] : gRealTime) std::printf("  %-26s %8.1f x\n", name.c_str(), factor);
  for (int mode : {0, 2}) {
    const std::string ours = "ours " + std::to_string(mode);
    for (const char* kind : {"direct rt ", "direct offline "}) {
      const std::string direct = kind + std::to_string(mode);
      if (gRealTime.count(ours) && gRealTime.count(direct))
        std::printf("  mode %d: our time / %-15s time = %.2f\n", mode, kind, gRealTime[direct] / gRealTime[ours]);
    }
  }
  return 0;
}
