#include "SmpLoader_WavPack.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "AtomicSaveStream.h"
#include "Rounding.h"
#include "WavPackDLL.h"
#include "core/AllTools.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAVFiles.h"
#include "sample/WAVUnit.h"

namespace {

constexpr int32_t OpenFlags = OPEN_WRAPPER | OPEN_2CH_MAX;

bool ConversionsBound() {
  return ippsConvert_32s16s_Sfs && ippsCopy_32s && ippsConvert_32s32f_Sfs && ippsConvert_16s32s;
}

// A frame block that doubles as frames arrive.
class TGrowingFrames {
 public:
  explicit TGrowingFrames(int32_t frameBytes) : frameBytes_(frameBytes) {}
  ~TGrowingFrames() { FreeFrames(block_); }
  // Room for Frames frames in all; raises when a sample cannot hold them.
  void Reserve(int64_t frames) {
    if (frames > MaxInt) throw EWavpackException("The WavPack file is longer than a sample can hold!");
    if (frames <= capacity_) return;
    const int64_t capacity = std::min<int64_t>(std::max<int64_t>(frames, capacity_ * 2), MaxInt);
    auto* grown = static_cast<uint8_t*>(AllocFrames(capacity * frameBytes_));
    if (block_) std::memcpy(grown, block_, static_cast<size_t>(capacity_ * frameBytes_));
    FreeFrames(block_);
    block_ = grown;
    capacity_ = capacity;
  }
  uint8_t* At(int64_t frame) { return block_ + frame * frameBytes_; }
  void* Release() {
    void* b = block_;
    block_ = nullptr;
    return b;
  }

 private:
  int32_t frameBytes_;
  int64_t capacity_ = 0;
  uint8_t* block_ = nullptr;
};

// The first channels of Frames unpacked frames of Stride values into Dst.
void Pack(const int32_t* src, int32_t frames, int32_t stride, int32_t channels, std::vector<int32_t>& dst) {
  dst.resize(static_cast<size_t>(frames) * channels);
  if (stride == channels) {
    std::memcpy(dst.data(), src, dst.size() * 4);
    return;
  }
  for (int32_t f = 0; f < frames; ++f)
    for (int32_t c = 0; c < channels; ++c) dst[static_cast<size_t>(f) * channels + c] = src[f * stride + c];
}

int32_t Decode(TWAVSample& s, TStream& stream) {
  TWavpackDecoder decoder(&stream, nullptr, OpenFlags, 0);
  const int32_t channels = decoder.GetReducedChannels();
  const int32_t fileChannels = decoder.GetNumChannels();
  const uint32_t rate = decoder.GetSampleRate();
  const int32_t bits = decoder.GetBitsPerSample();
  const int32_t bytes = decoder.GetBytesPerSample();
  if (channels < 1 || channels > 2 || fileChannels < channels || rate == 0 || bits < 1 || bits > 32 || bytes < 1)
    throw EWavpackException("Unsupported WavPack-stream!");
  const bool isFloat = (decoder.GetMode() & MODE_FLOAT) != 0;
  const uint8_t format = (isFloat || bytes > 2) ? 1 : 0;
  s.SetFormatInfo(static_cast<uint8_t>(channels), format);
  s.SetSampleRate(0, rate);

  const int64_t announced = decoder.GetNumSamples();
  TGrowingFrames frames(s.BytesPerFrame());
  frames.Reserve(std::clamp<int64_t>(announced, 1, WavPackFirstBlockLimit));
  // The library fills every channel of the file, whatever it reduces to.
  std::vector<int32_t> unpacked(static_cast<size_t>(fileChannels) * WavPackBlockFrames);
  std::vector<int32_t> reduced;
  int64_t position = 0;
  for (;;) {
    const int32_t n = decoder.UnpackSamples(unpacked.data(), WavPackBlockFrames);
    if (n > 0) {
      frames.Reserve(position + n);
      Pack(unpacked.data(), n, fileChannels, channels, reduced);
      const int32_t values = n * channels;
      uint8_t* dst = frames.At(position);
      if (format == 0)
        ippsConvert_32s16s_Sfs(reduced.data(), reinterpret_cast<Ipp16s*>(dst), values, bits - 16);
      else if (isFloat)
        ippsCopy_32s(reduced.data(), reinterpret_cast<Ipp32s*>(dst), values);
      else
        ippsConvert_32s32f_Sfs(reduced.data(), reinterpret_cast<Ipp32f*>(dst), values, bits - 1);
      position += n;
      CallProgress(nullptr, static_cast<int32_t>(position), static_cast<int32_t>(std::max<int64_t>(announced, position)));
    }
    if (n < WavPackBlockFrames) break;
  }
  s.AttachData(frames.Release(), static_cast<int32_t>(position));

  const uint8_t* wrapper = nullptr;
  uint32_t wrapperBytes = 0;
  decoder.GetWrapper(wrapper, wrapperBytes, true);
  if (wrapper && wrapperBytes > 0) {
    // The frames are ours: the header's "data" is skipped, and the parse
    // answers "no audio" by design while its handlers fill the metadata.
    TParseWAV parser(&s, WAVChunkHandler);
    parser.SkipData = true;
    parser.LoadFromMemory(wrapper, wrapperBytes);
  }
  decoder.FreeWrapper();
  return WavPackLoaded;
}

}  // namespace

int32_t DecodeWavPack(TWAVSample& Sample, TStream& Stream) {
  if (!LoadWavpackLibrary() || !ConversionsBound()) return WavPackNotAvailable;
  TWAVSample fresh;
  CopyLoadOptions(Sample, fresh);
  const int32_t result = Decode(fresh, Stream);
  if (result == WavPackLoaded) TakeLoadedSample(Sample, fresh);
  return result;
}

int32_t LoadWavPackFile(TWAVSample& Sample, const std::string& FileName) {
  TFileStream stream(FileName, TFileMode::OpenRead);
  const int32_t result = DecodeWavPack(Sample, stream);
  if (result == WavPackLoaded) Sample.FileName = FileName;
  return result;
}

void FillWavPackConfig(const TWAVSample& Sample, int32_t Mode, WavpackConfig& Config) {
  Config = WavpackConfig{};
  const int32_t bytes = FormatBytes[Sample.SampleFormat == 0 ? 0 : 1];
  Config.bitrate = static_cast<float>(Mode < 0 ? -int64_t{Mode} : Mode);
  Config.bits_per_sample = bytes * 8;
  Config.bytes_per_sample = bytes;
  Config.flags = CONFIG_VERY_HIGH_FLAG | (Mode != 0 ? CONFIG_HYBRID_FLAG : 0) | (Mode > 0 ? CONFIG_BITRATE_KBPS : 0);
  Config.num_channels = Sample.Channels;
  Config.float_norm_exp = Sample.SampleFormat == 0 ? 0 : 127;
  Config.sample_rate = Round(Sample.SampleRate);
  Config.channel_mask = 5 - Sample.Channels;
}

bool EncodeWavPack(TWAVSample& Sample, TStream& Stream, int32_t Mode) {
  if (!LoadWavpackLibrary() || !ConversionsBound()) return false;
  // 64-bit floats go to the library as 32-bit floats, and the wrapper's
  // "fmt " then says so too.
  std::unique_ptr<TWAVSample> narrowed;
  TWAVSample* s = &Sample;
  if (Sample.SampleFormat == 2) {
    narrowed = std::make_unique<TWAVSample>(Sample, true);
    narrowed->ConvertFormat(Sample.Channels, 1, false, false);
    s = narrowed.get();
  }
  TWavpackEncoder encoder(&Stream, nullptr);
  FillWavPackConfig(*s, Mode, encoder.Config);
  if (!encoder.Init(s->Length)) return false;

  TMemoryStream image;
  WriteWAVChunks(*s, image, 0, s->Length - 1, WAVDeclareData);
  const int64_t headerBytes = WAVDataOffset;
  if (!encoder.AddWrapper(image.Memory(), static_cast<uint32_t>(headerBytes))) return false;

  const int32_t channels = s->Channels;
  std::vector<int32_t> buffer(static_cast<size_t>(channels) * WavPackBlockFrames);
  for (int32_t position = 0; position < s->Length;) {
    const int32_t n = std::min(WavPackBlockFrames, s->Length - position);
    bool temporary = false;
    const uint8_t* src = s->GetFramesPtr(position, position + n - 1, temporary);
    if (s->SampleFormat == 0)
      ippsConvert_16s32s(reinterpret_cast<const Ipp16s*>(src), buffer.data(), n * channels);
    else
      std::memcpy(buffer.data(), src, static_cast<size_t>(n) * channels * 4);
    if (temporary) FreeFrames(const_cast<uint8_t*>(src));
    if (!encoder.PackSamples(buffer.data(), n)) return false;
    position += n;
    CallProgress(nullptr, position, s->Length);
  }
  if (!encoder.FlushSamples()) return false;
  const auto* trailer = static_cast<const uint8_t*>(image.Memory()) + headerBytes;
  const int64_t trailerBytes = image.Size() - headerBytes;
  if (trailerBytes > 0 && !(encoder.AddWrapper(trailer, static_cast<uint32_t>(trailerBytes)) && encoder.FlushSamples()))
    return false;
  return encoder.WritesSucceeded();
}

int32_t SaveWavPackFile(TWAVSample& Sample, const std::string& FileName, int32_t Mode) {
  try {
    TAtomicSaveStream stream(FileName);
    if (!EncodeWavPack(Sample, stream, Mode)) return WavPackSaveFailed;
    stream.Commit();
    return WavPackSaved;
  } catch (const std::exception&) {
    return WavPackSaveFailed;
  }
}
