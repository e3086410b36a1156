#include "dsp/DSP_IPP.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string CompleteStub = TAVMIR_DIST_DIR "/stubs/complete/DSP_IPP.so";

bool IsInProcess(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

}  // namespace

// Eight threads call the first load at once, as FFT objects created on
// several threads do. Every call answers True, and the library is opened
// once: a single unload takes it out of the process again.
TEST(BindingThreads, RacingFirstLoadsBindOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  IPPLibraryName = CompleteStub;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(IPPLibraryHandle.load(), nullptr);
    std::atomic<int> waiting{kThreads};
    std::atomic<int> answeredTrue{0};
    std::vector<void*> seen(kThreads, nullptr);
    std::vector<void*> zeroProc(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        if (LoadIPPLibrary()) answeredTrue.fetch_add(1);
        seen[t] = IPPLibraryHandle.load();
        zeroProc[t] = reinterpret_cast<void*>(ippsZero_32f);
      });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(answeredTrue.load(), kThreads) << "round " << round;
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(seen[t], seen[0]);
      EXPECT_NE(zeroProc[t], nullptr);  // a thread that saw the handle sees the variables
    }
    EXPECT_TRUE(IPPLibraryComplete());
    UnloadIPPLibrary();
    EXPECT_FALSE(IsInProcess(CompleteStub)) << "opened more than once in round " << round;
  }
  IPPLibraryName = IPPLibraryFileName;
}
