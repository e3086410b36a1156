#include "dsp/AudioRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace {

// Every derived field, compared bit for bit.
void ExpectSameFields(const TAudioRenderer& a, const TAudioRenderer& b) {
  EXPECT_EQ(a.Rate, b.Rate);
  EXPECT_EQ(a.InvRate, b.InvRate);
  EXPECT_EQ(a.RateScale, b.RateScale);
  EXPECT_EQ(a.TwoPiOverRate, b.TwoPiOverRate);
  EXPECT_EQ(a.MaxFreq, b.MaxFreq);
  EXPECT_EQ(a.MilliScale, b.MilliScale);
  EXPECT_EQ(a.MilliScale10, b.MilliScale10);
  EXPECT_EQ(a.MilliScale32768, b.MilliScale32768);
  EXPECT_EQ(a.SmoothStep, b.SmoothStep);
}

TEST(AudioRendererTest, DefaultsTo44100) {
  TAudioRenderer r;
  EXPECT_EQ(r.Rate, 44100);
  EXPECT_EQ(r.RateScale, 1.0);
  EXPECT_EQ(r.InvRate, 1.0 / 44100.0);
  EXPECT_EQ(r.TwoPiOverRate, 2.0 * std::numbers::pi / 44100.0);
  EXPECT_FLOAT_EQ(r.MaxFreq, 22045.59f);
  EXPECT_FLOAT_EQ(r.MilliScale, 0.001f);
  EXPECT_FLOAT_EQ(r.MilliScale10, 0.01f);
  EXPECT_FLOAT_EQ(r.MilliScale32768, 32.768f);
  EXPECT_EQ(r.MsToSamples(15.0), 661.5);
  EXPECT_FLOAT_EQ(r.SmoothStep, static_cast<float>(std::exp(std::log(0.01) / 661.5)));
}

TEST(AudioRendererTest, At48000) {
  TAudioRenderer r;
  r.SetSampleRate(48000);
  EXPECT_EQ(r.Rate, 48000);
  EXPECT_DOUBLE_EQ(r.RateScale, 44100.0 / 48000.0);
  EXPECT_FLOAT_EQ(r.MaxFreq, 23995.2f);
  EXPECT_FLOAT_EQ(r.MilliScale, 0.0009187500f);
  EXPECT_FLOAT_EQ(r.MilliScale10, 0.009187500f);
  EXPECT_EQ(r.MsToSamples(15.0), 720.0);
  EXPECT_EQ(r.SmoothStep, static_cast<float>(std::exp(std::log(0.01) / 720.0)));

  // A one-pole with this factor leaves 1 % of a step after 15 ms.
  double y = 0.0;
  for (int i = 0; i < 720; ++i) y = y * r.SmoothStep + (1.0 - r.SmoothStep);
  EXPECT_NEAR(1.0 - y, 0.01, 1e-5);
}

TEST(AudioRendererTest, CopiesTheSourceRate) {
  TAudioRenderer src;
  src.SetSampleRate(96000);
  TAudioRenderer copy(&src);
  ExpectSameFields(copy, src);
}

TEST(AudioRendererTest, NonPositiveRateChangesNothing) {
  TAudioRenderer r;
  r.SetSampleRate(48000);
  TAudioRenderer before(&r);
  for (int32_t rate : {0, -1, -44100, INT32_MIN}) {
    r.SetSampleRate(rate);
    ExpectSameFields(r, before);
  }
}

TEST(AudioRendererTest, FreesItsWorkBuffers) {
  // Under the leak checker a buffer left behind fails the run.
  auto r = std::make_unique<TAudioRenderer>();
  r->WorkBuffers.resize(3);
  for (TGrowBuffer& b : r->WorkBuffers) GrowBuffer(b, 1000);
  r.reset();
}

}  // namespace
