#pragma once
// TTimeStretcher stretches and pitch-shifts a whole buffer in one call
// through the stretch engine of Elastique.so: it feeds the engine block by
// block, collects its output into a destination of the length asked for,
// drains the engine and reports progress through this thread's hook. The
// length ratio of destination to source is the stretch factor.
#include <cstdint>

#include "ElastiqueABI.h"
#include "dsp/SoundKernels.h"

class TTimeStretcher {
 public:
  ElStretchEngine* Engine = nullptr;  // nil before a successful Init
  int32_t BlockSize = 0;              // frames the engine returns per processing call
  uint8_t Started = 0;                // later Process calls reset the engine first
  TSplitBuffer Buffers;               // one work buffer per channel, Capacity frames each
  int32_t Capacity = 0;
  int32_t ProgressBase = 0;   // added to the output position when reporting
  int32_t ProgressTotal = 0;  // the total reported
  int32_t NextProgress = -1;  // output position of the next report
  int32_t EngineChannels = 0; // the channel count the engine was made for

  TTimeStretcher() = default;
  ~TTimeStretcher();
  TTimeStretcher(const TTimeStretcher&) = delete;
  TTimeStretcher& operator=(const TTimeStretcher&) = delete;

  // Creates the engine; 0 on success, 1 when the library, its creator or the
  // engine is missing (Engine stays nil).
  int32_t Init(int32_t BlockSize, int32_t Channels, float Rate, int32_t Mode);
  // The formant envelope's shift (Factor) and its order (Mode).
  void SetEngineOptions(int32_t Mode, float Factor);
  // Stretches SrcFrames frames of Src (float when SrcIsFloat, else 16-bit)
  // into exactly DstFrames float frames of Dst, Channels each. Dst is zeroed
  // and the engine left alone when a length is not above 0 or Channels is
  // not the one Init was given.
  void Process(const void* Src, float* Dst, int32_t SrcFrames, int32_t DstFrames, float Pitch, int32_t Channels,
               bool SrcIsFloat);

 private:
  void Grow(int32_t Frames);
  void Report(int32_t OutPos);
};

// Stretch into 0.1..10; Pitch into 0.1 / Stretch .. 10 / Stretch, then into
// 0.25..4. A NaN takes the lower bound.
void ClampStretchFactors(double& Stretch, double& Pitch);
void ClampStretchFactorsSingle(float& Stretch, float& Pitch);
