// The whole synthesizer through the host's render call at 44.1 kHz in blocks
// of 256 frames, with a patch built through the engine's own interface: six
// operators in three phase-modulation pairs, one low-pass filter, the
// chorus, one delay line and the reverb.
//  - WholeSynth/voices/render: the real-time factor ("RealTime", seconds of
//    sound per second of work) for 1, 16 and 64 held notes, at draft (0) and
//    render (1) quality.
//  - MixEqualizer/factor: the three bands of the mixing equalizer over a host
//    block at effects rates x1 and x4 (the chorus, each delay mode, the
//    reverb and a decimator stage are in effects_bench and reverb_bench).
//  - SilentTail: 16 notes are released and 20 s rendered; the cost of a
//    block of the early tail, of the late tail (every output value below
//    2^-24) and of an idle instance without effects, each as a share of a
//    sounding 16-note block. A late tail dearer than the early one means
//    denormals.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "../tests/synth/VoiceTestHost.h"
#include "../tests/synth/WholeSynthPatch.h"

namespace {

constexpr int32_t Block = 256;
constexpr int32_t Rate = 44100;

struct TBenchSynth {
  TVoiceTestHost Host;
  TTestPlug* Plug;
  std::vector<float> Out = std::vector<float>(2 * Block);
  std::vector<intptr_t> Notes;

  explicit TBenchSynth(bool Render, bool Effects = true) : Plug(Host.MakeEngine(Rate)) {
    Plug->Dispatcher(HPM_SetBlockLength, 0, Block);
    if (Render) Plug->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
    BuildPatch(Effects);
  }
  ~TBenchSynth() {
    Plug->KillAllVoices();
    Plug->DestroySelf();
  }
  void Set(int32_t Index, int32_t Value) { Plug->ProcessParam(Index, Value, 1); }

  void BuildPatch(bool Effects) { BuildWholeSynthPatch(*Plug, Effects); }

  void Start(int32_t Count) {
    for (int32_t i = 0; i < Count; ++i)
      Notes.push_back(Plug->TriggerVoice(Host.Note(36.0f + static_cast<float>((7 * i) % 48)), i + 1));
  }
  void ReleaseAll() {
    for (intptr_t n : Notes)
      if (n) Plug->ReleaseVoice(n);
  }
  // One host block; the notes that ended are killed after it, as a host does.
  void RenderBlock() {
    std::fill(Out.begin(), Out.end(), 0.0f);
    int32_t n = Block;
    Plug->RenderGenerator(Out.data(), &n);
    for (const TVoiceTestHost::TCall& end : Host.TakeEnds()) {
      intptr_t& note = Notes[static_cast<size_t>(end.Tag - 1)];
      if (note) Plug->KillVoice(note);
      note = 0;
    }
  }
  float Peak() const {
    float peak = 0.0f;
    for (float x : Out) peak = std::max(peak, std::fabs(x));
    return peak;
  }
};

void ReportRealTime(benchmark::State& State, int32_t Frames) {
  State.counters["RealTime"] =
      benchmark::Counter(static_cast<double>(Frames) / Rate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WholeSynth(benchmark::State& State) {
  TBenchSynth synth(State.range(1) != 0);
  synth.Start(static_cast<int32_t>(State.range(0)));
  for (int32_t b = 0; b < 40; ++b) synth.RenderBlock();  // past the attacks, tables chosen
  for (auto _ : State) {
    synth.RenderBlock();
    benchmark::DoNotOptimize(synth.Out[0]);
  }
  ReportRealTime(State, Block);
  if (synth.Plug->MainVoiceCount != State.range(0)) State.SkipWithError("not every note sounds");
}
BENCHMARK(BM_WholeSynth)
    ->ArgNames({"voices", "render"})
    ->ArgsProduct({{1, 16, 64}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_MixEqualizer(benchmark::State& State) {
  TBenchSynth synth(false, false);
  for (int32_t band = 0; band < MixEQBandCount; ++band) synth.Set(587 + band, 600 - 450 * band);
  const int32_t frames = Block * static_cast<int32_t>(State.range(0));
  std::vector<float> buffer(2 * static_cast<size_t>(frames));
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.5f * static_cast<float>(std::sin(0.01 * i));
  for (auto _ : State) {
    synth.Plug->ProcessMixEQ(buffer.data(), frames);
    benchmark::DoNotOptimize(buffer[0]);
  }
  ReportRealTime(State, Block);
}
BENCHMARK(BM_MixEqualizer)->ArgName("factor")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// Seconds of work for one block.
template <typename TWork>
double Timed(TWork Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SilentTail(benchmark::State& State) {
  constexpr float LateLevel = 1.0f / (1 << 24);
  const bool render = State.range(0) != 0;
  double sounding = 0, early = 0, late = 0, idle = 0;
  int32_t earlyBlocks = 0, lateBlocks = 0;
  for (auto _ : State) {
    TBenchSynth synth(render);
    synth.Start(16);
    for (int32_t b = 0; b < 40; ++b) synth.RenderBlock();
    constexpr int32_t SoundingBlocks = 200;
    for (int32_t b = 0; b < SoundingBlocks; ++b) sounding += Timed([&] { synth.RenderBlock(); });
    sounding /= SoundingBlocks;
    synth.ReleaseAll();
    // The first second after the release is the early tail; blocks whose
    // every value is below 2^-24 belong to the late one.
    const int32_t tailBlocks = 20 * Rate / Block, earlyEnd = Rate / Block;
    for (int32_t b = 0; b < tailBlocks; ++b) {
      const double t = Timed([&] { synth.RenderBlock(); });
      if (b < earlyEnd) {
        early += t;
        ++earlyBlocks;
      } else if (synth.Peak() < LateLevel) {
        late += t;
        ++lateBlocks;
      }
    }
    TBenchSynth bare(render, false);
    constexpr int32_t IdleBlocks = 1000;
    for (int32_t b = 0; b < IdleBlocks; ++b) idle += Timed([&] { bare.RenderBlock(); });
    idle /= IdleBlocks;
  }
  early /= std::max(earlyBlocks, 1);
  late /= std::max(lateBlocks, 1);
  State.counters["early_share"] = early / sounding;
  State.counters["late_share"] = lateBlocks ? late / sounding : -1.0;
  State.counters["idle_share"] = idle / sounding;
  State.counters["late_blocks"] = lateBlocks;
  State.counters["sounding_us"] = sounding * 1e6;
}
BENCHMARK(BM_SilentTail)->ArgName("render")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
