#include "AudioCodecs.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "Rounding.h"
#include "core/AllTools.h"
#include "core/SysTools.h"
#include "sample/WAVUnit.h"

const uint16_t VorbisACMTags[6] = {0x674F, 0x6750, 0x6751, 0x676F, 0x6770, 0x6771};

namespace {

std::mutex tableLock;
std::vector<TCodecEntry>& ExtraCodecs() {
  static std::vector<TCodecEntry> extra;
  return extra;
}

// A layout the buffer holds: 16-bit PCM or 32-bit float, one or two channels.
bool IsBufferLayout(const TWaveFormat& f) {
  const int32_t ch = f.nChannels;
  if (ch < 1 || ch > 2) return false;
  return (f.wFormatTag == WaveFormatPCM && f.wBitsPerSample == 16 && f.nBlockAlign == 2 * ch) ||
         (f.wFormatTag == WaveFormatIEEEFloat && f.wBitsPerSample == 32 && f.nBlockAlign == 4 * ch);
}

bool IsMPEGTag(uint16_t tag) { return tag == 0x50 || tag == 0x55; }

TCodecEntry FindCodec(uint16_t tag) {
  {
    std::lock_guard<std::mutex> hold(tableLock);
    for (const TCodecEntry& e : ExtraCodecs())
      if (e.Tag == tag) return e;
  }
  TCodecEntry builtIn;
  builtIn.Tag = tag;
  if (IsMPEGTag(tag)) {
    builtIn.Decode = Mpg123Decode;
  } else {
    builtIn.Decode = SndfileDecode;
    if (SndfileSubFormat(tag, 16) != 0) builtIn.Encode = SndfileEncode;
  }
  return builtIn;
}

// One output value of frame f, channel c, of a frame set mapped to Channels:
// 1 from more is the average of the front pair, 2 from 1 duplicates.
float FloatAt(const TCodecFrames& in, int64_t f, int32_t c, int32_t channels) {
  const int64_t base = f * in.Channels;
  auto v = [&](int32_t k) { return in.IsFloat ? in.Floats[base + k] : in.Shorts[base + k] * (1.0f / 32768.0f); };
  if (channels == 1 && in.Channels >= 2) return (v(0) + v(1)) * 0.5f;
  return v(std::min(c, in.Channels - 1));
}

int16_t ShortAt(const TCodecFrames& in, int64_t f, int32_t c, int32_t channels) {
  if (in.IsFloat) return FloatToSample16(FloatAt(in, f, c, channels), 32767.0);
  const int64_t base = f * in.Channels;
  if (channels == 1 && in.Channels >= 2) return static_cast<int16_t>(Round((in.Shorts[base] + in.Shorts[base + 1]) * 0.5));
  return in.Shorts[base + std::min(c, in.Channels - 1)];
}

// The PCM stage: frames into a new block of the buffer layout Format.
int32_t FramesToBlock(const TCodecFrames& in, const TWaveFormat& format, uint8_t*& dst, int64_t& dstBytes) {
  const int32_t channels = format.nChannels;
  const bool toFloat = format.wFormatTag == WaveFormatIEEEFloat;
  const int64_t frames = in.Frames();
  const int64_t bytes = frames * channels * (toFloat ? 4 : 2);
  if (bytes > MaxCodecOutput) return CodecNoMemory;
  if (bytes == 0) return 0;
  try {
    dst = static_cast<uint8_t*>(AllocFrames(bytes));
  } catch (const std::bad_alloc&) {
    return CodecNoMemory;
  }
  auto* f32 = reinterpret_cast<float*>(dst);
  auto* s16 = reinterpret_cast<int16_t*>(dst);
  if (in.Channels == channels && in.IsFloat == toFloat) {
    std::memcpy(dst, toFloat ? static_cast<const void*>(in.Floats.data()) : in.Shorts.data(), static_cast<size_t>(bytes));
    dstBytes = bytes;
    return 0;
  }
  for (int64_t f = 0; f < frames; ++f)
    for (int32_t c = 0; c < channels; ++c) {
      if (toFloat)
        f32[f * channels + c] = FloatAt(in, f, c, channels);
      else
        s16[f * channels + c] = ShortAt(in, f, c, channels);
    }
  dstBytes = bytes;
  return 0;
}

// 16-bit PCM frames of the source mapped to the encoder's channel count.
TCodecFrames BlockToFrames(const uint8_t* src, int64_t bytes, const TWaveFormat& srcFormat, int32_t channels) {
  TCodecFrames raw;
  raw.Channels = srcFormat.nChannels;
  raw.Shorts.resize(static_cast<size_t>(bytes / srcFormat.nBlockAlign * raw.Channels));
  std::memcpy(raw.Shorts.data(), src, raw.Shorts.size() * 2);
  if (channels == raw.Channels) return raw;
  TCodecFrames out;
  out.Channels = channels;
  const int64_t frames = raw.Frames();
  out.Shorts.resize(static_cast<size_t>(frames * channels));
  for (int64_t f = 0; f < frames; ++f)
    for (int32_t c = 0; c < channels; ++c) out.Shorts[f * channels + c] = ShortAt(raw, f, c, channels);
  return out;
}

int32_t ConvertThroughCodecs(const uint8_t* Src, uint8_t*& Dst, int64_t SrcBytes, TWAVSample* RegionSample,
                             const TWaveFormat& DstFormat, const TWaveFormat& SrcFormat, int64_t& DstBytes) {
  if (SrcFormat.nSamplesPerSec != DstFormat.nSamplesPerSec || SrcFormat.nSamplesPerSec == 0 ||
      SrcFormat.nChannels == 0 || DstFormat.nChannels == 0)
    return CodecNotAvailable;
  if (IsBufferLayout(DstFormat)) {
    const TCodecEntry codec = FindCodec(EffectiveFormatTag(SrcFormat));
    if (!codec.Decode) return CodecNotAvailable;
    TCodecFrames frames;
    const int32_t code = codec.Decode(Src, SrcBytes, SrcFormat, DstFormat, RegionSample, frames);
    if (code != 0) return code;
    if (frames.Frames() == 0) return CodecFailed;
    return FramesToBlock(frames, DstFormat, Dst, DstBytes);
  }
  const bool from16 = SrcFormat.wFormatTag == WaveFormatPCM && SrcFormat.wBitsPerSample == 16 &&
                      SrcFormat.nChannels >= 1 && SrcFormat.nBlockAlign == 2 * SrcFormat.nChannels;
  if (!from16) return CodecNotAvailable;
  const TCodecEntry codec = FindCodec(DstFormat.wFormatTag);
  if (!codec.Encode) return CodecNotAvailable;
  if (RegionSample && codec.Spans && IsVorbisTag(DstFormat.wFormatTag))
    codec.Spans(ProtectedSpans(*RegionSample, SrcFormat.nSamplesPerSec));
  std::vector<uint8_t> body;
  const int32_t code =
      codec.Encode(BlockToFrames(Src, SrcBytes, SrcFormat, DstFormat.nChannels), DstFormat, RegionSample, body);
  if (code != 0) return code;
  if (body.empty()) return CodecFailed;
  if (static_cast<int64_t>(body.size()) > MaxCodecOutput) return CodecNoMemory;
  try {
    Dst = static_cast<uint8_t*>(AllocFrames(static_cast<int64_t>(body.size())));
  } catch (const std::bad_alloc&) {
    return CodecNoMemory;
  }
  std::memcpy(Dst, body.data(), body.size());
  DstBytes = static_cast<int64_t>(body.size());
  return 0;
}

// Adds a span cut to the sample's frames; empty spans are dropped.
void AddSpan(std::vector<TProtectedSpan>& spans, int64_t first, int64_t count, int32_t margin, int32_t length) {
  int64_t leadIn = margin, leadOut = margin;
  int64_t last = first + count - 1;
  if (first < 1) {
    first = 0;
    leadIn = 0;
  }
  if (last > length - 1) {
    last = length - 1;
    leadOut = 0;
  }
  if (last < first) return;
  TProtectedSpan s;
  s.First = static_cast<int32_t>(first);
  s.Count = static_cast<int32_t>(last - first + 1);
  s.LeadIn = static_cast<int32_t>(leadIn);
  s.LeadOut = static_cast<int32_t>(leadOut);
  spans.push_back(s);
}

void AddRegionSpans(std::vector<TProtectedSpan>& spans, const TWAVRegion& r, int32_t m, int32_t e, int32_t length) {
  if (r.Start < 0) return;
  AddSpan(spans, int64_t{r.Start} - m, 2 * int64_t{m} + e, m, length);
  if (r.End != MaxInt) AddSpan(spans, int64_t{r.End} - m - e, 2 * int64_t{m} + e, m, length);
}

}  // namespace

void RegisterCodec(const TCodecEntry& Entry) {
  std::lock_guard<std::mutex> hold(tableLock);
  ExtraCodecs().insert(ExtraCodecs().begin(), Entry);
}

void RemoveCodec(uint16_t Tag) {
  std::lock_guard<std::mutex> hold(tableLock);
  auto& extra = ExtraCodecs();
  extra.erase(std::remove_if(extra.begin(), extra.end(), [Tag](const TCodecEntry& e) { return e.Tag == Tag; }),
              extra.end());
}

bool IsVorbisTag(uint16_t Tag) { return std::find(std::begin(VorbisACMTags), std::end(VorbisACMTags), Tag) != std::end(VorbisACMTags); }

std::vector<TProtectedSpan> ProtectedSpans(const TWAVSample& RegionSample, double Rate) {
  std::vector<TProtectedSpan> spans;
  const int32_t length = RegionSample.Length;
  AddRegionSpans(spans, RegionSample.Loop, Round(0.015 * Rate), Round(0.05 * Rate), length);
  for (const TWAVRegion& r : RegionSample.Regions) AddRegionSpans(spans, r, Round(0.005 * Rate), 0, length);
  std::sort(spans.begin(), spans.end(), [](const TProtectedSpan& a, const TProtectedSpan& b) { return a.First < b.First; });
  std::vector<TProtectedSpan> merged;
  for (const TProtectedSpan& s : spans) {
    if (!merged.empty()) {
      TProtectedSpan& m = merged.back();
      const int64_t end = int64_t{m.First} + m.Count;
      if (s.First < end) {
        const int64_t sEnd = int64_t{s.First} + s.Count;
        if (sEnd > end) {
          m.Count = static_cast<int32_t>(sEnd - m.First);
          m.LeadOut = s.LeadOut;
        }
        continue;
      }
    }
    merged.push_back(s);
  }
  return merged;
}

void CodecProgress(void* Sender, int64_t Done, int64_t Total) {
  const auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, MaxInt)); };
  CallProgress(Sender, clamp32(Done), clamp32(Total));
}

int32_t ConvertWithCodecs(const uint8_t* Src, uint8_t*& Dst, int64_t SrcBytes, TWAVSample* RegionSample,
                          const TWaveFormat& DstFormat, const TWaveFormat& SrcFormat, int64_t& DstBytes) {
  ResetX87();
  Dst = nullptr;
  DstBytes = 0;
  const int32_t code = ConvertThroughCodecs(Src, Dst, SrcBytes, RegionSample, DstFormat, SrcFormat, DstBytes);
  if (code != 0) {
    FreeFrames(Dst);
    Dst = nullptr;
    DstBytes = 0;
  }
  return code;
}

void InitAudioCodecs() { SetCodecConversion(ConvertWithCodecs); }
