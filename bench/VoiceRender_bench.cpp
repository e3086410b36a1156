// The voice render of one held note per block of 256 frames at 44100 Hz:
// one sine operator (vector path), six operators in phase-modulation pairs
// (per-sample path), each filter type in mode 1 and mode 5, the waveshaper,
// and unison 9 against oscillator-only unison 9 through a ladder filter.
// "RealTime" is seconds of sound rendered per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tests/synth/VoiceTestHost.h"

namespace {

constexpr int32_t Block = 256;

struct TBenchEngine {
  TVoiceTestHost Host;
  TTestPlug* Plug;

  TBenchEngine() : Plug(Host.MakeEngine()) {
    std::memset(Plug->Settings.ModMatrix, 0, sizeof Plug->Settings.ModMatrix);
  }
  ~TBenchEngine() {
    Plug->KillAllVoices();
    Plug->DestroySelf();
  }
  // Operator 1 through filter 1 of Type and Mode to the output.
  void Filtered(int32_t Type, int32_t Mode) {
    Plug->Settings.ModMatrix[0][FirstFilterModule][0] = 256;
    Plug->Settings.ModMatrix[0][FirstFilterModule][MatrixOutputColumn] = 256;
    TOperator& f = Plug->Modules[FirstFilterModule];
    f.FilterType = static_cast<uint8_t>(Type);
    f.Params[0] = Mode;
    Plug->UpdateFilter(FirstFilterModule);
  }
  TPlugVoice& Start() {
    Plug->ApplyModMatrix();
    return *reinterpret_cast<TPlugVoice*>(Plug->TriggerVoice(Host.Note(57.0f), 1));
  }
};

void Report(benchmark::State& State) {
  State.counters["RealTime"] =
      benchmark::Counter(static_cast<double>(Block) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

// One voice, rendered by RenderVoice into the engine's mix and send blocks.
void RunVoice(benchmark::State& State, TBenchEngine& E, TPlugVoice& V) {
  for (int32_t b = 0; b < 8; ++b) E.Plug->RenderVoice(V, Block);  // pitch tables chosen
  for (auto _ : State) {
    std::memset(E.Plug->MixBuf, 0, 2 * Block * sizeof(float));
    E.Plug->RenderVoice(V, Block);
    benchmark::DoNotOptimize(E.Plug->MixBuf[0]);
  }
  Report(State);
}

void BM_SineOperator(benchmark::State& State) {
  TBenchEngine e;
  e.Plug->Settings.ModMatrix[0][0][MatrixOutputColumn] = 256;
  RunVoice(State, e, e.Start());
}
BENCHMARK(BM_SineOperator)->Unit(benchmark::kMicrosecond);

void BM_SixOperatorsInPairs(benchmark::State& State) {
  TBenchEngine e;
  for (int32_t carrier = 0; carrier < OperatorCount; carrier += 2) {
    e.Plug->Settings.ModMatrix[0][carrier][carrier + 1] = 128;
    e.Plug->Settings.ModMatrix[0][carrier][MatrixOutputColumn] = 256;
  }
  RunVoice(State, e, e.Start());
}
BENCHMARK(BM_SixOperatorsInPairs)->Unit(benchmark::kMicrosecond);

// Args: filter type, filter mode.
void BM_FilterType(benchmark::State& State) {
  TBenchEngine e;
  e.Filtered(static_cast<int32_t>(State.range(0)), static_cast<int32_t>(State.range(1)));
  RunVoice(State, e, e.Start());
}
BENCHMARK(BM_FilterType)
    ->ArgsProduct({benchmark::CreateDenseRange(0, FilterTypeHigh, 1), {1, 5}})
    ->Unit(benchmark::kMicrosecond);

void BM_Waveshaper(benchmark::State& State) {
  TBenchEngine e;
  e.Filtered(1, 1);
  e.Plug->Modules[FirstFilterModule].WaveshaperOn = 1;
  e.Plug->BuildWaveshaperTable(FirstFilterModule);
  RunVoice(State, e, e.Start());
}
BENCHMARK(BM_Waveshaper)->Unit(benchmark::kMicrosecond);

// Unison 9 through the ladder: every copy filtered (0), or the copies'
// oscillators summed into one filter (1). The whole note per host block.
void BM_Unison9Ladder(benchmark::State& State) {
  TBenchEngine e;
  e.Filtered(FilterLadder, 1);
  e.Plug->Settings.MainParams[11] = 9;
  e.Plug->OscUnisonOnly = static_cast<uint8_t>(State.range(0));
  e.Start();
  std::vector<float> out(2 * Block);
  for (auto _ : State) {
    int32_t n = Block;
    e.Plug->RenderGenerator(out.data(), &n);
    benchmark::DoNotOptimize(out[0]);
  }
  Report(State);
}
BENCHMARK(BM_Unison9Ladder)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
