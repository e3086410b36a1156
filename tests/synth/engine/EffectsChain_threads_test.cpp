// The audio thread runs the effects chain while the control thread keeps
// changing the chorus and the delays, switching them off and on, and the
// block length: every change goes through the host lock that the audio
// thread holds around each block, as a host does.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "dsp/DSP_IPP.h"
#include "VoiceTestHost.h"

namespace {

TEST(EffectsChainThreads, ControlChangesWhileTheChainRuns) {
  TVoiceTestHost host;
  std::unique_ptr<TTestPlug> plug(host.MakeEngine());
  ASSERT_TRUE(IPPLibraryComplete());
  {
    std::lock_guard guard(host.Mutex);
    for (TDelayRecord& d : plug->Delays) d.DelayOn = 1;
    plug->Delays[0].DelayRouted = 1;
    plug->ReverbSettings.ReverbOn = 1;
  }
  plug->UpdateDelays();
  plug->UpdateReverb();

  std::atomic<bool> running{true};
  std::atomic<int64_t> blocks{0};
  bool finite = true;
  std::thread audio([&] {
    constexpr int32_t n = 256;
    std::vector<float> mix(2 * n), send(2 * n), work(2 * n);
    uint32_t seed = 1;
    while (running.load() || blocks.load() < 200) {
      for (int32_t i = 0; i < 2 * n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        send[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        mix[i] = 0.0f;
      }
      {
        std::lock_guard guard(host.Mutex);
        plug->EffectTail = 1 << 20;
        plug->RenderEffects(mix.data(), send.data(), work.data(), n);
      }
      for (float x : mix) finite = finite && std::isfinite(x);
      blocks.fetch_add(1);
    }
  });

  for (int32_t i = 0; i < 300; ++i) {
    plug->ProcessParam(548, i % 10, 1);               // chorus order, 0 frees it
    plug->ProcessParam(549, (i * 37) % 1024, 1);      // depth
    plug->ProcessParam(550, (i * 91) % 1024, 1);      // speed
    plug->ProcessParam(552, (i * 13) % 128, 1);       // spread
    const int32_t d = i % 3;
    plug->ProcessParam(556 + 5 * d, (i * 7) % 128, 1);         // feedback
    plug->ProcessParam(557 + 5 * d, 1 + (i * 29) % 384, 1);    // time
    plug->ProcessParam(558 + 5 * d, (i * 53) % 1025 - 512, 1); // stereo offset
    plug->ProcessParam(560 + 5 * d, i % 3, 1);                 // mode
    {
      std::lock_guard guard(host.Mutex);
      plug->Delays[d].DelayOn = i % 7 != 0;
    }
    plug->UpdateDelays();
    if (i % 50 == 0) plug->Dispatcher(HPM_SetBlockLength, 0, 64 << (i / 50 % 4));
  }
  running.store(false);
  audio.join();
  EXPECT_TRUE(finite);
  EXPECT_GE(blocks.load(), 200);
}

}  // namespace
