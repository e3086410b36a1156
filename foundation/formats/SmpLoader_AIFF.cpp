#include "SmpLoader_AIFF.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "MappedFile.h"
#include "Rounding.h"
#include "Streams.h"
#include "core/SpanReader.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAVUnit.h"

namespace {

constexpr int32_t ConvertBlock = 65536;  // values per conversion call

struct TMarker {
  uint16_t ID = 0;
  uint32_t Position = 0;
  std::string Name;
};

// What the chunk walk found.
struct TAIFFChunks {
  bool HasComm = false;
  uint16_t Channels = 0;
  uint32_t Frames = 0;
  uint16_t Bits = 0;
  double Rate = 0.0;
  bool HasSSND = false;
  TSpanReader SSND;
  std::string Title;
  bool HasInst = false;
  int8_t Inst[6] = {};
  uint16_t PlayMode = 0, BeginID = 0, EndID = 0;
  std::vector<TMarker> Markers;
  bool HasBasc = false;
  uint32_t Beats = 0;
  uint16_t LoopType = 0;
  bool HasTransients = false;
  bool SawTransients = false;
  std::vector<uint32_t> Transients;
};

void ReadComm(const TSpanReader& r, TAIFFChunks& c) {
  if (r.Size() < 18) return;  // a short record counts as none
  c.HasComm = true;
  r.GetU16BE(0, c.Channels);
  r.GetU32BE(2, c.Frames);
  r.GetU16BE(6, c.Bits);
  c.Rate = ExtendedToDouble(r.Data() + 8);
}

void ReadInst(const TSpanReader& r, TAIFFChunks& c) {
  if (r.Size() < 20) return;
  c.HasInst = true;
  for (int k = 0; k < 6; ++k) r.GetI8(k, c.Inst[k]);
  r.GetU16BE(8, c.PlayMode);
  r.GetU16BE(10, c.BeginID);
  r.GetU16BE(12, c.EndID);
}

// False when a marker runs past its chunk.
bool ReadMarkers(const TSpanReader& r, TAIFFChunks& c) {
  uint16_t count = 0;
  if (!r.GetU16BE(0, count)) return true;
  int64_t pos = 2;
  for (uint16_t k = 0; k < count; ++k) {
    if (!r.Has(pos, 8)) return false;
    TMarker m;
    uint8_t n = 0;
    r.GetU16BE(pos, m.ID);
    r.GetU32BE(pos + 2, m.Position);
    r.GetU8(pos + 6, n);
    const int64_t padded = (int64_t{n} + 2) & ~int64_t{1};  // count byte and name, made even
    if (n != 0 && !r.Has(pos + 6, padded)) return false;
    m.Name = BytesToUTF8(r.Data() + pos + 7, n);
    c.Markers.push_back(std::move(m));
    pos += 6 + std::max<int64_t>(padded, 2);
  }
  return true;
}

void ReadBasc(const TSpanReader& r, TAIFFChunks& c) {
  if (r.Size() < 18) return;
  c.HasBasc = true;
  r.GetU32BE(4, c.Beats);
  r.GetU16BE(16, c.LoopType);
}

void ReadTransients(const TSpanReader& r, TAIFFChunks& c) {
  uint16_t count = 0;
  if (!r.GetU16BE(74, count)) return;
  c.HasTransients = true;
  c.Transients.clear();
  const int64_t fit = std::min<int64_t>(count, (r.Size() - 76) / 24);
  for (int64_t k = 0; k < fit; ++k) {
    uint32_t at = 0;
    r.GetU32BE(76 + 24 * k + 4, at);
    c.Transients.push_back(at);
  }
}

// Walks the chunks after the form header; 0 or a result code.
int32_t WalkChunks(const TSpanReader& image, bool readSlices, TAIFFChunks& c) {
  const int64_t size = image.Size();
  for (int64_t pos = 12; pos < size;) {
    if (!image.Has(pos, 8)) break;
    uint32_t length = 0;
    image.GetU32BE(pos + 4, length);
    const int64_t start = pos + 8;
    int64_t body = length;
    const bool firstSSND = image.HasID(pos, "SSND") && !c.HasSSND;
    if (body > size - start) {
      if (!firstSSND) break;
      body = size - start;
    }
    const TSpanReader r = image.Sub(start, body);
    if (image.HasID(pos, "COMM")) {
      ReadComm(r, c);
    } else if (firstSSND) {
      c.HasSSND = true;
      c.SSND = r;
    } else if (image.HasID(pos, "NAME")) {
      c.Title = BytesToUTF8(r.Data(), r.Size());
    } else if (image.HasID(pos, "INST")) {
      ReadInst(r, c);
    } else if (image.HasID(pos, "MARK")) {
      if (!ReadMarkers(r, c)) return AIFFNotUsable;
    } else if (image.HasID(pos, "basc")) {
      ReadBasc(r, c);
    } else if (image.HasID(pos, "trns")) {
      c.SawTransients = true;
      if (readSlices) ReadTransients(r, c);
    }
    pos = start + body + (body & 1);
  }
  return 0;
}

const TMarker* FindMarker(const std::vector<TMarker>& markers, uint16_t id) {
  for (const TMarker& m : markers)
    if (m.ID == id) return &m;
  return nullptr;
}

// The frames of the "SSND" data, Bits per value, big-endian, into Sample.
void ConvertFrames(const uint8_t* src, int64_t values, int32_t bits, TWAVSample& s) {
  const int32_t kind = (bits - 1) / 8;
  auto* f32 = reinterpret_cast<float*>(s.Data);
  auto* s16 = reinterpret_cast<int16_t*>(s.Data);
  if (kind == 0) {
    for (int64_t i = 0; i < values; ++i) f32[i] = static_cast<int8_t>(src[i]) / 127.0f;
    return;
  }
  if (kind == 1) {
    for (int64_t i = 0; i < values; ++i) s16[i] = static_cast<int16_t>(src[2 * i] << 8 | src[2 * i + 1]);
    return;
  }
  std::vector<uint8_t> swapped(static_cast<size_t>(ConvertBlock) * 4);
  for (int64_t done = 0; done < values; done += ConvertBlock) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(ConvertBlock, values - done));
    if (kind == 2) {
      const uint8_t* b = src + 3 * done;
      for (int32_t i = 0; i < n; ++i) {
        swapped[3 * i] = b[3 * i + 2];
        swapped[3 * i + 1] = b[3 * i + 1];
        swapped[3 * i + 2] = b[3 * i];
      }
      ippsConvert_24s32f(swapped.data(), f32 + done, n);
      ippsMulC_32f_I(1.1920929e-07f, f32 + done, n);
    } else {
      const uint8_t* b = src + 4 * done;
      auto* v = reinterpret_cast<int32_t*>(swapped.data());
      for (int32_t i = 0; i < n; ++i)
        v[i] = static_cast<int32_t>(uint32_t{b[4 * i]} << 24 | uint32_t{b[4 * i + 1]} << 16 |
                                    uint32_t{b[4 * i + 2]} << 8 | b[4 * i + 3]);
      ippsConvert_32s32f_Sfs(v, f32 + done, n, 31);
    }
  }
}

// Builds the sample from what the walk found; 0 or a result code, all
// checked before the data is touched.
int32_t BuildSample(const TAIFFChunks& c, TWAVSample& s) {
  if (!c.HasComm) return AIFFNotUsable;
  if (c.Bits == 0 || c.Bits > 32) return AIFFUnsupported;
  if (c.Channels != 1 && c.Channels != 2) return AIFFUnsupported;
  if (!std::isfinite(c.Rate) || !(c.Rate >= 0.5) || c.Rate > 4294967295.0) return AIFFNotUsable;
  const double rate = static_cast<double>(Round64(c.Rate));
  if (rate < 1.0) return AIFFNotUsable;
  const int64_t frameBytes = int64_t{c.Channels} * ((c.Bits + 7) / 8);
  uint32_t offset = 0;
  c.SSND.GetU32BE(0, offset);
  const int64_t dataBytes = c.HasSSND ? c.SSND.Size() - 8 - int64_t{offset} : 0;
  const int64_t frames = std::min<int64_t>(c.Frames, dataBytes > 0 ? dataBytes / frameBytes : 0);
  if (frames <= 0) return AIFFNoFrames;
  if (frames > MaxInt) return AIFFUnsupported;
  if (c.Bits > 16 && !(ippsConvert_24s32f && ippsMulC_32f_I && ippsConvert_32s32f_Sfs)) return AIFFUnsupported;

  s.SetFormatInfo(static_cast<uint8_t>(c.Channels), c.Bits >= 9 && c.Bits <= 16 ? 0 : 1);
  s.SetSampleRate(0, rate);
  s.AllocateData(static_cast<int32_t>(frames), false);
  s.Title = c.Title;
  if (c.HasInst) {
    s.RootNote = c.Inst[0];
    s.FineTune = c.Inst[1];
    s.LowKey = c.Inst[2];
    s.HighKey = c.Inst[3];
    s.LowVelocity = c.Inst[4];
    s.HighVelocity = c.Inst[5];
  }
  if (c.HasBasc) {
    s.SetBeatCount(c.Beats);
    s.UseDefaultTempo = false;
    s.TempoSync = c.LoopType != 2;
  }
  if (c.SawTransients) s.InfoFlags |= InfoSlices;
  s.LoopEnabled = c.HasInst && c.PlayMode != 0;
  if (s.LoopEnabled) {
    // Markers lie between frames: the loop ends on the frame before its end marker.
    const TMarker* begin = FindMarker(c.Markers, c.BeginID);
    const TMarker* end = FindMarker(c.Markers, c.EndID);
    s.Loop.Start = static_cast<int32_t>(std::min<int64_t>(begin ? begin->Position : 0, MaxInt - 1));
    s.Loop.End = static_cast<int32_t>(std::min<int64_t>((end ? int64_t{end->Position} : s.Length) - 1, MaxInt - 1));
    if (s.Loop.End < s.Loop.Start) s.Loop.End = s.Loop.Start;
  }
  if (s.ReadRegions) {
    for (const TMarker& m : c.Markers) {
      if (s.LoopEnabled && (m.ID == c.BeginID || m.ID == c.EndID)) continue;
      s.AddRegion(m.Name, static_cast<int32_t>(std::min<int64_t>(m.Position, MaxInt - 1)), MaxInt);
    }
    for (uint32_t at : c.Transients) s.AddRegion("", static_cast<int32_t>(std::min<int64_t>(at, MaxInt - 1)), MaxInt);
  }
  s.CheckRegions(false, true, 127);
  ConvertFrames(c.SSND.Data() + 8 + offset, frames * c.Channels, c.Bits, s);
  return AIFFLoaded;
}

}  // namespace

double ExtendedToDouble(const uint8_t* Bytes) {
  const int32_t exponent = (Bytes[0] & 0x7F) << 8 | Bytes[1];
  uint64_t mantissa = 0;
  for (int k = 2; k < 10; ++k) mantissa = mantissa << 8 | Bytes[k];
  const double sign = (Bytes[0] & 0x80) ? -1.0 : 1.0;
  if (exponent == 0x7FFF)
    return mantissa << 1 ? std::numeric_limits<double>::quiet_NaN() : sign * std::numeric_limits<double>::infinity();
  return sign * std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

int32_t LoadAIFFFile(const std::string& FileName, TWAVSample& Sample) {
  std::string error;
  std::unique_ptr<TMappedFile> file = TMappedFile::Open(FileName, &error);
  if (!file) throw EStreamError(error.empty() ? "Cannot open " + FileName : error);
  const int64_t size = file->FileSize();
  void* view = size > 0 ? file->MapView(0, size) : nullptr;
  if (size > 0 && !view) throw EStreamError("Cannot read " + FileName);
  struct TUnmap {
    void* view;
    int64_t size;
    ~TUnmap() {
      if (view) TMappedFile::UnmapView(view, size);
    }
  } unmap{view, size};
  const TSpanReader image(static_cast<const uint8_t*>(view), size);
  if (!image.HasID(0, "FORM") || !image.Has(8, 4)) return AIFFNotUsable;
  if (image.HasID(8, "AIFC")) return AIFFUnsupported;
  if (!image.HasID(8, "AIFF")) return AIFFNotUsable;

  TAIFFChunks chunks;
  const int32_t walk = WalkChunks(image, Sample.ReadSlices, chunks);
  if (walk != 0) return walk;
  TWAVSample fresh;
  CopyLoadOptions(Sample, fresh);
  const int32_t result = BuildSample(chunks, fresh);
  if (result != AIFFLoaded) return result;
  fresh.FileName = FileName;
  TakeLoadedSample(Sample, fresh);
  return AIFFLoaded;
}
