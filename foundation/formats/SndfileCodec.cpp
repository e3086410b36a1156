// libsndfile as a codec: decoding reads a small synthetic WAV header (RIFF,
// the source's "fmt ", the "data" header) followed by the body in place;
// encoding writes a WAV image into memory and takes its "data" body.
#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "AudioCodecs.h"
#include "core/SpanReader.h"

namespace {

constexpr int32_t ReadFrames = 4096;
constexpr int64_t ProgressStep = 65536;

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}
void PutID(std::vector<uint8_t>& v, const char* id) { v.insert(v.end(), id, id + 4); }

// The image libsndfile reads: Head (built here) then Body (the caller's).
struct TReadImage {
  std::vector<uint8_t> Head;
  const uint8_t* Body = nullptr;
  int64_t BodyBytes = 0;
  int64_t Pos = 0;
  int64_t Size() const { return static_cast<int64_t>(Head.size()) + BodyBytes; }
};

sf_count_t ReadLength(void* user) { return static_cast<TReadImage*>(user)->Size(); }
// A seek of either image: the new position, -1 (and no move) before 0.
sf_count_t SeekTo(int64_t& pos, int64_t size, sf_count_t offset, int whence) {
  const int64_t base = whence == SEEK_CUR ? pos : whence == SEEK_END ? size : 0;
  const int64_t to = base + offset;
  if (to < 0) return -1;
  pos = to;
  return to;
}
sf_count_t ReadSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<TReadImage*>(user);
  return SeekTo(m->Pos, m->Size(), offset, whence);
}
sf_count_t ReadBytes(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<TReadImage*>(user);
  auto* out = static_cast<uint8_t*>(ptr);
  sf_count_t done = 0;
  const int64_t head = static_cast<int64_t>(m->Head.size());
  while (done < count && m->Pos < m->Size()) {
    const bool inHead = m->Pos < head;
    const int64_t avail = inHead ? head - m->Pos : m->Size() - m->Pos;
    const int64_t n = std::min<int64_t>(avail, count - done);
    const uint8_t* from = inHead ? m->Head.data() + m->Pos : m->Body + (m->Pos - head);
    std::memcpy(out + done, from, static_cast<size_t>(n));
    done += n;
    m->Pos += n;
  }
  return done;
}
sf_count_t NoWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t ReadTell(void* user) { return static_cast<TReadImage*>(user)->Pos; }

// The growable image libsndfile writes.
struct TWriteImage {
  std::vector<uint8_t> Bytes;
  int64_t Pos = 0;
};
sf_count_t WriteLength(void* user) { return static_cast<sf_count_t>(static_cast<TWriteImage*>(user)->Bytes.size()); }
sf_count_t WriteSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<TWriteImage*>(user);
  return SeekTo(m->Pos, static_cast<int64_t>(m->Bytes.size()), offset, whence);
}
sf_count_t WriteRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<TWriteImage*>(user);
  const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(m->Bytes.size()) - m->Pos, 0, count);
  if (n > 0) std::memcpy(ptr, m->Bytes.data() + m->Pos, static_cast<size_t>(n));
  m->Pos += n;
  return n;
}
sf_count_t WriteBytes(const void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<TWriteImage*>(user);
  if (m->Pos + count > static_cast<int64_t>(m->Bytes.size())) m->Bytes.resize(static_cast<size_t>(m->Pos + count));
  std::memcpy(m->Bytes.data() + m->Pos, ptr, static_cast<size_t>(count));
  m->Pos += count;
  return count;
}
sf_count_t WriteTell(void* user) { return static_cast<TWriteImage*>(user)->Pos; }

// The synthetic header for Format: its record with the extra size cut to
// the bytes the record holds.
std::vector<uint8_t> HeaderFor(const TWaveFormat& format, int64_t bodyBytes) {
  const uint16_t extra = std::min<uint16_t>(format.cbSize, sizeof format.Extra);
  const uint32_t fmtSize = 18u + extra;
  uint8_t record[MaxFormatSize];
  std::memcpy(record, &format, 16);
  std::memcpy(record + 16, &extra, 2);
  std::memcpy(record + 18, format.Extra, extra);
  const auto body32 = static_cast<uint32_t>(std::min<int64_t>(bodyBytes, 0xFFFFFFF0LL));
  std::vector<uint8_t> h;
  PutID(h, "RIFF");
  PutU32(h, static_cast<uint32_t>(std::min<int64_t>(int64_t{4} + 8 + fmtSize + 8 + body32, 0xFFFFFFFFLL)));
  PutID(h, "WAVE");
  PutID(h, "fmt ");
  PutU32(h, fmtSize);
  h.insert(h.end(), record, record + fmtSize);
  PutID(h, "data");
  PutU32(h, body32);
  return h;
}

// libsndfile's 16-bit native sub-formats are read as 16-bit values.
bool ReadsAsFloat(int format) {
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32;
}

// The body of chunk ID in a RIFF image, empty when absent.
std::vector<uint8_t> ChunkBody(const std::vector<uint8_t>& image, const char* id) {
  const TSpanReader r(image.data(), static_cast<int64_t>(image.size()));
  for (int64_t pos = 12; r.Has(pos, 8);) {
    uint32_t size = 0;
    r.GetU32LE(pos + 4, size);
    const int64_t n = std::min<int64_t>(size, r.Size() - pos - 8);
    if (r.HasID(pos, id)) return std::vector<uint8_t>(image.begin() + pos + 8, image.begin() + pos + 8 + n);
    pos += 8 + n + (n & 1);
  }
  return {};
}

}  // namespace

int32_t SndfileSubFormat(uint16_t Tag, uint16_t Bits) {
  switch (Tag) {
    case 0x11: return SF_FORMAT_IMA_ADPCM;
    case 0x02: return SF_FORMAT_MS_ADPCM;
    case 0x31: return SF_FORMAT_GSM610;
    case 0x06: return SF_FORMAT_ALAW;
    case 0x07: return SF_FORMAT_ULAW;
    case 0x01: return Bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16;
    default: return 0;
  }
}

int32_t SndfileDecode(const uint8_t* Body, int64_t Bytes, const TWaveFormat& Format, const TWaveFormat&,
                      void* Sender, TCodecFrames& Out) {
  TReadImage image;
  image.Head = HeaderFor(Format, Bytes);
  image.Body = Body;
  image.BodyBytes = Bytes;
  SF_VIRTUAL_IO io{ReadLength, ReadSeek, ReadBytes, NoWrite, ReadTell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &image);
  if (!file) return CodecNotAvailable;
  if (info.channels < 1 || info.samplerate != static_cast<int>(Format.nSamplesPerSec)) {
    sf_close(file);
    return CodecNotAvailable;
  }
  Out.Channels = info.channels;
  Out.IsFloat = ReadsAsFloat(info.format);
  const int64_t valueBytes = Out.IsFloat ? 4 : 2;
  const int64_t head = static_cast<int64_t>(image.Head.size());
  int64_t reported = 0, values = 0;
  int32_t code = 0;
  for (;;) {
    const size_t at = static_cast<size_t>(values);
    const size_t more = static_cast<size_t>(ReadFrames) * static_cast<size_t>(info.channels);
    sf_count_t got;
    if (Out.IsFloat) {
      Out.Floats.resize(at + more);
      got = sf_readf_float(file, Out.Floats.data() + at, ReadFrames);
    } else {
      Out.Shorts.resize(at + more);
      got = sf_readf_short(file, Out.Shorts.data() + at, ReadFrames);
    }
    if (got <= 0) break;
    values += got * info.channels;
    if (values * valueBytes > MaxCodecOutput) {
      code = CodecNoMemory;
      break;
    }
    const int64_t done = std::clamp<int64_t>(image.Pos - head, 0, Bytes);
    if (done - reported >= ProgressStep) {
      CodecProgress(Sender, done, Bytes);
      reported = done;
    }
  }
  sf_close(file);
  Out.Floats.resize(Out.IsFloat ? static_cast<size_t>(values) : 0);
  Out.Shorts.resize(Out.IsFloat ? 0 : static_cast<size_t>(values));
  return code;
}

int32_t SndfileEncode(const TCodecFrames& In, const TWaveFormat& Format, void* Sender, std::vector<uint8_t>& Out) {
  const int32_t sub = SndfileSubFormat(Format.wFormatTag, Format.wBitsPerSample);
  if (!sub || In.IsFloat || In.Channels != Format.nChannels) return CodecNotAvailable;
  TWriteImage image;
  SF_VIRTUAL_IO io{WriteLength, WriteSeek, WriteRead, WriteBytes, WriteTell};
  SF_INFO info{};
  info.samplerate = static_cast<int>(Format.nSamplesPerSec);
  info.channels = In.Channels;
  info.format = SF_FORMAT_WAV | sub;
  if (!sf_format_check(&info)) return CodecNotAvailable;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &image);
  if (!file) return CodecNotAvailable;
  const int64_t frames = In.Frames();
  const int64_t total = frames * In.Channels * 2;
  int64_t reported = 0;
  int32_t code = 0;
  for (int64_t f = 0; f < frames;) {
    const int64_t n = std::min<int64_t>(ReadFrames, frames - f);
    if (sf_writef_short(file, In.Shorts.data() + f * In.Channels, n) != n) {
      code = CodecFailed;
      break;
    }
    f += n;
    if ((f - reported) * In.Channels * 2 >= ProgressStep) {
      CodecProgress(Sender, f * In.Channels * 2, total);
      reported = f;
    }
  }
  if (sf_close(file) != 0 && code == 0) code = CodecFailed;
  if (code != 0) return code;
  Out = ChunkBody(image.Bytes, "data");
  return 0;
}

// The "fmt " body libsndfile writes for a kind, rate and channel count;
// empty when it writes none.
std::vector<uint8_t> SndfileFormatRecord(uint16_t Tag, uint16_t Bits, int32_t Rate, int32_t Channels) {
  const int32_t sub = SndfileSubFormat(Tag, Bits);
  if (!sub) return {};
  TWriteImage image;
  SF_VIRTUAL_IO io{WriteLength, WriteSeek, WriteRead, WriteBytes, WriteTell};
  SF_INFO info{};
  info.samplerate = Rate;
  info.channels = Channels;
  info.format = SF_FORMAT_WAV | sub;
  if (!sf_format_check(&info)) return {};
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &image);
  if (!file) return {};
  sf_close(file);
  return ChunkBody(image.Bytes, "fmt ");
}
