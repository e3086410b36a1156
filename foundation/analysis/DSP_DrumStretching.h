#pragma once
// TDrumStretcher changes the length (and the pitch) of a sliced drum
// recording slice by slice, the slices starting at the sample's regions and
// markers. Each slice keeps its attack; the time it gains is filled with
// silence (FillMode 0), overlapped grains of the slice (1) or the time-stretch
// engine (2; without Elastique.so the gained time stays silent), and the fill
// is shaped to follow the slice's own decay, measured in dB per frame and
// extrapolated past its end.
//
// The sample is edited in place: an exception (no memory) reaches the caller
// with the sample partly stretched, so a caller that must not lose the sample
// keeps a copy and restores it. The markers follow their slices whatever the
// sample's LockRegions says; the flag comes back as it was.
//
// One thread at a time per object; progress goes to the calling thread's
// hook.
#include <cstdint>
#include <memory>

#include "dsp/DSP_Lookahead.h"
#include "sample/DSP_FFTFilter.h"
#include "sample/DSP_Resample.h"
#include "sample/WAV.h"

class TDrumStretcher {
 public:
  TWAVSample* Sample = nullptr;  // not owned
  std::unique_ptr<TFFTFilter> FFTFilter;
  std::unique_ptr<TPeakLookahead> Lookahead;
  std::unique_ptr<TResampler> PitchResampler;
  std::unique_ptr<TResampler> TailResampler;
  float SlopeScale = 1.0f;
  float TailStretch = 1.0f;
  float TransientThreshold = 1.0f / 3.0f;
  float SmoothingMs = 25.0f;
  float LookaheadMs = 10.0f;
  int32_t NoiseSeed = 0;
  bool DeclickEnd = true;
  bool KeepLength = false;
  bool AdaptTempo = true;
  bool NoiseBlur = false;
  int32_t FillMode = 2;
  int32_t EnvelopeMode = 1;  // 0 replace the slice, 1 keep its attack, 2 as 1 with at most 20 ms crossfade
  double LoopCrossfade = -1.0;
  double StretchFactor = 0.0;
  double PitchFactor = 0.0;

  TDrumStretcher();
  ~TDrumStretcher();
  TDrumStretcher(const TDrumStretcher&) = delete;
  TDrumStretcher& operator=(const TDrumStretcher&) = delete;

  void SetDefaults();
  void SetSample(TWAVSample* S);
  // Stretches frames Start..End (clamped to the sample); End returns the
  // range's new last frame. Nothing changes, and End stays, without a sample
  // or frames, with a factor that is not a positive finite number or when
  // the new length would not fit a 32-bit frame count.
  void StretchRange(int32_t Start, int32_t& End);
  // Makes frames Start..End occupy Start..NextStart.
  void StretchSlice(int32_t Start, int32_t End, int32_t NextStart);

 private:
  double MsFrames(double Ms) const;
  void PeaksOf(const TWAVSample& Src, float* Dst, int32_t Count);
  void ShapeFill(TWAVSample& Out, TWAVSample& Env, int32_t Start, int32_t End);
  void FillGrains(TWAVSample& Out, int32_t Len);
  void FillStretched(TWAVSample& Out, int32_t Len);
  void BlurWithNoise(TWAVSample& Out);
  void ChangePitch(TWAVSample& Out);
  void FinishEnd(TWAVSample& Out);
  void ChangeLength(int32_t End, int32_t NextStart);
};
