// One host call through a trampoline: MXCSR save, load and restore and the
// exception frame around an operation that does nothing, next to the same
// operation called directly as a virtual method.
#include <benchmark/benchmark.h>

#include "plugin/QM_PlugClass.h"

namespace {

class TEmptyPlug : public TVanticPlug {
 public:
  int32_t VoiceEvent(intptr_t, int32_t, int32_t, int32_t) override { return 0; }
};

void BM_TrampolineRoundTrip(benchmark::State& state) {
  TEmptyPlug plug;
  TVanticPlugRecord* r = plug.Record();
  const TVanticPlugTable* t = r->Table;
  benchmark::DoNotOptimize(t);
  for (auto _ : state) benchmark::DoNotOptimize(t->VoiceEvent(r, 1, 0, 0, 0));
}
BENCHMARK(BM_TrampolineRoundTrip);

void BM_DirectVirtualCall(benchmark::State& state) {
  TEmptyPlug plug;
  TVanticPlug* p = &plug;
  benchmark::DoNotOptimize(p);
  for (auto _ : state) benchmark::DoNotOptimize(p->VoiceEvent(1, 0, 0, 0));
}
BENCHMARK(BM_DirectVirtualCall);

}  // namespace

BENCHMARK_MAIN();
