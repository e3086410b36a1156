// Two stretchers and a tempo detector at once on three threads give what
// they give one after another: the layer's objects share no state.
#include <gtest/gtest.h>

#include <thread>

#include "AnalysisSignals.h"
#include "analysis/DSP_Stretching.h"
#include "analysis/DSP_TempoDetection2.h"

namespace {

class AnalysisThreads : public AnalysisTest {};

struct TResults {
  std::vector<float> A, B;
  double Tempo = 0.0;
  size_t Markers = 0;
};

TResults RunAll(const TBarFixture& bar, bool together) {
  TResults r;
  auto stretch = [&](int mode, float pitch, std::vector<float>& out) {
    TTimeStretcher s;
    ASSERT_EQ(s.Init(1024, 1, 44100, mode), 0);
    out.assign(66150, 0.0f);
    s.Process(bar.Mono.data(), out.data(), 44100, 66150, pitch, 1, true);
  };
  auto tempo = [&] {
    auto s = SampleOf(bar.Mono, 2, 44100);
    TTempoDetector(s.get()).Detect(2);
    r.Tempo = s->Tempo;
    r.Markers = s->Regions.size();
  };
  if (together) {
    std::thread a([&] { stretch(0, 1.5f, r.A); }), b([&] { stretch(2, 0.75f, r.B); }), c(tempo);
    a.join(), b.join(), c.join();
  } else {
    stretch(0, 1.5f, r.A);
    stretch(2, 0.75f, r.B);
    tempo();
  }
  return r;
}

TEST_F(AnalysisThreads, AtOnceAsOneAfterAnother) {
  const TBarFixture bar = BarFixture(8, 44100);
  // Loaded here first: the load itself is not what is measured.
  TTimeStretcher warm;
  ASSERT_EQ(warm.Init(1024, 1, 44100, 0), 0);
  const TResults apart = RunAll(bar, false), together = RunAll(bar, true);
  EXPECT_EQ(apart.A, together.A);
  EXPECT_EQ(apart.B, together.B);
  EXPECT_EQ(apart.Tempo, together.Tempo);
  EXPECT_EQ(apart.Markers, together.Markers);
  EXPECT_GT(apart.Markers, 0u);
}

}  // namespace
