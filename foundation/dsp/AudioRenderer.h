#pragma once
// A sample rate together with the constants that DSP code derives from it,
// and scratch buffers that live as long as the renderer.
#include <cstdint>
#include <vector>

#include "core/AllTools.h"

class TAudioRenderer {
 public:
  // Takes Source's rate, or 44100 Hz without a source.
  explicit TAudioRenderer(const TAudioRenderer* Source = nullptr);
  virtual ~TAudioRenderer();  // frees every buffer of WorkBuffers
  TAudioRenderer(const TAudioRenderer&) = delete;
  TAudioRenderer& operator=(const TAudioRenderer&) = delete;

  // Stores Rate and recomputes every derived field. A rate of 0 or less (a
  // bad value from a host) is ignored: the renderer keeps its old rate.
  virtual void SetSampleRate(int32_t NewRate);

  // 0.001 * Ms * Rate.
  double MsToSamples(double Ms) const;

  int32_t Rate = 0;                      // Hz
  std::vector<TGrowBuffer> WorkBuffers;  // scratch buffers owned by the renderer
  double InvRate = 0.0;                  // 1 / Rate
  double RateScale = 0.0;                // 44100 / Rate
  double TwoPiOverRate = 0.0;            // 2 pi / Rate
  float MaxFreq = 0.0f;                  // 0.4999 * Rate: the highest frequency filters accept
  float MilliScale = 0.0f;               // 0.001 * 44100 / Rate
  float MilliScale10 = 0.0f;             // MilliScale * 10
  float MilliScale32768 = 0.0f;          // MilliScale * 32768
  float SmoothStep = 0.0f;               // one-pole factor that leaves 1 % after 15 ms
};
