#include "DSP_DrumStretching.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DSP_Stretching.h"
#include "Rounding.h"
#include "core/AllTools.h"
#include "core/LogConstants.h"
#include "dsp/DSP_IPP.h"
#include "dsp/DSP_Smoothing.h"
#include "dsp/SignalShaping.h"
#include "dsp/SoundKernels.h"

namespace {

constexpr uint8_t FloatFormat = 1;
constexpr uint16_t AssignRatesOnly = 0x04;
constexpr float GainFloor = 1.0f / 1048576.0f;  // 2^-20
constexpr float MaxGain = 4.0f;
constexpr int32_t PowerFade = 3;
constexpr int32_t RaisedCosine = 4;
constexpr int32_t HannWindow = 2;
constexpr int32_t MixMode = 2;

// A cleared float buffer of Count frames with Channels channels at Rate's rate.
std::unique_ptr<TWAVSample> FloatBuffer(TWAVSample& Rate, uint8_t Channels, int32_t Count) {
  auto b = std::make_unique<TWAVSample>(Channels, FloatFormat, Count, true);
  b->AssignFrom(Rate, AssignRatesOnly);
  return b;
}

float* Values(TWAVSample& S) { return reinterpret_cast<float*>(S.FramePtr(0)); }

// Follows from Data[0] over Count values.
void FollowFrom(TAttackRelease& AR, float* Data, int32_t Count) {
  if (Count <= 0) return;
  AR.StateL = Data[0];
  AR.StateR = 0.0;
  FollowBlockMono(AR, Data, Count);
}

// S cut or padded with silence to Count frames.
void ResizeFrames(TWAVSample& S, int32_t Count) {
  if (S.Length == Count) return;
  TWAVSample copy(S.Channels, FloatFormat, Count, true);
  const int32_t keep = std::min(S.Length, Count);
  if (keep > 0) std::memcpy(copy.FramePtr(0), S.FramePtr(0), static_cast<size_t>(keep) << S.FrameShift);
  S.AllocateData(Count, true);
  if (keep > 0) std::memcpy(S.FramePtr(0), copy.FramePtr(0), static_cast<size_t>(keep) << S.FrameShift);
}

// Reads all of Source into Dst through Resampler from Position at Speed.
void ResampleInto(TResampler& Resampler, TWAVSample& Source, double Position, double Speed, float* Dst,
                  int32_t Count) {
  if (Count <= 0) return;
  Resampler.SetSource(&Source, false, 0, -1, -1, -1);
  Resampler.Position = std::clamp(Position, static_cast<double>(Resampler.StartFrame),
                                  static_cast<double>(std::max(Resampler.EndFrame, Resampler.StartFrame)));
  Resampler.SetSpeed(Speed);
  Resampler.Read(Dst, Count, false);
}

struct TDecayLine {
  double Slope = 0.0;  // dB per frame, positive for a decay
  double AtEnd = 0.0;  // dB at the last frame
};

// The least-squares line through the levels (dB) of Env[From..To], all of
// them positive.
TDecayLine FitDecay(const float* Env, int32_t From, int32_t To) {
  const double n = To - From + 1.0, mid = (From + To) / 2.0;
  double sum = 0.0, moment = 0.0, spread = 0.0;
  for (int32_t i = From; i <= To; ++i) {
    const double level = 20.0 * std::log10(Env[i]), x = i - mid;
    sum += level;
    moment += x * level;
    spread += x * x;
  }
  TDecayLine line;
  line.Slope = spread > 0.0 ? -moment / spread : 0.0;
  line.AtEnd = sum / n - line.Slope * (To - mid);
  return line;
}

bool PositiveFinite(double X) { return X > 0.0 && std::isfinite(X); }

}  // namespace

TDrumStretcher::TDrumStretcher()
    : FFTFilter(std::make_unique<TFFTFilter>()),
      Lookahead(std::make_unique<TPeakLookahead>()),
      PitchResampler(std::make_unique<TResampler>()),
      TailResampler(std::make_unique<TResampler>()) {
  TailResampler->SetInterpolation(2);
  PitchResampler->SetInterpolation(6);
  SetDefaults();
}

TDrumStretcher::~TDrumStretcher() {
  TailResampler.reset();
  PitchResampler.reset();
  Lookahead.reset();
  FFTFilter.reset();
}

void TDrumStretcher::SetDefaults() {
  SlopeScale = 1.0f;
  TailStretch = 1.0f;
  TransientThreshold = 1.0f / 3.0f;
  SmoothingMs = 25.0f;
  LookaheadMs = 10.0f;
  NoiseSeed = 0;
  DeclickEnd = true;
  KeepLength = false;
  AdaptTempo = true;
}

void TDrumStretcher::SetSample(TWAVSample* S) {
  Sample = S;
  if (Sample) Lookahead->SetLength(Round(Sample->MsToFrames(LookaheadMs)));
}

double TDrumStretcher::MsFrames(double Ms) const { return Round(Sample->MsToFrames(Ms)); }

void TDrumStretcher::StretchRange(int32_t Start, int32_t& End) {
  if (!Sample || Sample->IsEmpty() || !PositiveFinite(StretchFactor) || !PositiveFinite(PitchFactor)) return;
  TWAVSample& s = *Sample;
  const int32_t first = std::max(Start, 0), last = std::min(End, s.Length - 1);
  if (first > last) return;
  const double range = static_cast<double>(last) - first + 1.0;
  const double newRange = range * StretchFactor;
  const double newLength = KeepLength ? s.Length : s.Length - range + newRange + 1.0;
  if (newLength >= MaxInt || newRange * std::max(PitchFactor, 1.0) + 2.0 >= MaxInt) return;

  s.LoadIntoMemory();
  s.ConvertFormat(s.Channels, FloatFormat, false, false);
  const bool endWasLoopEnd = s.Loop.End == last;
  const bool lock = s.LockRegions;
  s.LockRegions = false;
  struct TRestore {
    TWAVSample& S;
    bool Lock;
    ~TRestore() { S.LockRegions = Lock; }
  } restore{s, lock};

  int32_t end = last, pos = last;
  double carry = 0.0;
  const int32_t total = last - first + 1;
  while (pos >= first) {
    int32_t k = first;
    for (auto r = s.Regions.rbegin(); r != s.Regions.rend(); ++r)
      if (r->Start <= pos) {
        k = std::max(r->Start, first);
        break;
      }
    const double x = (static_cast<double>(pos) - k + 1.0) * StretchFactor + carry;
    const int32_t n = Round(x);
    carry = x - n;
    const int32_t next = std::max(k + n - 1, k);
    StretchSlice(k, pos, next);
    if (!KeepLength) end += next - pos;
    pos = k - 1;
    CallProgress(this, last - pos, total);
  }

  if (AdaptTempo && !KeepLength) {
    s.Tempo /= StretchFactor;
    if (s.Loop.Start >= 0 && endWasLoopEnd) s.Loop.End = end;
  }
  s.ClearOverview();
  if (s.View.ViewPtr) ReleaseWAVView(s.View);
  End = end;
}

void TDrumStretcher::PeaksOf(const TWAVSample& Src, float* Dst, int32_t Count) {
  const float* x = reinterpret_cast<const float*>(Src.FramePtr(0));
  if (Src.Channels == 1) Lookahead->ProcessMono(x, Dst, Count);
  else Lookahead->ProcessStereo(x, Dst, Count);
}

void TDrumStretcher::StretchSlice(int32_t Start, int32_t End, int32_t NextStart) {
  TWAVSample& s = *Sample;
  const int32_t len = End - Start + 1;
  if (Lookahead->GetLength() >= len) {
    ChangeLength(End, NextStart);
    s.Declick(Start, KeepLength ? End : NextStart, true, 0.5f);
    return;
  }
  const int32_t newLen = std::max(Round((static_cast<double>(NextStart) - Start + 1.0) * PitchFactor), 1);
  auto env = FloatBuffer(s, 1, newLen);
  auto out = FloatBuffer(s, s.Channels, newLen);
  std::memcpy(out->FramePtr(0), s.FramePtr(Start), static_cast<size_t>(std::min(len, newLen)) << s.FrameShift);

  if (newLen > len) ShapeFill(*out, *env, Start, End);
  env.reset();
  if (PitchFactor != 1.0) ChangePitch(*out);
  if (!KeepLength) ResizeFrames(*out, NextStart - Start + 1);
  FinishEnd(*out);

  ChangeLength(End, NextStart);
  const int32_t sliceEnd = KeepLength ? End : NextStart;
  s.Silence(Start, sliceEnd);
  if (KeepLength && static_cast<int64_t>(Start) + out->Length > s.Length) ResizeFrames(*out, s.Length - Start);
  int32_t at = Start, atEnd = -1;
  s.PasteAt(*out, at, atEnd, MixMode);
}

void TDrumStretcher::ShapeFill(TWAVSample& Out, TWAVSample& Env, int32_t Start, int32_t End) {
  TWAVSample& s = *Sample;
  const int32_t len = End - Start + 1, newLen = Out.Length;
  float* env = Values(Env);

  // The transient envelope: each value the peak of the window that follows it.
  Lookahead->Reset();
  TWAVSample slice(s.Channels, FloatFormat, len, false);
  std::memcpy(slice.FramePtr(0), s.FramePtr(Start), static_cast<size_t>(len) << s.FrameShift);
  PeaksOf(slice, env, len);
  const int32_t window = Lookahead->GetLength();
  int32_t d = len - window;
  if (d > 0) {
    std::memmove(env, env + window, static_cast<size_t>(d) * sizeof(float));
    --d;
  } else {
    d = 0;
  }
  TAttackRelease ar;
  SetAttackRelease(ar, MsFrames(2.0), MsFrames(20.0));
  FollowFrom(ar, env, len);

  const int32_t p = std::min(Round(len * 2.0 / 3.0), d);
  float peak = 0.0f;
  ippsMax_32f(env, p + 1, &peak);
  const float m = peak * TransientThreshold;
  int32_t tailStart = p;
  for (int32_t i = p; i >= 0; --i)
    if (env[i] >= m) {
      tailStart = i;
      break;
    }
  ippsThreshold_LT_32f_I(env, len, GainFloor);

  // The decay in dB per frame, continued past the slice's end: a line fitted
  // to the levels of the tail, from the end of the transient to Hi. (The
  // two levels at its ends alone would tilt the line by wherever those two
  // frames fall in a beating or noisy tail.)
  const int32_t w = std::min(static_cast<int32_t>(MsFrames(220.0)), len - 1) / 11;
  const int32_t hi = std::min(len - 1 - w, d);
  const TDecayLine decay = FitDecay(env, std::min(tailStart, hi), hi);
  double slope = decay.Slope * SlopeScale;
  if (!(slope > 0.0)) slope = 0.0;
  double l = decay.AtEnd;
  for (int32_t i = hi + 1; i < newLen; ++i) {
    l -= slope;
    env[i] = static_cast<float>(std::exp(l * DBToNeper));
  }

  if (EnvelopeMode > 0) Out.Fade(0, tailStart, 0.0f, 1.0f, PowerFade, 10.0);
  switch (FillMode) {
    case 0: Out.Declick(0, len - 1, true, 1.0f); break;
    case 1:
      FillGrains(Out, len);
      if (EnvelopeMode == 0) Out.Declick(0, Out.Length - 1, false, 1.0f);
      if (NoiseBlur) Out.Fade(0, tailStart, 0.0f, 1.0f, PowerFade, 10.0);
      break;
    case 2:
      Out.Declick(0, len - 1, true, 1.0f);
      FillStretched(Out, len);
      break;
    default: break;
  }
  if (NoiseBlur) BlurWithNoise(Out);

  // The gain that brings the fill's own level to the envelope.
  auto gainBuffer = FloatBuffer(Out, 1, newLen);
  float* gain = Values(*gainBuffer);
  Lookahead->Reset();
  Lookahead->SetLength(Round(s.MsToFrames(LookaheadMs)));
  PeaksOf(Out, gain, newLen);
  const int32_t g = newLen - Lookahead->GetLength();
  if (g > 0) {
    std::memmove(gain, gain + Lookahead->GetLength(), static_cast<size_t>(g) * sizeof(float));
    ippsSet_32f(gain[g - 1], gain + g, newLen - g);
  }
  FollowFrom(ar, gain, newLen);
  ippsThreshold_LT_32f_I(gain, newLen, GainFloor);
  for (int32_t i = 0; i < newLen; ++i) gain[i] = std::min(env[i] / gain[i], MaxGain);

  if (TailStretch > 1.0f) {
    TWAVSample copy(*gainBuffer, true);
    ResampleInto(*TailResampler, copy, tailStart, 1.0 / TailStretch, gain + tailStart, newLen - tailStart);
  }
  SetAttackRelease(ar, MsFrames(10.0), MsFrames(10.0));
  FollowFrom(ar, gain + tailStart, newLen - tailStart);
  SetAttackRelease(ar, MsFrames(SmoothingMs), MsFrames(SmoothingMs));
  // Three passes from Hi on; the middle one runs backwards, so that the
  // smoothing does not lag behind a gain that falls with the decay or with
  // a swelling fill.
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 1) std::reverse(gain + hi, gain + newLen);
    FollowFrom(ar, gain + hi, newLen - hi);
    if (pass == 1) std::reverse(gain + hi, gain + newLen);
  }

  int32_t x = 0;
  if (EnvelopeMode > 0) {
    x = tailStart;
    if (EnvelopeMode == 2) x = std::max(x, hi - static_cast<int32_t>(MsFrames(20.0)));
    if (x > 0) gainBuffer->Silence(0, x - 1);
    gainBuffer->Fade(x, hi, 0.0f, 1.0f, RaisedCosine, 0.0);
  }
  Out.ApplyGainCurve(0, Out.Length - 1, gain);
  if (EnvelopeMode == 0) s.Silence(Start, End);
  else s.Fade(Start + x, Start + hi, 1.0f, 0.0f, RaisedCosine, 0.0);
  ippsAdd_32f_I(reinterpret_cast<const float*>(s.FramePtr(Start)), Values(Out), (hi + 1) * s.Channels);
}

void TDrumStretcher::FillGrains(TWAVSample& Out, int32_t Len) {
  TWAVSample grain(Out.Channels, FloatFormat, Len, false);
  grain.AssignFrom(Out, AssignRatesOnly);
  std::memcpy(grain.FramePtr(0), Out.FramePtr(0), static_cast<size_t>(Len) << Out.FrameShift);
  std::vector<float> window(static_cast<size_t>(Len));
  MakeWindow(window.data(), Len, HannWindow, 0.25);
  grain.ApplyGainCurve(0, Len - 1, window.data());
  const int32_t hop = std::max(Len / 2, 1);
  Out.Silence(0, Len - 1);
  for (int32_t q = -hop - hop / 2; q < Out.Length; q += hop) {
    grain.Reverse(0, Len - 1);
    int32_t to = std::max(q, 0), toEnd = std::min(q + Len - 1, Out.Length - 1);
    if (to > toEnd) continue;
    Out.PasteSample(grain, q < 0 ? -q : 0, to, toEnd, MixMode, false);
  }
}

void TDrumStretcher::FillStretched(TWAVSample& Out, int32_t Len) {
  TTimeStretcher stretcher;
  if (stretcher.Init(256, Out.Channels, static_cast<float>(Out.SampleRate), 0) != 0) return;
  std::vector<float> src(Values(Out), Values(Out) + static_cast<size_t>(Len) * Out.Channels);
  ProgressText = "Stretching...";
  stretcher.Process(src.data(), Values(Out), Len, Out.Length, 1.0f, Out.Channels, true);
}

void TDrumStretcher::BlurWithNoise(TWAVSample& Out) {
  const int32_t n = std::min(std::max(Out.Length, 1), static_cast<int32_t>(MsFrames(5000.0)));
  FFTFilter->SetSample(&Out);
  FFTFilter->MakeNoiseImpulse(n, NoiseSeed);
  FFTFilter->Latency += n / 2;
  FFTFilter->Wet = 1.0f;
  FFTFilter->Dry = 0.0f;
  FFTFilter->IsolateStart = true;
  FFTFilter->IsolateEnd = true;
  FFTFilter->NormMode = 0;
  int32_t from = 0, to = Out.Length - 1;
  FFTFilter->Filter(from, to);
  FFTFilter->MixResult(from, to);
  FFTFilter->SetSample(nullptr);
}

void TDrumStretcher::ChangePitch(TWAVSample& Out) {
  TWAVSample copy(Out, true);
  const int32_t n = std::max(Round(Out.Length / PitchFactor), 1);
  Out.AllocateData(n, true);
  ResampleInto(*PitchResampler, copy, 0.0, PitchFactor, Values(Out), n);
}

void TDrumStretcher::FinishEnd(TWAVSample& Out) {
  const int32_t length = Out.Length;
  if (LoopCrossfade >= 0.0) {
    const int32_t x = Round(length * LoopCrossfade);
    const int32_t n = std::min(x, length - x);
    float* v = Values(Out);
    const int32_t c = Out.Channels;
    for (int32_t i = 1; i <= n; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(n);
      for (int32_t ch = 0; ch < c; ++ch) {
        float& y = v[static_cast<size_t>(length - i) * c + ch];
        y = f * y + (1.0f - f) * v[static_cast<size_t>(x - i) * c + ch];
      }
    }
  } else if (DeclickEnd) {
    Out.Declick(0, length - 1, true, 0.5f);
  }
}

void TDrumStretcher::ChangeLength(int32_t End, int32_t NextStart) {
  if (KeepLength || NextStart == End) return;
  TWAVSample& s = *Sample;
  // Spans that ended with the slice end with its new last frame: patched
  // after an insertion (which moves only what lies after End) and before a
  // deletion (which would leave them on the next slice's first frame).
  auto patchEnds = [&](int32_t From) {
    for (TWAVRegion& r : s.Regions)
      if (r.End == From) r.End = NextStart;
  };
  if (NextStart > End) {
    s.InsertFrames(End + 1, NextStart - End, true);
    patchEnds(End);
  } else {
    patchEnds(End);
    s.DeleteRange(NextStart + 1, End, false);
  }
}
