// The chunk handler that fills a TWAVSample from a WAV image. Each handler
// reads only inside its chunk's body; a field that is not there skips the
// chunk (or the entries left).
#include "WAVUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "Rounding.h"
#include "core/AllTools.h"
#include "core/SpanReader.h"

namespace {

// ---- Layouts

// The sub-format GUIDs {0000000N-0000-0010-8000-00AA00389B71} after their first 32-bit field.
constexpr uint8_t SubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// What a wave-format record describes, as far as the reader converts it.
struct TLayout {
  int32_t Channels;
  bool PCM;    // integer samples: tag 1, or extensible with the PCM sub-format
  bool Float;  // tag 3, or extensible with the IEEE float sub-format
  bool Bits16, Bits24, Bits32;  // the bits with their block align
};

TLayout LayoutOf(const TWaveFormat& f) {
  TLayout l{};
  l.Channels = f.nChannels;
  const uint16_t tag = EffectiveFormatTag(f);
  l.PCM = tag == WaveFormatPCM;
  l.Float = tag == WaveFormatIEEEFloat;
  const int32_t ch = f.nChannels;
  l.Bits16 = f.wBitsPerSample == 16 && f.nBlockAlign == 2 * ch;
  l.Bits24 = (f.wBitsPerSample == 20 || f.wBitsPerSample == 24) && f.nBlockAlign == 3 * ch;
  l.Bits32 = f.wBitsPerSample == 32 && f.nBlockAlign == 4 * ch;
  return l;
}

// True when 32-bit tag-1 data holds integers rather than floats in 16-bit
// scale: some value read as a float is beyond +-131072, or is no finite
// number at all (NaN or infinite bit patterns never come from such floats).
bool LooksLikeIntegers(const uint8_t* src, int64_t values) {
  for (int64_t i = 0; i < values; ++i) {
    float v;
    std::memcpy(&v, src + 4 * i, 4);
    if (!(std::fabs(v) <= 131072.0f)) return true;
  }
  return false;
}

TCodecConversion codecConversion = nullptr;

// ---- Regions by cue id

void BuildCueLookup(TParseWAV& p) {
  if (p.CueLookupValid) return;
  p.CueLookup.clear();
  const TWAVRegions& regions = p.Sample->Regions;
  p.CueLookup.reserve(regions.size());
  for (size_t i = 0; i < regions.size(); ++i)
    p.CueLookup.emplace_back(regions[i].CueID, static_cast<int32_t>(i));
  std::sort(p.CueLookup.begin(), p.CueLookup.end());
  p.CueLookupValid = true;
}

template <typename F>
void ForRegionsWithCue(TParseWAV& p, int32_t cueID, F&& f) {
  BuildCueLookup(p);
  auto it = std::lower_bound(p.CueLookup.begin(), p.CueLookup.end(), std::make_pair(cueID, INT32_MIN));
  for (; it != p.CueLookup.end() && it->first == cueID; ++it) f(p.Sample->Regions[it->second]);
}

// ---- Chunks

int32_t ReadData(TParseWAV& p, const uint8_t* data, int64_t size) {
  if (p.Status != 1) return 0;
  p.Status = 2;
  TWAVSample& w = *p.Sample;
  w.FreeData(true);
  const TWaveFormat f = WaveFormatFromBytes(p.Format.data(), static_cast<int64_t>(p.Format.size()));
  if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0) return WAVCannotConvert;
  const TLayout l = LayoutOf(f);
  const bool wide = l.Channels <= 2 && ((l.Float && l.Bits32) || (l.PCM && (l.Bits24 || l.Bits32)));
  uint8_t format;
  if ((AllowedFormats & 2) && wide)
    format = 1;
  else
    format = (AllowedFormats & 1) ? 0 : 1;
  const bool channelsAllowed = l.Channels <= 7 && (AllowedChannels & (1u << l.Channels));
  const uint8_t channels = channelsAllowed ? static_cast<uint8_t>(l.Channels) : (AllowedChannels & 4) ? 2 : 1;
  w.SetFormatInfo(channels, format);
  w.SetSampleRate(0, f.nSamplesPerSec);
  // Native: the file's bytes are the buffer's frames as they stand.
  const bool native = channelsAllowed && ((format == 0 && l.PCM && l.Bits16) || (format == 1 && l.Float && l.Bits32));
  if (native) {
    w.InfoFlags |= InfoNativeLayout;
    const int64_t frames = size / f.nBlockAlign;
    if (MapLongFiles && frames * 1000.0 / f.nSamplesPerSec >= 30000.0) w.MapFile = true;
    if (w.MapFile && p.ImageIsMappedFile()) {
      w.MapHandle = std::move(p.MapHandle);
      w.DataOffset = data - p.Mem;
      w.Length = static_cast<int32_t>(frames);
      p.KeepMapping = true;
      return 0;
    }
  }
  if (ConvertChunkData(data, size, w, f) != 0) return WAVCannotConvert;
  // Codecs decode whole blocks; the "fact" count says where the audio ends.
  if (!l.PCM && !l.Float && p.FactFrames > 0 && w.Length > p.FactFrames) w.Length = static_cast<int32_t>(p.FactFrames);
  return 0;
}

void ReadFact(TParseWAV& p, const TSpanReader& r) {
  uint32_t count = 0;
  if (p.Status == 1 && r.GetU32LE(0, count)) p.FactFrames = count;
}

void ReadSmpl(TParseWAV& p, const TSpanReader& r) {
  TWAVSample& w = *p.Sample;
  uint32_t loops = 0;
  int32_t cue, type, start, end;
  if (r.Size() >= 60 && r.GetU32LE(28, loops) && loops > 0 && r.GetI32LE(36, cue) && r.GetI32LE(40, type) &&
      r.GetI32LE(44, start) && r.GetI32LE(48, end) && start <= end) {
    w.Loop.Start = start;
    w.Loop.End = end;
    w.Loop.CueID = cue;
    if (ReadSmplTuning) w.LoopBidirectional = type == 1;
  }
  uint32_t note, fraction;
  if (ReadSmplTuning && r.GetU32LE(12, note) && r.GetU32LE(16, fraction)) {
    w.RootNote = note <= 127 ? static_cast<int32_t>(note) : 60;
    w.FineTune = fraction / 4294967296.0 * 100.0;
  }
}

void ReadInst(TParseWAV& p, const TSpanReader& r) {
  if (r.Size() < 7) return;
  TWAVSample& w = *p.Sample;
  uint8_t note = 0, low = 0, high = 0, lowVel = 0, highVel = 0;
  int8_t fine = 0;
  r.GetU8(0, note);
  r.GetI8(1, fine);
  r.GetU8(3, low);
  r.GetU8(4, high);
  r.GetU8(5, lowVel);
  r.GetU8(6, highVel);
  if (w.FineTune == 0.0) {
    w.FineTune = fine;
    w.RootNote = note <= 127 ? note : 60;
  }
  w.LowKey = std::min<int32_t>(low, 127);
  w.HighKey = std::min<int32_t>(high, 127);
  w.LowVelocity = std::min<int32_t>(lowVel, 127);
  w.HighVelocity = std::min<int32_t>(highVel, 127);
}

void ReadCue(TParseWAV& p, const TSpanReader& r) {
  TWAVSample& w = *p.Sample;
  w.InfoFlags |= InfoCuePoints;
  if (!w.ReadRegions) return;
  uint32_t count;
  if (!r.GetU32LE(0, count)) return;
  const int64_t n = std::min<int64_t>(count, (r.Size() - 4) / 24);
  w.Regions.clear();
  w.Regions.reserve(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) {
    TWAVRegion region;
    r.GetI32LE(4 + 24 * k, region.CueID);
    r.GetI32LE(8 + 24 * k, region.Start);
    w.Regions.push_back(std::move(region));
  }
  p.CueLookupValid = false;
}

void ReadLabel(TParseWAV& p, uint32_t id, const TSpanReader& r) {
  int32_t cue;
  if (r.Size() < 4 || !r.GetI32LE(0, cue)) return;
  const std::string text = r.Sub(4, r.Size() - 4).Text(0);
  const bool isName = id == ChunkID("labl");
  auto take = [&](TWAVRegion& region) { (isName ? region.Name : region.Note) = text; };
  TWAVSample& w = *p.Sample;
  if (w.Loop.CueID == cue) take(w.Loop);
  if (w.ReadRegions) ForRegionsWithCue(p, cue, take);
}

void ReadLtxt(TParseWAV& p, const TSpanReader& r) {
  if (!p.Sample->ReadRegions || r.Size() < 20) return;
  int32_t cue = 0;
  uint32_t length = 0;
  r.GetI32LE(0, cue);
  r.GetU32LE(4, length);
  uint8_t kind = RegionKindBeat;
  for (uint8_t k = 0; k < RegionKindCount; ++k)
    if (r.HasID(8, RegionKindCodes[k])) kind = k;
  ForRegionsWithCue(p, cue, [&](TWAVRegion& region) {
    if (length > 0)
      region.End = static_cast<int32_t>(std::min<int64_t>(int64_t{region.Start} + length - 1, MaxInt - 1));
    region.Kind = kind;
  });
}

void ReadTlst(TParseWAV& p, const TSpanReader& r) {
  if (!p.Sample->ReadRegions) return;
  uint32_t count;
  if (!r.GetU32LE(0, count)) return;
  int64_t pos = 4;
  for (uint32_t k = 0; k < count && r.Has(pos, 24); ++k) {
    uint32_t one = 0, zero = 0, extra = 0;
    int32_t cue = 0;
    uint8_t key = 0, status = 0;
    r.GetI32LE(pos + 4, cue);
    r.GetU32LE(pos + 8, one);
    r.GetU8(pos + 13, key);
    r.GetU8(pos + 14, status);
    r.GetU32LE(pos + 16, zero);
    r.GetU32LE(pos + 20, extra);
    if (r.HasID(pos, "cue ") && one == 1 && status == 144 && zero == 0 && cue != MaxInt)
      ForRegionsWithCue(p, cue + 1, [&](TWAVRegion& region) { region.Key = std::min<int32_t>(key, 127); });
    // The next trigger follows this one's extra bytes, when they are there.
    if (extra > r.Size() - pos - 24) break;
    pos += 24 + int64_t{extra};
  }
}

void ReadAcid(TParseWAV& p, const TSpanReader& r) {
  TWAVSample& w = *p.Sample;
  if (r.Size() < 24 || w.Tempo != 0.0) return;
  uint32_t flags = 0, beats = 0;
  float tempo = 0.0f;
  r.GetU32LE(0, flags);
  r.GetU32LE(12, beats);
  r.GetF32LE(20, tempo);
  if (!std::isfinite(tempo)) tempo = 0.0f;
  if ((flags & 4) || (flags & 0x11))
    w.Tempo = tempo;
  else
    w.SetBeatCount(beats);
  w.TempoSync = !(flags & 1) && ReadAcidSync;
}

// Slice positions: a position closer than the merge distance to one kept
// already is dropped.
class TSlicePositions {
 public:
  explicit TSlicePositions(int64_t distance) : distance_(distance) {}
  void Add(int64_t pos) {
    if (pos < 0 || pos > MaxInt) return;
    auto it = kept_.lower_bound(pos - distance_ + 1);
    if (it != kept_.end() && *it < pos + distance_) return;
    kept_.insert(pos);
    order_.push_back(static_cast<int32_t>(pos));
  }
  const std::vector<int32_t>& InOrder() const { return order_; }

 private:
  int64_t distance_;
  std::set<int64_t> kept_;
  std::vector<int32_t> order_;
};

double SliceThreshold(int32_t level) {
  static constexpr double Levels[8] = {100000.0, 100.0, 50.0, 25.0, 12.0, 6.0, 3.0, 2.5};
  return level >= 0 && level < 8 ? Levels[level] : 2.1 - level / 100.0;
}

void ReadStrc(TParseWAV& p, const TSpanReader& r) {
  TWAVSample& w = *p.Sample;
  w.InfoFlags |= InfoSlices;
  if (!w.ReadSlices) return;
  uint32_t first, count;
  int32_t level, grid;
  if (!r.GetU32LE(0, first) || !r.GetU32LE(4, count) || !r.GetI32LE(20, level) || !r.GetI32LE(24, grid)) return;
  const int64_t distance = Round(0.01 * w.SampleRate);
  TSlicePositions positions(std::max<int64_t>(distance, 0));
  auto addEntries = [&](uint32_t type, double threshold) {
    for (int64_t k = 0; k < count; ++k) {
      const int64_t at = int64_t{first} + 24 * k;
      if (!r.Has(at, 24)) break;
      uint32_t t = 0;
      int64_t pos = 0;
      float strength = 0.0f;
      r.GetU32LE(at, t);
      r.GetI64LE(at + 4, pos);
      r.GetF32LE(at + 20, strength);
      if (t == type && (type == 0 || strength > threshold)) positions.Add(pos);
    }
  };
  addEntries(0, 0.0);
  addEntries(2, SliceThreshold(level));
  if (w.Tempo <= 0.0) w.ResolveTempo();
  if (w.Tempo > 0.0) {
    const double step = std::ldexp(w.SampleRate * 60.0 / w.Tempo * 4.0, -std::clamp(grid, -64, 64));
    // A step below the merge distance would only repeat positions.
    if (std::isfinite(step) && step >= std::max<double>(distance, 1.0))
      for (int64_t k = 0;; ++k) {
        const double at = static_cast<double>(k) * step;
        if (!(at < w.Length)) break;
        const int32_t frame = Round(at);
        if (frame >= w.Length) break;
        positions.Add(w.FindZeroCrossing(frame));
      }
  }
  w.Regions.clear();
  for (int32_t pos : positions.InOrder()) {
    TWAVRegion marker;
    marker.Start = pos;
    w.Regions.push_back(std::move(marker));
  }
  p.CueLookupValid = false;
}

void ReadInfo(TParseWAV& p, uint32_t id, const TSpanReader& r) {
  if (id == ChunkID("INAM"))
    p.Sample->Title = r.Text(0);
  else if (id == ChunkID("ICMT"))
    p.Sample->Comment = r.Text(0);
}

}  // namespace

void SetCodecConversion(TCodecConversion Conversion) { codecConversion = Conversion; }

uint16_t EffectiveFormatTag(const TWaveFormat& Format) {
  if (Format.wFormatTag != WaveFormatExtensible) return Format.wFormatTag;
  // The sub-format GUID lies at byte 24 of the record, 6 bytes into Extra.
  uint32_t sub;
  std::memcpy(&sub, Format.Extra + 6, 4);
  return std::memcmp(Format.Extra + 10, SubFormatTail, sizeof SubFormatTail) == 0 && sub <= 0xFFFF
             ? static_cast<uint16_t>(sub)
             : 0;
}

TWaveFormat WaveFormatFromBytes(const uint8_t* Bytes, int64_t Size) {
  TWaveFormat f;
  const TSpanReader r(Bytes, Size);
  r.GetU16LE(0, f.wFormatTag);
  r.GetU16LE(2, f.nChannels);
  r.GetU32LE(4, f.nSamplesPerSec);
  r.GetU32LE(8, f.nAvgBytesPerSec);
  r.GetU16LE(12, f.nBlockAlign);
  r.GetU16LE(14, f.wBitsPerSample);
  r.GetU16LE(16, f.cbSize);
  if (Size > 18) std::memcpy(f.Extra, Bytes + 18, static_cast<size_t>(std::min<int64_t>(Size - 18, sizeof f.Extra)));
  return f;
}

int32_t ConvertAudio(const uint8_t* Src, uint8_t*& Dst, int64_t SrcBytes, TWAVSample* RegionSample,
                     const TWaveFormat& DstFormat, const TWaveFormat& SrcFormat, int64_t& DstBytes) {
  Dst = nullptr;
  DstBytes = 0;
  if (SrcBytes <= 0) return 0;
  const TLayout src = LayoutOf(SrcFormat);
  const int32_t ch = src.Channels;
  const bool toFloat = DstFormat.wFormatTag == WaveFormatIEEEFloat && DstFormat.wBitsPerSample == 32 &&
                       DstFormat.nChannels == ch && DstFormat.nBlockAlign == 4 * ch;
  const bool to16 = DstFormat.wFormatTag == WaveFormatPCM && DstFormat.wBitsPerSample == 16 &&
                    DstFormat.nChannels == ch && DstFormat.nBlockAlign == 2 * ch;
  const bool own = ch >= 1 && ch <= 2 && SrcFormat.nBlockAlign > 0 && (toFloat || to16) &&
                   ((src.Bits32 && (src.PCM || src.Float)) || (src.Bits24 && src.PCM) || (src.Bits16 && src.PCM && to16));
  if (!own) {
    const TCodecConversion codec = codecConversion;
    return codec ? codec(Src, Dst, SrcBytes, RegionSample, DstFormat, SrcFormat, DstBytes) : 1;
  }
  // Whole blocks only.
  const int64_t frames = SrcBytes / SrcFormat.nBlockAlign;
  const int64_t values = frames * ch;
  DstBytes = values * (toFloat ? 4 : 2);
  if (DstBytes == 0) return 0;
  Dst = static_cast<uint8_t*>(AllocFrames(DstBytes));
  auto* f = reinterpret_cast<float*>(Dst);
  auto* s16 = reinterpret_cast<int16_t*>(Dst);
  const bool integers32 =
      src.Bits32 && src.PCM && (SrcFormat.wFormatTag == WaveFormatExtensible || LooksLikeIntegers(Src, values));
  if (src.Bits16 || (src.Bits32 && src.Float && toFloat)) {
    std::memcpy(Dst, Src, static_cast<size_t>(DstBytes));
  } else if (src.Bits24) {
    for (int64_t i = 0; i < values; ++i) {
      const uint8_t* b = Src + 3 * i;
      const int16_t upper = static_cast<int16_t>(b[1] | (b[2] << 8));
      if (toFloat)
        f[i] = static_cast<float>((upper * 65536.0 + b[0] * 256.0) * (1.0 / 2147483648.0));
      else
        s16[i] = upper;
    }
  } else {
    const bool integers = integers32;
    // Tag-1 floats that are no integers are in 16-bit scale.
    const bool scaled16 = !integers && !src.Float;
    for (int64_t i = 0; i < values; ++i) {
      if (integers) {
        int32_t v;
        std::memcpy(&v, Src + 4 * i, 4);
        if (toFloat)
          f[i] = static_cast<float>(v * (1.0 / 2147483648.0));
        else
          s16[i] = static_cast<int16_t>(v >> 16);
      } else {
        float v;
        std::memcpy(&v, Src + 4 * i, 4);
        if (toFloat)
          f[i] = scaled16 ? v * (1.0f / 32768.0f) : v;
        else
          s16[i] = FloatToSample16(v, scaled16 ? 1.0 : 32767.0);
      }
    }
  }
  return 0;
}

int32_t ConvertChunkData(const uint8_t* Src, int64_t SrcBytes, TWAVSample& Sample, const TWaveFormat& SrcFormat) {
  uint8_t* block = nullptr;
  int64_t bytes = 0;
  const int32_t code = ConvertAudio(Src, block, SrcBytes, &Sample, Sample.GetWaveFormat(), SrcFormat, bytes);
  if (code != 0) return code;
  if ((bytes >> Sample.FrameShift) > MaxInt) {
    FreeFrames(block);
    return 2;
  }
  Sample.AttachData(block, static_cast<int32_t>(bytes >> Sample.FrameShift));
  return 0;
}

int32_t WAVChunkHandler(TParseWAV& Parser, uint32_t ID, const uint8_t* Data, int64_t Size) {
  const TSpanReader r(Data, Size);
  if (Parser.ListType == 0) {
    switch (ID) {
      case ChunkID("data"): return ReadData(Parser, Data, Size);
      case ChunkID("fact"): ReadFact(Parser, r); break;
      case ChunkID("smpl"): ReadSmpl(Parser, r); break;
      case ChunkID("inst"): ReadInst(Parser, r); break;
      case ChunkID("cue "): ReadCue(Parser, r); break;
      case ChunkID("tlst"): ReadTlst(Parser, r); break;
      case ChunkID("acid"): ReadAcid(Parser, r); break;
      case ChunkID("strc"): ReadStrc(Parser, r); break;
      default: break;  // "ZBLp" and every other chunk: nothing to read
    }
    return 0;
  }
  if (ID == ChunkID("labl") || ID == ChunkID("note"))
    ReadLabel(Parser, ID, r);
  else if (ID == ChunkID("ltxt"))
    ReadLtxt(Parser, r);
  ReadInfo(Parser, ID, r);
  return 0;
}

void CopyLoadOptions(const TWAVSample& From, TWAVSample& To) {
  To.MapFile = From.MapFile;
  To.ReadRegions = From.ReadRegions;
  To.ReadSlices = From.ReadSlices;
}

void TakeLoadedSample(TWAVSample& Sample, TWAVSample& Fresh) {
  Sample.Clear(false);
  Sample.AssignFrom(Fresh, 0x0DFF);
  Sample.ChannelFlags[0] = Sample.ChannelFlags[1] = true;
}

int32_t LoadWAVFile(TWAVSample& Sample, const std::string& FileName) {
  TWAVSample fresh;
  CopyLoadOptions(Sample, fresh);
  int32_t result;
  {
    TParseWAV parser(&fresh, WAVChunkHandler);
    result = parser.LoadFromFile(FileName);
  }
  if (result == WAVLoaded) TakeLoadedSample(Sample, fresh);
  return result;
}
