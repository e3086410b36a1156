#include "CompressedWAV.h"

#include <algorithm>
#include <cstring>

#include "AudioCodecs.h"
#include "FormatChooser.h"
#include "sample/WAVUnit.h"

TWaveFormat LastACMFormat;

namespace {

struct TKind {
  uint16_t Tag;
  uint16_t Bits;
  const char* Name;
  bool MonoOnly;
};
constexpr TKind Kinds[] = {
    {0x11, 4, "IMA ADPCM", false},    {0x02, 4, "Microsoft ADPCM", false}, {0x31, 0, "GSM 6.10", true},
    {0x06, 8, "CCITT A-Law", false},  {0x07, 8, "CCITT u-Law", false},     {0x01, 8, "PCM", false},
    {0x01, 16, "PCM", false},
};
constexpr int32_t Rates[] = {48000, 44100, 32000, 22050, 16000, 11025, 8000};

struct TBuilt {
  uint16_t Bits;  // the kind's bits (PCM tells its two kinds apart by them)
  int32_t Channels;
  TCompressedFormatEntry Entry;
};

// Every entry, in chooser order (kinds, rates from the highest, stereo
// before mono), made once.
const std::vector<TBuilt>& AllEntries() {
  static const std::vector<TBuilt> all = [] {
    std::vector<TBuilt> v;
    for (const TKind& k : Kinds)
      for (int32_t rate : Rates)
        for (int32_t channels : {2, 1}) {
          if (k.MonoOnly && channels == 2) continue;
          const std::vector<uint8_t> body = SndfileFormatRecord(k.Tag, k.Bits, rate, channels);
          if (body.size() < 16) continue;
          TBuilt b;
          b.Bits = k.Bits;
          b.Channels = channels;
          b.Entry.Format = WaveFormatFromBytes(body.data(), static_cast<int64_t>(body.size()));
          if (body.size() == 16) b.Entry.Format.cbSize = 0;
          b.Entry.Name = k.Name;
          const TWaveFormat& f = b.Entry.Format;
          b.Entry.Attributes = std::to_string(rate) + " Hz, " + std::to_string(f.wBitsPerSample) + " bit, " +
                               (channels == 2 ? "stereo" : "mono") + ", " +
                               std::to_string((f.nAvgBytesPerSec + 500) / 1000) + " kB/s";
          v.push_back(std::move(b));
        }
    return v;
  }();
  return all;
}

bool Offered(const TBuilt& b, const TWaveFormat* suggest) {
  if (!suggest) return true;
  return b.Entry.Format.nSamplesPerSec <= suggest->nSamplesPerSec &&
         (b.Channels == 1 || b.Channels == suggest->nChannels);
}

bool SameKind(const TWaveFormat& a, const TWaveFormat& b) {
  return a.wFormatTag == b.wFormatTag && (a.wFormatTag != WaveFormatPCM || a.wBitsPerSample == b.wBitsPerSample);
}

}  // namespace

void InitCompressedWAV() {
  LastACMFormat = TWaveFormat();
  LastACMFormat.wFormatTag = 0x674F;
  LastACMFormat.nChannels = 2;
  LastACMFormat.nSamplesPerSec = 44100;
  LastACMFormat.nAvgBytesPerSec = 16000;
  LastACMFormat.nBlockAlign = 1;
  LastACMFormat.wBitsPerSample = 16;
  LastACMFormat.cbSize = 8;
  const uint32_t extra[2] = {0x20090708, 0x20011231};
  std::memcpy(LastACMFormat.Extra, extra, sizeof extra);
}

std::vector<TCompressedFormatEntry> CompressedFormatEntries(const TWaveFormat* Suggest) {
  std::vector<TCompressedFormatEntry> out;
  for (const TBuilt& b : AllEntries())
    if (Offered(b, Suggest)) out.push_back(b.Entry);
  return out;
}

int32_t ChooseACMFormat(const std::string& Title, TWaveFormat& Format, const TWaveFormat* Suggest) {
  Format = TWaveFormat();
  const std::vector<TCompressedFormatEntry> entries = CompressedFormatEntries(Suggest);
  const uint32_t rate = Suggest ? Suggest->nSamplesPerSec : LastACMFormat.nSamplesPerSec;
  const uint16_t channels = Suggest ? Suggest->nChannels : LastACMFormat.nChannels;
  int32_t start = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TWaveFormat& f = entries[i].Format;
    if (SameKind(f, LastACMFormat) && f.nSamplesPerSec == rate && f.nChannels == channels) {
      start = static_cast<int32_t>(i);
      break;
    }
  }
  std::vector<TFormatChoice> shown;
  for (const TCompressedFormatEntry& e : entries) shown.push_back({e.Name, e.Attributes});
  const int32_t chosen = ChooseFormatEntry(Title, shown, start);
  if (chosen < 0 || chosen >= static_cast<int32_t>(entries.size())) return 1;
  Format = entries[static_cast<size_t>(chosen)].Format;
  LastACMFormat = Format;
  return 0;
}

bool TCompressedWAVSample::ChooseFormat(bool Suggest) {
  CompressedFormat = std::make_unique<TWaveFormat>();
  TWaveFormat suggestion = TWAVSample::GetWaveFormat();
  suggestion.wFormatTag = WaveFormatPCM;
  suggestion.wBitsPerSample = 16;
  suggestion.nBlockAlign = static_cast<uint16_t>(2 * Channels);
  suggestion.nAvgBytesPerSec = suggestion.nSamplesPerSec * suggestion.nBlockAlign;
  suggestion.cbSize = 0;
  return ChooseACMFormat("Select compressed format", *CompressedFormat, Suggest ? &suggestion : nullptr) == 0;
}

bool TCompressedWAVSample::Compress() {
  if (!HasChosenFormat()) return false;
  CompressedData.reset();
  CompressedSize = 0;
  LoadIntoMemory();
  const double rate = CompressedFormat->nSamplesPerSec;
  // Resampled first, so that the encoded stream, "fact" and the positions
  // all count frames at the compressed rate.
  if (rate != SampleRate) SetSampleRate(6, rate);
  ConvertFormat(Channels, 0, false, false);
  uint8_t* encoded = nullptr;
  int64_t bytes = 0;
  const int32_t code = ConvertAudio(Data, encoded, DataBytes(), this, *CompressedFormat, TWAVSample::GetWaveFormat(), bytes);
  if (code != 0 || bytes > MaxInt) {
    FreeFrames(encoded);
    return false;
  }
  CompressedData.emplace(encoded, encoded + bytes);
  CompressedSize = static_cast<int32_t>(bytes);
  FreeFrames(encoded);
  return true;
}

TWaveFormat TCompressedWAVSample::GetWaveFormat() {
  if (HasChosenFormat() && !CompressedData) Compress();
  return CompressedData ? *CompressedFormat : TWAVSample::GetWaveFormat();
}

void TCompressedWAVSample::WriteData(TStream& Stream, int32_t, int32_t) {
  if (!CompressedData && !Compress()) throw EStreamError("The sample could not be compressed in the chosen format");
  for (int64_t done = 0; done < CompressedSize;) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(CompressedSize - done, 1 << 30));
    Stream.WriteBuffer(CompressedData->data() + done, piece);
    done += piece;
  }
}
