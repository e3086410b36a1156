// The MP3 writer of SmpLoader_MP3.h: chunks of 16-bit frames through the
// encoder layer into an atomic save, then the ID3v2 tag.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#include "AtomicSaveStream.h"
#include "ID3v2_Ext.h"
#include "Rounding.h"
#include "SmpLoader_MP3.h"
#include "core/AllTools.h"
#include "lamedll.h"

namespace {

constexpr int32_t MaxLameBitrate = 320;

void Put(uint8_t* config, int offset, int32_t value) { std::memcpy(config + offset, &value, 4); }

// Closes the stream on every way out.
struct TStreamGuard {
  TLameStream Stream = 0;
  ~TStreamGuard() {
    if (Stream) beCloseStream(Stream);
  }
};

std::string CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900);
}

void WriteTag(TWAVSample& s, const std::string& fileName, TID3v2* given) {
  if (given) {
    given->SaveToFile(fileName);
    return;
  }
  TID3v2 tag;
  tag.SetTitle(s.Title);
  tag.SetComment(s.Comment);
  tag.SetYear(CurrentYear());
  tag.SetEncoder("LAME");
  char bpm[64];
  std::snprintf(bpm, sizeof bpm, "%.15g", s.Tempo);
  tag.SetBPM(bpm);
  tag.SaveToFile(fileName);
}

bool Encode(TWAVSample& s, TStream& out, int32_t bitrate, int32_t maxBitrate) {
  uint8_t config[LAME_CONFIG_SIZE];
  FillLameConfig(s, bitrate, maxBitrate, config);
  uint32_t chunk = 0, outputSize = 0;
  TStreamGuard guard;
  if (beInitStream(config, &chunk, &outputSize, &guard.Stream) != LAME_OK || chunk == 0 || guard.Stream == 0)
    return false;
  std::vector<int16_t> input(static_cast<size_t>(chunk) * s.Channels);
  std::vector<uint8_t> output(outputSize);
  for (int64_t position = 0; position < s.Length; position += chunk) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk, s.Length - position));
    void* buffer = input.data();
    s.CopyFramesAs(buffer, static_cast<int32_t>(position), static_cast<int32_t>(position) + n - 1, s.Channels, 0);
    uint32_t written = 0;
    if (beEncodeChunk(guard.Stream, static_cast<uint32_t>(n) * s.Channels, input.data(), output.data(), &written) !=
            LAME_OK ||
        written > outputSize)
      return false;
    out.WriteBuffer(output.data(), static_cast<int32_t>(written));
    CallProgress(nullptr, static_cast<int32_t>(std::min<int64_t>(position + chunk, s.Length)), s.Length);
  }
  uint32_t written = 0;
  if (beDeinitStream(guard.Stream, output.data(), &written) != LAME_OK || written > outputSize) return false;
  out.WriteBuffer(output.data(), static_cast<int32_t>(written));
  return true;
}

}  // namespace

void FillLameConfig(const TWAVSample& Sample, int32_t Bitrate, int32_t MaxBitrate, uint8_t* Config) {
  std::memset(Config, 0, LAME_CONFIG_SIZE);
  const int32_t rate = Round(Sample.SampleRate);
  Put(Config, LAME_CFG_KIND, LAME_CONFIG_KIND);
  Put(Config, LAME_CFG_VERSION, 1);
  Put(Config, LAME_CFG_SIZE, 327);
  Put(Config, LAME_CFG_IN_RATE, rate);
  Put(Config, LAME_CFG_OUT_RATE, rate <= 32000 ? 32000 : rate <= 44100 ? 44100 : 48000);
  Put(Config, LAME_CFG_MODE, Sample.Channels == 1 ? 3 : 1);
  Put(Config, LAME_CFG_BITRATE, std::min(Bitrate, MaxLameBitrate));
  Put(Config, LAME_CFG_MAX_BITRATE, std::min(MaxBitrate, MaxLameBitrate));
  Put(Config, LAME_CFG_PRESET, 2);
  Put(Config, LAME_CFG_MPEG_VERSION, 1);
  Put(Config, LAME_CFG_CRC, -1);
  Put(Config, LAME_CFG_COPYRIGHT, -1);
  Put(Config, LAME_CFG_ORIGINAL, -1);
  Put(Config, LAME_CFG_WRITE_VBR_HEADER, 0);
  Put(Config, LAME_CFG_ENABLE_VBR, MaxBitrate == 0 || MaxBitrate == Bitrate ? -1 : 0);
}

int32_t EncodeMP3File(TWAVSample& Sample, const std::string& FileName, int32_t Bitrate, int32_t MaxBitrate,
                      TID3v2* Tag) {
  if (Sample.Channels > 2) return MP3TooManyChannels;
  if (!LoadLameLibrary()) return MP3SaveFailed;
  try {
    TAtomicSaveStream stream(FileName);
    if (!Encode(Sample, stream, Bitrate, MaxBitrate)) return MP3SaveFailed;
    stream.Commit();
  } catch (const std::exception&) {
    return MP3SaveFailed;
  }
  WriteTag(Sample, FileName, Tag);
  return MP3Saved;
}

int32_t SaveMP3File(TWAVSample& Sample, const std::string& FileName, int32_t Bitrate, TID3v2* Tag) {
  return EncodeMP3File(Sample, FileName, Bitrate, Bitrate, Tag);
}
