// One message through the plugin's queue: a post (writer lock, fill, publish)
// and the lock-free read that takes it, on one thread.
#include <benchmark/benchmark.h>

#include "plugin/QuickLFLists.h"

static void BM_QueuePostRead(benchmark::State& state) {
  TMLFMsgHandler q(4);
  int32_t key = 0;
  for (auto _ : state) {
    q.PostFIFOMsg(0, key, 1);
    const TLFFIFOMsg* m = q.ReadFIFOItem();
    benchmark::DoNotOptimize(m->Index);
    key = (key + 1) & 127;
  }
}
BENCHMARK(BM_QueuePostRead);

BENCHMARK_MAIN();
