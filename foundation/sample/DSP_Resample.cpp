#include "DSP_Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/SysTools.h"
#include "dsp/DSP_IPP.h"
#include "dsp/SignalShaping.h"
#include "dsp/SoundKernels.h"

namespace {

constexpr double Pi = 3.141592653589793;

// Every read runs with the x87 word at round-down and restores
// round-to-nearest on every way out.
struct TRoundDownScope {
  TRoundDownScope() { SetX87RoundDown(); }
  ~TRoundDownScope() { SetX87RoundNearest(); }
};

uint8_t ValidMode(uint8_t Mode) { return std::clamp<uint8_t>(Mode, ResampleLinear, ResampleSincLast); }

int32_t KernelRow(uint8_t Mode) { return std::min<int32_t>(Mode, ResampleSincFirst) - 1; }

}  // namespace

int32_t ResampleModeTaps(uint8_t Mode) {
  static constexpr int32_t Table[7] = {1, 1, 3, 32, 64, 128, 256};
  return Table[ValidMode(Mode)];
}

TResampler::TResampler() { Mode = ValidMode(WaveReaderQuality); }

TResampler::~TResampler() {
  FreeGrowBuffer(WorkBuffer);
  delete[] EdgeBuffer;
  ReleaseWAVView(View);
}

void TResampler::SetInterpolation(uint8_t NewMode) {
  Mode = ValidMode(NewMode);
  SetTaps(ResampleModeTaps(Mode));
  MaxTaps = Taps;
  Kernel = ResampleKernels[KernelRow(Mode)][Channels - 1][SampleFormat];
}

void TResampler::SetTaps(int32_t NewTaps) {
  Taps = NewTaps;
  UpdateBounds();
  if (Mode >= ResampleSincFirst) {
    ResetX87();
    Omega = Pi / Taps;
    TwoCosOmega = 2.0 * std::cos(Omega);
  }
  uint8_t* edge = new uint8_t[static_cast<size_t>(2 * Taps) << FrameShift]();
  delete[] EdgeBuffer;
  EdgeBuffer = edge;
  EdgeCentre = EdgeBuffer + (static_cast<size_t>(Taps - 1) << FrameShift);
}

void TResampler::SetFormat(uint8_t NewChannels, uint8_t Format) {
  Position = StartFrame;
  Channels = std::clamp<uint8_t>(NewChannels, 1, 2);
  SampleFormat = std::min<uint8_t>(Format, 1);
  FrameShift = FormatShift[SampleFormat] + Channels - 1;
  SetInterpolation(Mode);
}

void TResampler::SetSource(TWAVSample* NewSource, bool Loop, int32_t Start, int32_t End, int32_t LoopFrom,
                           int32_t LoopTo) {
  Source = NewSource;
  Data = Source->Data;
  LoopPasses = 0;
  Looping = Loop;
  const int32_t last = Source->Length - 1;
  // A 64-bit float buffer has no kernels: an empty range.
  if (last <= 0 || Source->SampleFormat > 1) {
    StartFrame = EndFrame = LoopStart = LoopEnd = 0;
  } else {
    if (End < 0) End = last;
    StartFrame = std::clamp(Start, 0, last);
    EndFrame = std::clamp(End, StartFrame, last) + 1;
    LoopStart = StartFrame;
    LoopEnd = EndFrame;
    if (Loop) {
      if (LoopFrom < 0) LoopFrom = Source->Loop.Start;
      if (LoopTo < 0) LoopTo = Source->Loop.End;
      if (LoopFrom >= 0) {
        LoopStart = std::clamp(LoopFrom, StartFrame, EndFrame - 1);
        LoopEnd = std::clamp(LoopTo, StartFrame, EndFrame - 1) + 1;
        // An inverted loop would never be left: at least one frame long.
        LoopEnd = std::max(LoopEnd, LoopStart + 1);
      }
    }
  }
  SetFormat(Source->Channels, Source->SampleFormat);
  SetSpeed(1.0);
}

void TResampler::SetSpeed(double S) {
  if (!std::isfinite(S)) return;
  Speed = S;
  DirectCopy = S == 1.0 && FastFrac(static_cast<float>(Position)) == 0.0;
  if (Mode < ResampleSincFirst) return;
  const double a = std::fabs(S);
  ResetX87();
  if (AntiAlias && a > 1.0) {
    Cutoff = Pi / a;
    TwoCosCutoff = 2.0 * std::cos(Cutoff);
  } else {
    Cutoff = Pi;
    TwoCosCutoff = -2.0;
  }
  const double rounded = std::min(std::nearbyint(a), double(ResampleMaxTaps));
  const int32_t T = std::clamp((static_cast<int32_t>(rounded) + 3) & ~3, MaxTaps, ResampleMaxTaps);
  if (T != Taps) SetTaps(T);
}

void TResampler::Advance(double Frames) {
  ResetX87();
  Position += Speed * Frames;
}

void TResampler::UpdateBounds() {
  SafeStart = (LoopPasses > 0 ? LoopStart : StartFrame) + Taps - 1;
  SafeEnd = LoopEnd - Taps;
  FastStart = SafeStart + 3;
  FastEnd = SafeEnd - 3;
}

void TResampler::PrepareBuffers(int32_t Count) {
  const size_t n = (static_cast<size_t>(std::max(Count, 0)) + 3) & ~size_t(3);
  auto* base = static_cast<uint8_t*>(GrowBuffer(WorkBuffer, n * (sizeof(double) + sizeof(void*) + 8 * sizeof(double))));
  Positions = reinterpret_cast<double*>(base);
  FramePointers = reinterpret_cast<const uint8_t**>(base + n * sizeof(double));
  SincWork = reinterpret_cast<double*>(base + n * (sizeof(double) + sizeof(void*)));
}

double TResampler::LimitPosition(double p) const {
  if (std::isnan(p)) return StartFrame;
  return std::clamp(p, double(StartFrame) - Taps - 1, double(EndFrame) + Taps + 1);
}

// ---- The edge buffer

template <typename TFrame>
void TResampler::FillEdgeFrames(int32_t Frame) {
  auto* edge = reinterpret_cast<TFrame*>(EdgeCentre);
  const auto* src = reinterpret_cast<const TFrame*>(Data);
  const int64_t loopLength = LoopEnd - LoopStart;
  for (int32_t m = -(Taps - 1); m <= Taps; ++m) {
    int64_t j = int64_t(Frame) + m;
    if (m <= 0) {
      // Frames before the loop start belong to the previous pass.
      if (j < LoopStart && LoopPasses > 0) {
        const int64_t wraps = std::min<int64_t>((LoopStart - j + loopLength - 1) / loopLength, LoopPasses);
        j += wraps * loopLength;
      }
    } else if (Looping && j >= LoopEnd) {
      j = LoopStart + (j - LoopStart) % loopLength;
    }
    if (j < StartFrame) j = StartFrame;
    if (j >= EndFrame) j = EndFrame - 1;
    std::memcpy(edge + m, src + j, sizeof(TFrame));
  }
}

namespace {
struct TFrame8 {
  uint8_t Bytes[8];
};
struct TFrame16 {
  uint8_t Bytes[16];
};
}  // namespace

void TResampler::FillEdge16(int32_t Frame) { FillEdgeFrames<int16_t>(Frame); }
void TResampler::FillEdge32(int32_t Frame) { FillEdgeFrames<int32_t>(Frame); }
void TResampler::FillEdge64(int32_t Frame) {
  if (FrameShift == 4)
    FillEdgeFrames<TFrame16>(Frame);
  else
    FillEdgeFrames<TFrame8>(Frame);
}

void TResampler::FillEdge(int32_t Frame) {
  switch (FrameShift) {
    case 1: FillEdge16(Frame); break;
    case 2: FillEdge32(Frame); break;
    default: FillEdge64(Frame); break;
  }
}

// ---- Reading

int32_t TResampler::FinishRead(float* Dst, int32_t Written, bool ToStereo) {
  if (ToStereo && Channels == 1 && Written > 0) MonoToStereoInPlace(Dst, Written);
  return Written;
}

int32_t TResampler::ReadFrames(float* Dst, int32_t Count, bool ToStereo) {
  if (StartFrame >= EndFrame || Count <= 0) return 0;
  PrepareBuffers(Count);
  TRoundDownScope rounding;
  float* out = Dst;
  int32_t written = 0;
  int32_t rest = Count;
  while (rest > 0) {
    // A block inside the fast range: no per-frame checks.
    if (Speed > 0.0 && std::floor(Position) >= FastStart && Position + rest * Speed < FastEnd) {
      if (DirectCopy) {
        const uint8_t* src = Data + (static_cast<int64_t>(std::floor(Position + 0.5)) << FrameShift);
        if (SampleFormat == 1)
          std::memcpy(out, src, static_cast<size_t>(rest) << FrameShift);
        else
          ippsConvert_16s32f_Sfs(reinterpret_cast<const Ipp16s*>(src), out, rest * Channels, 15);
      } else {
        ippsVectorSlope_64f(Positions, rest, Position, Speed);
        PositionsToPointers(Positions, FramePointers, rest, Data, FrameShift);
        Kernel(*this, out, rest);
      }
      Position += rest * Speed;
      written += rest;
      rest = 0;
      break;
    }
    // Frame by frame; a frame near an end or the loop seam is rendered from
    // the edge buffer together with the frames gathered before it.
    int32_t k = 0;
    bool early = false;
    for (; k < rest; ++k) {
      double p = LimitPosition(Position);
      int32_t i = static_cast<int32_t>(std::floor(p));
      if (i >= LoopEnd) {
        if (!Looping) {
          rest = k;
          break;
        }
        const double loopLength = LoopEnd - LoopStart;
        const double wraps = std::floor((Position - LoopStart) / loopLength);
        Position = LoopStart + std::fmod(Position - LoopStart, loopLength);
        const bool first = LoopPasses == 0;
        LoopPasses = static_cast<int32_t>(std::min<double>(double(LoopPasses) + wraps, MaxInt));
        if (first) UpdateBounds();
        p = LimitPosition(Position);
        i = static_cast<int32_t>(std::floor(p));
      }
      Positions[k] = p - i;
      Position += Speed;
      if (NeedsEdge(i)) {
        FillEdge(i);
        FramePointers[k] = EdgeCentre;
        const int32_t n = k + 1;
        if (n < rest) {
          Kernel(*this, out, n);
          out += n * Channels;
          rest -= n;
          written += n;
          early = true;
          break;
        }
      } else {
        FramePointers[k] = Data + (static_cast<int64_t>(i) << FrameShift);
      }
    }
    if (early) continue;
    if (rest > 0) {
      Kernel(*this, out, rest);
      written += rest;
    }
    break;
  }
  return FinishRead(Dst, written, ToStereo);
}

int32_t TResampler::Read(float* Dst, int32_t Count, bool ToStereo) { return ReadFrames(Dst, Count, ToStereo); }

int32_t TResampler::ReadMapped(float* Dst, int32_t Count, bool ToStereo) {
  if (StartFrame >= EndFrame || Count <= 0) return 0;
  if (Source) {
    if (Source->IsInMemory()) {
      Data = Source->Data;
    } else {
      // The window holds every frame this read may touch: the span of
      // positions with the kernel's reach, and with a loop the whole loop,
      // since the taps at its seams come from its other end.
      const double a = LimitPosition(Position);
      const double b = LimitPosition(Position + double(Count) * Speed);
      const int32_t margin = Taps + 4;
      int64_t lo = static_cast<int64_t>(std::floor(std::min(a, b))) - margin;
      int64_t hi = static_cast<int64_t>(std::floor(std::max(a, b))) + margin;
      if (Looping) {
        lo = std::min<int64_t>(lo, int64_t(LoopStart) - margin);
        hi = std::max<int64_t>(hi, int64_t(LoopEnd) + margin);
      }
      lo = std::clamp<int64_t>(lo, StartFrame, EndFrame - 1);
      hi = std::clamp<int64_t>(hi, StartFrame, EndFrame - 1);
      if (!Source->MapRange(View, static_cast<int32_t>(lo), static_cast<int32_t>(hi))) return 0;
      Data = View.Frame0;
    }
  }
  return ReadFrames(Dst, Count, ToStereo);
}

int32_t TResampler::ReadAt(float* Dst, int32_t Count, bool ToStereo) {
  if (StartFrame >= EndFrame || Count <= 0) return 0;
  Position = LimitPosition(Positions[Count - 1]);
  TRoundDownScope rounding;
  float* out = Dst;
  int32_t written = 0;
  int32_t index = 0;  // restarts after each early render, never ahead of k
  for (int32_t k = 0; k < Count; ++k) {
    const double p = LimitPosition(Positions[k]);
    const int32_t i = static_cast<int32_t>(std::floor(p));
    Positions[index] = p - i;
    if (NeedsEdge(i)) {
      FillEdge(i);
      FramePointers[index] = EdgeCentre;
      if (k < Count - 1) {
        Kernel(*this, out, index + 1);
        out += (index + 1) * Channels;
        written += index + 1;
        index = 0;
        continue;
      }
    } else {
      FramePointers[index] = Data + (static_cast<int64_t>(i) << FrameShift);
    }
    ++index;
  }
  if (index > 0) {
    Kernel(*this, out, index);
    written += index;
  }
  return FinishRead(Dst, written, ToStereo);
}
