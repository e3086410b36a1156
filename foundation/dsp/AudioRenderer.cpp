#include "AudioRenderer.h"

#include <numbers>

#include "DSP_Smoothing.h"

TAudioRenderer::TAudioRenderer(const TAudioRenderer* Source) {
  SetSampleRate(Source != nullptr ? Source->Rate : 44100);
}

TAudioRenderer::~TAudioRenderer() {
  for (TGrowBuffer& buf : WorkBuffers) FreeGrowBuffer(buf);
}

void TAudioRenderer::SetSampleRate(int32_t NewRate) {
  // Every derived field divides by the rate.
  if (NewRate <= 0) return;
  Rate = NewRate;
  const double rate = NewRate;
  InvRate = 1.0 / rate;
  RateScale = 44100.0 / rate;
  TwoPiOverRate = 2.0 * std::numbers::pi / rate;
  MaxFreq = static_cast<float>(0.4999 * rate);
  MilliScale = static_cast<float>(0.001 * 44100.0 / rate);
  MilliScale10 = static_cast<float>(static_cast<double>(MilliScale) * 10.0);
  MilliScale32768 = static_cast<float>(static_cast<double>(MilliScale) * 32768.0);
  SmoothStep = static_cast<float>(SmoothCoef(MsToSamples(15.0)));
}

double TAudioRenderer::MsToSamples(double Ms) const { return 0.001 * Ms * Rate; }
