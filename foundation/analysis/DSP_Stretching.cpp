#include "DSP_Stretching.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ElastiqueAPI.h"
#include "core/AllTools.h"

namespace {

constexpr int32_t MaxInputRequest = 1 << 24;  // a larger request is an engine fault
constexpr int32_t ProgressStep = 8192;

// Value within Lo..Hi; a NaN takes Lo.
template <typename T>
T ClampTo(T Value, T Lo, T Hi) {
  if (!(Value >= Lo)) return Lo;
  return Value > Hi ? Hi : Value;
}

template <typename T>
void ClampFactors(T& Stretch, T& Pitch) {
  Stretch = ClampTo<T>(Stretch, T(0.1), T(10));
  Pitch = ClampTo<T>(Pitch, T(0.1) / Stretch, T(10) / Stretch);
  Pitch = ClampTo<T>(Pitch, T(0.25), T(4));
}

}  // namespace

void ClampStretchFactors(double& Stretch, double& Pitch) { ClampFactors(Stretch, Pitch); }
void ClampStretchFactorsSingle(float& Stretch, float& Pitch) { ClampFactors(Stretch, Pitch); }

TTimeStretcher::~TTimeStretcher() {
  if (Engine) ReleaseStretchEngine(Engine);
  FreeSplitBuffer(Buffers);
}

int32_t TTimeStretcher::Init(int32_t BlockSize_, int32_t Channels, float Rate, int32_t Mode) {
  ElStretchEngine* engine = CreateStretchEngine(BlockSize_, Channels, Rate, Mode);
  if (!engine) return 1;
  if (Engine) ReleaseStretchEngine(Engine);
  Engine = engine;
  BlockSize = BlockSize_;
  EngineChannels = Channels;
  Started = 0;
  Grow(BlockSize);
  return 0;
}

void TTimeStretcher::SetEngineOptions(int32_t Mode, float Factor) {
  if (!Engine) return;
  StretchSetEnvelopeFactor(Engine, Factor);
  StretchSetEnvelopeOrder(Engine, Mode);
}

void TTimeStretcher::Grow(int32_t Frames) {
  if (Frames <= Capacity) return;
  FreeSplitBuffer(Buffers);
  Capacity = 0;
  AllocSplitBuffer(Buffers, Frames + 1024);
  Capacity = Frames + 1024;
}

void TTimeStretcher::Report(int32_t OutPos) {
  if (!ProgressHandler.Assigned()) return;
  const int64_t position = static_cast<int64_t>(OutPos) + ProgressBase;
  if (position <= NextProgress) return;
  CallProgress(this, static_cast<int32_t>(std::min<int64_t>(position, ProgressTotal)), ProgressTotal);
  NextProgress = static_cast<int32_t>(std::min<int64_t>(position + ProgressStep, INT32_MAX));
}

void TTimeStretcher::Process(const void* Src, float* Dst, int32_t SrcFrames, int32_t DstFrames, float Pitch,
                             int32_t Channels, bool SrcIsFloat) {
  if (DstFrames <= 0 || !Dst) return;
  const int64_t dstValues = static_cast<int64_t>(DstFrames) * std::max(Channels, 1);
  if (!Engine || !Src || SrcFrames <= 0 || Channels < 1 || Channels > 2 || Channels != EngineChannels) {
    std::memset(Dst, 0, static_cast<size_t>(dstValues) * sizeof(float));
    return;
  }
  if (Started)
    StretchReset(Engine);
  else
    Started = 1;
  float stretch = static_cast<float>(DstFrames) / static_cast<float>(SrcFrames);
  float pitch = Pitch;
  ClampStretchFactorsSingle(stretch, pitch);
  StretchSetFactors(Engine, stretch, &pitch);

  enum { Feeding, Draining, Done } state = Feeding;
  int32_t inPos = 0, outPos = 0;
  while (state != Done) {
    int32_t produced = 0;
    if (state == Feeding) {
      const int32_t n = StretchInputWanted(Engine);
      if (n < 1 || n > MaxInputRequest) {
        state = Draining;  // an engine fault: take what it still holds
        continue;
      }
      Grow(std::max(n, BlockSize));
      std::memset(Buffers.Left, 0, static_cast<size_t>(n) * sizeof(float));
      std::memset(Buffers.Right, 0, static_cast<size_t>(n) * sizeof(float));
      const int32_t k = std::min(n, SrcFrames - inPos);
      if (Channels == 2) {
        if (SrcIsFloat)
          DeinterleaveToSplit(static_cast<const float*>(Src) + 2 * static_cast<int64_t>(inPos), Buffers, k);
        else
          DeinterleaveInt16ToSplit(static_cast<const int16_t*>(Src) + 2 * static_cast<int64_t>(inPos), Buffers, k,
                                   1.0f / 32768.0f);
      } else if (SrcIsFloat) {
        std::memcpy(Buffers.Left, static_cast<const float*>(Src) + inPos, static_cast<size_t>(k) * sizeof(float));
      } else {
        const int16_t* s = static_cast<const int16_t*>(Src) + inPos;
        for (int32_t i = 0; i < k; ++i) Buffers.Left[i] = s[i] * (1.0f / 32768.0f);
      }
      inPos += k;
      if (inPos >= SrcFrames) state = Draining;
      float* const ptrs[2] = {Buffers.Left, Buffers.Right};
      StretchProcess(Engine, ptrs, n);
      produced = BlockSize;
    } else {
      float* const ptrs[2] = {Buffers.Left, Buffers.Right};
      produced = StretchDrain(Engine, ptrs);
      if (produced <= 0) break;
      produced = std::min(produced, BlockSize);
    }
    const int32_t k = std::min(produced, DstFrames - outPos);
    if (Channels == 2)
      InterleaveFromSplit(Dst + 2 * static_cast<int64_t>(outPos), Buffers, k);
    else
      std::memcpy(Dst + outPos, Buffers.Left, static_cast<size_t>(k) * sizeof(float));
    outPos += k;
    Report(outPos);
    if (outPos >= DstFrames) state = Done;
  }
  if (outPos < DstFrames)
    std::memset(Dst + static_cast<int64_t>(outPos) * Channels, 0,
                static_cast<size_t>(DstFrames - outPos) * Channels * sizeof(float));
}
