// Frame conversion between sample formats and channel counts, and access to
// single values, frame ranges and channels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "WAV.h"
#include "Rounding.h"
#include "core/AllTools.h"
#include "dsp/DSP_IPP.h"
#include "dsp/SignalShaping.h"

namespace {

constexpr int32_t BlockFrames = 65536;

// One block of frames as floats with the destination's channel count.
// Answers a pointer to them: into Src itself when nothing has to change.
const float* BlockToFloat(const uint8_t* src, int32_t n, uint8_t srcChannels, uint8_t dstChannels,
                          uint8_t srcFormat, std::vector<float>& a, std::vector<float>& b) {
  const int32_t values = n * srcChannels;
  const float* f;
  if (srcFormat == 0) {
    a.resize(values);
    ippsConvert_16s32f_Sfs(reinterpret_cast<const Ipp16s*>(src), a.data(), values, 15);
    f = a.data();
  } else if (srcFormat == 2) {
    a.resize(values);
    const auto* d = reinterpret_cast<const double*>(src);
    for (int32_t i = 0; i < values; ++i) a[i] = static_cast<float>(d[i]);
    f = a.data();
  } else {
    f = reinterpret_cast<const float*>(src);
  }
  if (srcChannels == dstChannels) return f;
  b.resize(static_cast<size_t>(n) * dstChannels);
  if (dstChannels == 1) {
    for (int32_t i = 0; i < n; ++i) b[i] = (f[2 * i] + f[2 * i + 1]) * 0.5f;
  } else {
    ippsRealToCplx_32f(f, f, reinterpret_cast<Ipp32fc*>(b.data()), n);
  }
  return b.data();
}

float FinitePeak(const float* f, int32_t count) {
  float peak = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    const float m = std::fabs(f[i]);
    if (m > peak && std::isfinite(m)) peak = m;
  }
  return peak;
}

}  // namespace

int16_t FloatToSample16(double Value, double Scale) {
  if (std::isnan(Value)) return 0;
  const double v = Value * Scale;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(Round(v));
}

void ConvertFrames(const void* Src, void*& Dst, int32_t Count, uint8_t SrcChannels, uint8_t DstChannels,
                   uint8_t SrcFormat, uint8_t DstFormat, bool AvoidClip) {
  if (Count <= 0) return;
  const int64_t srcFrame = static_cast<int64_t>(FormatBytes[SrcFormat]) * SrcChannels;
  const int64_t dstFrame = static_cast<int64_t>(FormatBytes[DstFormat]) * DstChannels;
  if (!Dst) Dst = AllocFrames(dstFrame * Count);
  const auto* src = static_cast<const uint8_t*>(Src);
  auto* dst = static_cast<uint8_t*>(Dst);
  if (SrcFormat == DstFormat && SrcChannels == DstChannels) {
    for (int64_t done = 0; done < Count; done += BlockFrames) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(BlockFrames, Count - done));
      ippsCopy_8u(src + done * srcFrame, dst + done * dstFrame, static_cast<int>(n * srcFrame));
    }
    return;
  }
  std::vector<float> a, b;
  // The clip guard scales the whole conversion by one gain, so the peak is
  // measured over every block first.
  float gain = 1.0f;
  if (DstFormat == 0 && AvoidClip) {
    float peak = 0.0f;
    for (int64_t done = 0; done < Count; done += BlockFrames) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(BlockFrames, Count - done));
      const float* f = BlockToFloat(src + done * srcFrame, n, SrcChannels, DstChannels, SrcFormat, a, b);
      peak = std::max(peak, FinitePeak(f, n * DstChannels));
    }
    if (peak > 1.0f) gain = 1.0f / peak;
  }
  for (int64_t done = 0; done < Count; done += BlockFrames) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(BlockFrames, Count - done));
    const int32_t values = n * DstChannels;
    const float* f = BlockToFloat(src + done * srcFrame, n, SrcChannels, DstChannels, SrcFormat, a, b);
    uint8_t* out = dst + done * dstFrame;
    if (DstFormat == 1) {
      ippsCopy_8u(reinterpret_cast<const Ipp8u*>(f), out, values * 4);
    } else if (DstFormat == 2) {
      auto* d = reinterpret_cast<double*>(out);
      for (int32_t i = 0; i < values; ++i) d[i] = f[i];
    } else {
      auto* d = reinterpret_cast<int16_t*>(out);
      for (int32_t i = 0; i < values; ++i) {
        const float x = std::clamp(f[i] * gain, -1.0f, 1.0f);  // NaN passes the clamp
        d[i] = std::isnan(x) ? 0 : static_cast<int16_t>(Round(x * 32767.0f));
      }
    }
  }
}

// ---- Format

TWaveFormat TWAVSample::GetWaveFormat() {
  TWaveFormat f;
  const bool pcm = SampleFormat == 0;
  f.wFormatTag = pcm ? WaveFormatPCM : WaveFormatIEEEFloat;
  f.wBitsPerSample = static_cast<uint16_t>(8 * BytesPerSample());
  f.nChannels = Channels;
  // A rate that is no number, or too large for the field, is written as 0.
  const double rate = std::isfinite(SampleRate) && SampleRate > 0.0 ? std::min(SampleRate, 2147483647.0) : 0.0;
  f.nSamplesPerSec = static_cast<uint32_t>(Round(rate));
  f.nBlockAlign = static_cast<uint16_t>(Channels * f.wBitsPerSample / 8);
  f.nAvgBytesPerSec = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{f.nBlockAlign} * f.nSamplesPerSec, 0xFFFFFFFFu));
  f.cbSize = 0;
  return f;
}

void TWAVSample::ConvertFormat(uint8_t Channels, uint8_t Format, bool OnlyUpgrade, bool AvoidClip) {
  if (OnlyUpgrade) {
    Format = std::max(Format, SampleFormat);
    Channels = std::max(Channels, this->Channels);
  }
  if (Channels < 1 || Channels > 2 || Format >= SampleFormatCount) return;
  if (Channels == this->Channels && Format == SampleFormat) return;
  LoadIntoMemory();
  void* block = nullptr;
  ConvertFrames(Data, block, Length, this->Channels, Channels, SampleFormat, Format, AvoidClip);
  SetFormatInfo(Channels, Format);
  FreeData(false);
  Data = static_cast<uint8_t*>(block);
  Changed(false);
}

void TWAVSample::ConvertToAllowedFormat(bool AvoidClip) {
  uint8_t channels = Channels;
  if (!(AllowedChannels & (1u << channels))) channels = (AllowedChannels & (1u << 2)) ? 2 : 1;
  uint8_t format = SampleFormat;
  if (!(AllowedFormats & (1u << format))) format = (AllowedFormats & (1u << 1)) ? 1 : 0;
  ConvertFormat(channels, format, false, AvoidClip);
}

void TWAVSample::CopyFramesAs(void*& Buffer, int32_t Start, int32_t End, uint8_t Channels, uint8_t Format) {
  TWAVView local;
  ReadFramesAs(local, Buffer, Start, End, Channels, Format);
  ReleaseWAVView(local);
}

void TWAVSample::ReadFramesAs(TWAVView& View, void*& Buffer, int32_t Start, int32_t End, uint8_t Channels,
                              uint8_t Format) {
  if (IsEmpty()) return;
  ClampRange(Start, End);
  const uint8_t* p = MapRange(View, Start, End);
  if (!p) return;
  try {
    ConvertFrames(p, Buffer, End - Start + 1, this->Channels, Channels, SampleFormat, Format, false);
  } catch (...) {
  }
}

// ---- Values

namespace {

float ReadValue(const uint8_t* frame, int32_t channel, uint8_t format) {
  switch (format) {
    case 0: {
      int16_t v;
      std::memcpy(&v, frame + 2 * channel, 2);
      return v * (1.0f / 32768.0f);
    }
    case 1: {
      float v;
      std::memcpy(&v, frame + 4 * channel, 4);
      return v;
    }
    default: {
      double v;
      std::memcpy(&v, frame + 8 * channel, 8);
      return static_cast<float>(v);
    }
  }
}

}  // namespace

float TWAVSample::GetValue(int32_t Frame, int32_t Channel) const {
  return ReadValue(FramePtr(Frame), Channel, SampleFormat);
}

float TWAVSample::GetValueMapped(TWAVView& View, int32_t Frame, int32_t Channel) {
  if (!IsValidFrame(Frame) || Channel < 0 || Channel >= Channels) return 0.0f;
  const uint8_t* p = MapRange(View, Frame, Frame);
  return p ? ReadValue(p, Channel, SampleFormat) : 0.0f;
}

void TWAVSample::SetValue(int32_t Frame, int32_t Channel, float Value) {
  uint8_t* p = FramePtr(Frame);
  switch (SampleFormat) {
    case 0: {
      const int16_t v = FloatToSample16(Value, 32768.0);
      std::memcpy(p + 2 * Channel, &v, 2);
      break;
    }
    case 1: std::memcpy(p + 4 * Channel, &Value, 4); break;
    default: {
      const double v = Value;
      std::memcpy(p + 8 * Channel, &v, 8);
    }
  }
}

float TWAVSample::GetFrameAbsMax(int32_t Frame) const {
  float m = 0.0f;
  for (int32_t c = 0; c < Channels; ++c) m = std::max(m, std::fabs(GetValue(Frame, c)));
  return m;
}

uint8_t* TWAVSample::GetFramesPtr(int32_t Start, int32_t End, bool& Temporary) {
  Temporary = false;
  if (MapHandle == nullptr && Start >= 0 && End >= Start && End <= Length - 1) return FramePtr(Start);
  if (End < Start) return nullptr;
  const int64_t frames = static_cast<int64_t>(End) - Start + 1;
  auto* block = static_cast<uint8_t*>(AllocFrames(frames << FrameShift));
  std::memset(block, 0, static_cast<size_t>(frames << FrameShift));
  Temporary = true;
  const int32_t first = std::max(Start, 0);
  const int32_t last = std::min(End, Length - 1);
  if (first <= last) {
    TWAVView local;
    if (const uint8_t* p = MapRange(local, first, last))
      std::memcpy(block + ((static_cast<int64_t>(first) - Start) << FrameShift), p,
                  static_cast<size_t>((static_cast<int64_t>(last) - first + 1) << FrameShift));
    ReleaseWAVView(local);
  }
  return block;
}

void TWAVSample::WriteChannels(void* const* Buffers, int32_t Start, int32_t End) {
  if (IsEmpty()) return;
  LoadIntoMemory();
  // Buffer value i belongs to frame Start + i; only frames inside the data
  // are written.
  const int32_t first = std::max(Start, 0);
  const int32_t last = std::min(End, Length - 1);
  if (first > last) return;
  const int32_t n = last - first + 1;
  const int64_t skip = static_cast<int64_t>(first) - Start;
  const int32_t size = BytesPerSample();
  const void* src[2];
  for (int32_t c = 0; c < Channels; ++c) src[c] = static_cast<const uint8_t*>(Buffers[c]) + skip * size;
  uint8_t* dst = FramePtr(first);
  if (SampleFormat == 0) {
    ippsInterleave_16s(reinterpret_cast<const Ipp16s**>(src), Channels, n, reinterpret_cast<Ipp16s*>(dst));
  } else if (SampleFormat == 1) {
    ippsInterleave_32f(reinterpret_cast<const Ipp32f**>(src), Channels, n, reinterpret_cast<Ipp32f*>(dst));
  } else {
    auto* d = reinterpret_cast<double*>(dst);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t c = 0; c < Channels; ++c) d[i * Channels + c] = static_cast<const double*>(src[c])[i];
  }
  Changed(false);
}

void TWAVSample::ReadChannels(void* const* Buffers, int32_t Start, int32_t End) {
  if (End < Start) return;
  bool temporary;
  uint8_t* frames = GetFramesPtr(Start, End, temporary);
  if (!frames) return;
  const int32_t n = End - Start + 1;
  if (SampleFormat == 0) {
    ippsDeinterleave_16s(reinterpret_cast<const Ipp16s*>(frames), Channels, n,
                         reinterpret_cast<Ipp16s**>(const_cast<void**>(Buffers)));
  } else if (SampleFormat == 1) {
    ippsDeinterleave_32f(reinterpret_cast<const Ipp32f*>(frames), Channels, n,
                         reinterpret_cast<Ipp32f**>(const_cast<void**>(Buffers)));
  } else {
    const auto* s = reinterpret_cast<const double*>(frames);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t c = 0; c < Channels; ++c) static_cast<double*>(Buffers[c])[i] = s[i * Channels + c];
  }
  if (temporary) FreeFrames(frames);
}

void TWAVSample::ClampFrame(int32_t& Pos) const { Pos = Clamp(Pos, 0, Length - 1); }

void TWAVSample::ClampRange(int32_t& Start, int32_t& End) const {
  Start = Clamp(Start, 0, Length - 1);
  End = Clamp(End, Start, Length - 1);
}

int32_t TWAVSample::FindZeroCrossing(int32_t Pos, int32_t From, int32_t To) {
  if (IsEmpty() || SampleFormat > 1) return Pos;
  ClampFrame(Pos);
  if (From < 0) {
    const int64_t reach = Clamp(Round(0.05 * SampleRate), 0, MaxInt);
    From = static_cast<int32_t>(std::max<int64_t>(Pos - reach, 0));
    To = static_cast<int32_t>(std::min<int64_t>(Pos + reach, MaxInt));
  }
  From = Clamp(From, 0, Pos);
  To = Clamp(To, Pos, Length - 1);
  if (!MapRange(View, From, To)) return Pos;
  const uint8_t* origin = ViewFramePtr(View, Pos);
  const bool isFloat = SampleFormat == 1;
  const int32_t offset = Channels == 2 ? FindZeroCrossingStereo(origin, From - Pos, To - Pos, isFloat)
                                       : FindZeroCrossingMono(origin, From - Pos, To - Pos, isFloat);
  return Pos + offset;
}
