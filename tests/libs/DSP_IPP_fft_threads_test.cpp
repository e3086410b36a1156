// Real FFTs from several threads: FFT set-ups made and freed while other
// threads transform, and several threads transforming on one FFT set-up
// at once, bit for bit as one thread alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DspIppFftHelpers.h"
#include "DspIppTestBlocks.h"

namespace {

template <class T>
std::vector<T> RandomBlock(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1, 1);
  std::vector<T> x(n);
  for (T& v : x) v = static_cast<T>(dist(rng));
  return x;
}

// One thread's forward and inverse result for a block, with or without its
// own work buffer.
template <class T>
struct Result {
  std::vector<T> spectrum, back;
};

template <class T>
Result<T> Transform(const ScopedSpec<T>& spec, const std::vector<T>& x, Ipp8u* buffer) {
  Result<T> r{std::vector<T>(x.size()), std::vector<T>(x.size())};
  RealFft<T>::Fwd(x.data(), r.spectrum.data(), spec.get(), buffer);
  RealFft<T>::Inv(r.spectrum.data(), r.back.data(), spec.get(), buffer);
  return r;
}

template <class T>
void CheckSharedSpec(int threads, bool ownBuffers) {
  const int order = 11, n = 1 << order;
  ScopedSpec<T> spec(order, IPP_FFT_DIV_INV_BY_N, ippAlgHintAccurate);
  ASSERT_EQ(spec.status(), ippStsNoErr);
  std::vector<std::vector<T>> blocks;
  std::vector<Result<T>> alone;
  for (int t = 0; t < threads; ++t) {
    blocks.push_back(RandomBlock<T>(n, 17 + t));
    alone.push_back(Transform(spec, blocks[t], nullptr));
  }
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      std::vector<Ipp8u> buffer(ownBuffers ? spec.BufSize() : 0);
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 200; ++round) {
        const Result<T> r = Transform(spec, blocks[t], ownBuffers ? buffer.data() : nullptr);
        if (r.spectrum != alone[t].spectrum || r.back != alone[t].back) ++mismatches;
      }
    });
  go = true;
  for (auto& th : pool) th.join();
  EXPECT_EQ(mismatches.load(), 0) << threads << " threads, " << (ownBuffers ? "own buffers" : "pool");
}

TEST(DspIppFftThreads, TwoThreadsOnOneSpecGiveWhatOneThreadGives) {
  CheckSharedSpec<float>(2, false);
  CheckSharedSpec<float>(2, true);
  CheckSharedSpec<double>(2, false);
  CheckSharedSpec<double>(2, true);
}

TEST(DspIppFftThreads, MoreThreadsThanPoolSlotsWaitTheirTurn) {
  CheckSharedSpec<float>(7, false);
}

// Eight threads make, use and free FFT set-ups of many sizes while four
// others transform on FFT set-ups of their own.
TEST(DspIppFftThreads, MakingAndFreeingSpecsWhileOthersTransform) {
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      const int order = 8 + t, n = 1 << order;
      ScopedSpec<float> spec(order, IPP_FFT_DIV_INV_BY_N);
      const std::vector<float> x = RandomBlock<float>(n, t);
      std::vector<float> X(n), y(n);
      while (!stop.load()) {
        RealFft<float>::Fwd(x.data(), X.data(), spec.get(), nullptr);
        RealFft<float>::Inv(X.data(), y.data(), spec.get(), nullptr);
        for (int i = 0; i < n; ++i)
          if (std::fabs(y[i] - x[i]) > 1e-4f) {
            ++failures;
            break;
          }
      }
    });
  std::vector<std::thread> makers;
  for (int t = 0; t < 8; ++t)
    makers.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        const int order = (t + round) % 13;
        if (round % 2 == 0) {
          ScopedSpec<double> spec(order, IPP_FFT_NODIV_BY_ANY);
          if (spec.status() != ippStsNoErr) ++failures;
          std::vector<double> x(1 << order, 1.0), X(1 << order);
          RealFft<double>::Fwd(x.data(), X.data(), spec.get(), nullptr);
          if (X[0] != double(1 << order)) ++failures;
        } else {
          ScopedSpec<float> spec(order, IPP_FFT_DIV_BY_SQRTN);
          if (spec.status() != ippStsNoErr) ++failures;
        }
      }
    });
  for (auto& th : makers) th.join();
  stop = true;
  for (auto& th : workers) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
