// Note starts, pitch-table builds and the operator stage of one voice.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "../tests/synth/VoiceTestHost.h"
#include "voice/TavmirShapes.h"

namespace {

// An engine with six band-limited saws at different ratios, all to the
// output; PerSample routes operator 2 into operator 1 so both run sample by
// sample.
struct TBenchEngine {
  TVoiceTestHost Host;
  TTestPlug* Plug;

  explicit TBenchEngine(bool PerSample = false) : Plug(Host.MakeEngine()) {
    std::memset(Plug->Settings.ModMatrix, 0, sizeof Plug->Settings.ModMatrix);
    for (int32_t op = 0; op < OperatorCount; ++op) {
      TOperator& m = Plug->Modules[op];
      m.Description = TShapeDescription{};
      m.Description.Magnitudes[0] = 1.0f;
      m.Description.Shape = 256;
      m.Description.PreFilter = 128;
      m.BandLimit = 1;
      m.Ratio = 20000 + 2713 * op;
      Plug->UpdateOperator(op);
      Plug->RebuildShape(op);
      Plug->Settings.ModMatrix[0][op][MatrixOutputColumn] = 200;
    }
    if (PerSample) Plug->Settings.ModMatrix[0][0][1] = 64;
    Plug->ApplyModMatrix();
  }
  ~TBenchEngine() { Plug->DestroySelf(); }
};

void BM_NoteStart(benchmark::State& State) {
  TBenchEngine e;
  e.Plug->Settings.MainParams[11] = static_cast<int32_t>(State.range(0));
  TVanticVoiceParams* note = e.Host.Note(60.0f);
  intptr_t tag = 1;
  for (auto _ : State) {
    const intptr_t h = e.Plug->TriggerVoice(note, tag++);
    for (auto* v = reinterpret_cast<TPlugVoice*>(h); v; v = v->Next)
      e.Plug->RenderVoiceOperators(*v, e.Plug->ControlBlock);
    State.PauseTiming();
    e.Plug->KillVoice(h);
    State.ResumeTiming();
  }
}
BENCHMARK(BM_NoteStart)->Arg(1)->Arg(9)->Unit(benchmark::kMicrosecond);

// One new band each time: a gain pass and one inverse FFT of 2^P points.
void BM_PitchTableBuild(benchmark::State& State) {
  TBenchEngine e;
  const bool high = State.range(0) == 14;
  if (high) e.Plug->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
  TTavmirShape* shape = e.Plug->Modules[0].Shape;
  auto work = std::make_unique<TShapeTableWork>();
  int32_t size = 0;
  float* table = nullptr;
  int32_t k = 10;
  for (auto _ : State) {
    TShapeTableRec* rec = GetShapeTable(shape, k, k + 3, size, table, *work);
    benchmark::DoNotOptimize(table);
    ReleaseShapeTable(shape, rec);
    k = k < 1000 ? k + 1 : 10;
  }
  State.counters["Size"] = size;
}
BENCHMARK(BM_PitchTableBuild)->Arg(12)->Arg(14)->Unit(benchmark::kMicrosecond);

// One control block of the six operators of one voice.
void BM_OperatorStage(benchmark::State& State) {
  TBenchEngine e(State.range(0) != 0);
  auto* v = reinterpret_cast<TPlugVoice*>(e.Plug->TriggerVoice(e.Host.Note(57.0f), 1));
  e.Plug->RenderVoiceOperators(*v, e.Plug->ControlBlock);
  for (auto _ : State) e.Plug->RenderVoiceOperators(*v, e.Plug->ControlBlock);
  State.SetItemsProcessed(State.iterations() * e.Plug->ControlBlock);
  State.counters["PerSampleOperators"] = v->PerSampleHigh + 1;
}
BENCHMARK(BM_OperatorStage)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
