#pragma once
// The FFT filter: convolves a range of a sample buffer with an impulse
// response by overlap-save fast convolution and mixes the result back with
// dry and wet levels, optional level matching and an optional tail. The
// impulse is a given sample, a linear-phase impulse built from a response
// curve, or a burst of Gaussian noise. The same object measures averaged
// spectrum profiles and smooths response curves. Progress texts start with
// Caption.
//
// Call order: SetSample; one impulse builder; levels and flags; Filter;
// MixResult; optionally AddTail.
#include <cstdint>
#include <memory>
#include <string>

#include "WAV.h"
#include "dsp/DSP_FFT.h"

class TFFTFilter {
 public:
  TWAVSample* Sample = nullptr;  // not owned
  std::unique_ptr<TWAVSample> Impulse;
  std::unique_ptr<TWAVSample> WetSample;  // the last result; callers may read and fade it
  int32_t Latency = 0;        // impulse tap Length - 1 - Latency is the zero-delay tap
  int32_t ImpulseOffset = 0;  // silent frames removed from the impulse's front
  float Dry = 0.0f;
  float Wet = 1.0f;
  float NormGain = 1.0f;
  float MaxPeak = 0.0f;
  bool TailEnabled = true;
  bool IsolateStart = true;  // input before Start reads as silence
  bool IsolateEnd = true;    // input after End reads as silence
  // 0: impulse normalised by the root of its largest channel energy; 1: by
  // its largest channel sum; 2: result matched to the dry range's RMS.
  int32_t NormMode = 0;
  std::unique_ptr<TFFT> FFT;
  std::string Caption;
  // In: a positive limit stops Filter once the result reaches it. Out: the
  // result's peak, -1.0 when it reached the limit (or the FFT could not be
  // set up), 0.0 without a limit.
  float PeakLimit = -1.0f;

  TFFTFilter();
  ~TFFTFilter();
  TFFTFilter(const TFFTFilter&) = delete;
  TFFTFilter& operator=(const TFFTFilter&) = delete;

  void Reset();
  void SetSample(TWAVSample* S) { Sample = S; }

  // Impulse builders.
  void SetImpulse(TWAVSample& Source, int32_t Mode);
  // Curve: 2^k + 1 bins, channel 0 magnitude, channel 1 (optional) phase.
  void SetEQCurve(TWAVSample& Curve, bool Smooth);
  void MakeNoiseImpulse(int32_t Length, int32_t Seed);

  // Gaussian smoothing of a curve in place; Width below 1/256 counts as 1/256.
  void GaussSmooth(TWAVSample& Curve, double Width);
  // Averaged spectrum of Sample's Start..End into Profile (mono float, 2^n + 1 bins).
  void GetSpectrumProfile(int32_t Start, int32_t End, TWAVSample& Profile);

  void MatchRates(int32_t& Start, int32_t& End);
  // When the FFT cannot be set up the sample is left alone and WetSample
  // empty.
  void Filter(int32_t& Start, int32_t& End);
  void MixResult(int32_t Start, int32_t End);
  void AddTail(int32_t Start, int32_t& End);

 private:
  void PrepareImpulse();
  std::string ResamplingText(double Rate) const;
};
