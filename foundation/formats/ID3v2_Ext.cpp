#include "ID3v2_Ext.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <vector>

#include "AtomicSaveStream.h"
#include "ID3Texts.h"
#include "core/SpanReader.h"

namespace {

// The slot table: version 2.3 identifiers in slots 1 to 10, version 2.2 in
// 11 to 19.
enum TSlot { SlotTitle, SlotArtist, SlotAlbum, SlotTrack, SlotYear, SlotGenre, SlotComment, SlotLink, SlotEncoder, SlotBPM, SlotCount };
const char* const FrameIDs3[SlotCount] = {"TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "WXXX", "TENC", "TBPM"};
const char* const FrameIDs2[SlotCount] = {"TT2", "TP1", "TAL", "TRK", "TYE", "TCO", "COM", nullptr, "TEN", "TBP"};

constexpr uint8_t FlagExtendedHeader = 0x40;
constexpr uint8_t FlagExperimental = 0x20;

bool IsCommentID(const std::string& id) { return id == "COMM" || id == "COM"; }

// The text of one frame's data (at most the frame buffer's bytes).
std::string FrameText(const std::string& id, const TSpanReader& data) {
  uint8_t encoding = 0;
  if (!data.GetU8(0, encoding)) return {};
  int64_t at = 1;
  if (IsCommentID(id)) {
    at += 3;  // the language
    at = SkipID3Text(data, at, encoding);  // the description
  }
  return DecodeID3Text(data.Sub(at, data.Size() - at), encoding);
}

std::string GenreText(const std::string& text) {
  const std::string t = TrimID3(text);
  const size_t close = t.rfind(')');
  return close == std::string::npos ? t : t.substr(close + 1);
}

uint8_t TrackNumber(const std::string& text) {
  std::string t = TrimID3(text);
  const size_t slash = t.find('/');
  if (slash != std::string::npos) t = t.substr(0, slash);
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<uint8_t>(std::stoi(t) & 0xFF);
}

void Take(TID3v2& tag, int32_t slot, const std::string& text) {
  switch (slot) {
    case SlotTitle: tag.Title = TrimID3(text); break;
    case SlotArtist: tag.Artist = TrimID3(text); break;
    case SlotAlbum: tag.Album = TrimID3(text); break;
    case SlotTrack: tag.Track = TrackNumber(text); break;
    case SlotYear: tag.Year = TrimID3(text); break;
    case SlotGenre: tag.Genre = GenreText(text); break;
    case SlotComment: tag.Comment = text; break;
    case SlotLink: tag.Link = text; break;
    case SlotEncoder: tag.Encoder = text; break;
    case SlotBPM: tag.BPM = text; break;
    default: break;
  }
}

// Walks the frames of a tag image (the whole tag, header included).
void WalkFrames(TID3v2& tag, const TSpanReader& image) {
  const bool v3 = tag.VersionID == 3;
  const int64_t idBytes = v3 ? 4 : 3;
  const int64_t headerBytes = v3 ? 10 : 6;
  for (int64_t pos = ID3v2HeaderSize; pos < image.Size();) {
    if (!image.Has(pos, headerBytes)) break;
    const uint8_t first = image.Data()[pos];
    if (first < 'A' || first > 'Z') break;
    const std::string id(reinterpret_cast<const char*>(image.Data() + pos), static_cast<size_t>(idBytes));
    uint32_t size = 0;
    if (v3) {
      image.GetU32BE(pos + 4, size);
    } else {
      for (int k = 0; k < 3; ++k) size = size << 8 | image.Data()[pos + 3 + k];
    }
    const int64_t start = pos + headerBytes;
    const TSpanReader data = image.Sub(start, std::min<int64_t>(size, ID3v2FrameBuffer));
    const char* const* ids = v3 ? FrameIDs3 : FrameIDs2;
    for (int32_t slot = 0; slot < SlotCount; ++slot)
      if (ids[slot] && id == ids[slot]) Take(tag, slot, FrameText(id, data));
    pos = start + int64_t{size};
  }
}

// One frame of the written tag: its identifier, size, flags and data.
void AppendFrame(std::string& out, const char* id, const std::string& data) {
  out.append(id, 4);
  const uint32_t size = static_cast<uint32_t>(data.size());
  const char sizeBytes[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
  out.append(sizeBytes, 4);
  out.append(2, '\0');
  out += data;
}

std::string TagImage(const TID3v2& tag) {
  std::string frames;
  auto text = [&](const char* id, const std::string& value) {
    if (!value.empty()) AppendFrame(frames, id, EncodeID3Text(value));
  };
  text("TIT2", tag.Title);
  text("TPE1", tag.Artist);
  text("TALB", tag.Album);
  if (tag.Track != 0) text("TRCK", std::to_string(tag.Track));
  text("TYER", tag.Year);
  text("TCON", tag.Genre);
  if (!tag.Comment.empty()) AppendFrame(frames, "COMM", EncodeID3Comment("eng", tag.Comment));
  if (!tag.Link.empty()) AppendFrame(frames, "WXXX", std::string(1, '\0') + "eng" + std::string(1, '\0') + tag.Link);
  text("TENC", tag.Encoder);
  text("TBPM", tag.BPM);
  std::string image = "ID3";
  image += '\3';
  image += '\0';
  image += '\0';
  uint8_t size[4];
  WriteSyncsafe(static_cast<uint32_t>(frames.size()), size);
  image.append(reinterpret_cast<const char*>(size), 4);
  return image + frames;
}

}  // namespace

bool ReadID3v2HeaderFromStream(TStream& Stream, TID3v2Header& Tag, bool Restore) {
  Tag = TID3v2Header{};
  const int64_t position = Stream.Position();
  Tag.FileSize = Stream.Size();
  Stream.Read(Tag.Bytes, ID3v2HeaderSize);
  if (Restore) Stream.Seek(position, soBeginning);
  return true;
}

int64_t GetID3v2TagSize(const TID3v2Header& Tag) {
  if (!Tag.IsTag()) return 0;
  int64_t size = 0;
  for (int k = 6; k < 10; ++k) size = size << 7 | (Tag.Bytes[k] & 0x7F);
  size += ID3v2HeaderSize;
  return size > Tag.FileSize ? 0 : size;
}

void CopyAudioWithoutID3v2(TStream& Source, TStream& Dest) {
  TID3v2Header header;
  ReadID3v2HeaderFromStream(Source, header, true);
  const int64_t tagSize = GetID3v2TagSize(header);
  if (tagSize > 0) Source.Seek(tagSize, soBeginning);
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    const int32_t n = Source.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (n <= 0) break;
    Dest.WriteBuffer(buffer.data(), n);
  }
}

void WriteSyncsafe(uint32_t Size, uint8_t* Bytes) {
  for (int k = 0; k < 4; ++k) Bytes[k] = static_cast<uint8_t>((Size >> (7 * (3 - k))) & 0x7F);
}

void TID3v2::ResetData() { *this = TID3v2{}; }

bool TID3v2::ReadFromFile(const std::string& FileName) {
  ResetData();
  try {
    TFileStream stream(FileName, TFileMode::OpenRead);
    TID3v2Header header;
    ReadID3v2HeaderFromStream(stream, header, true);
    if (header.FileSize < ID3v2HeaderSize) return false;
    if (!header.IsTag() || (header.Flags() & (FlagExtendedHeader | FlagExperimental))) return true;
    Exists = true;
    VersionID = header.Version();
    const int64_t tagSize = GetID3v2TagSize(header);
    Size = static_cast<int32_t>(tagSize);
    if ((VersionID != 2 && VersionID != 3) || tagSize < 1) return true;
    std::vector<uint8_t> image(static_cast<size_t>(tagSize));
    const int32_t got = stream.Read(image.data(), static_cast<int32_t>(tagSize));
    WalkFrames(*this, TSpanReader(image.data(), std::max(got, 0)));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TID3v2::SaveToFile(const std::string& FileName) {
  try {
    TFileStream source(FileName, TFileMode::OpenRead);
    uint8_t first[ID3v2HeaderSize];
    if (source.Read(first, ID3v2HeaderSize) != ID3v2HeaderSize) return false;
    source.Seek(int64_t{0}, soBeginning);
    TAtomicSaveStream target(FileName);
    const std::string tag = TagImage(*this);
    target.WriteBuffer(tag.data(), static_cast<int32_t>(tag.size()));
    CopyAudioWithoutID3v2(source, target);
    target.Commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TID3v2::SetTitle(const std::string& Text) { Title = TrimRightID3(Text); }

void TID3v2::SetComment(const std::string& Text) { Comment = TrimRightID3(Text); }

void TID3v2::SetBPM(const std::string& Text) { BPM = TrimID3(Text); }

double BPMTextToNumber(const std::string& Text) {
  const std::string t = TrimID3(Text);
  // Digits, at most one ".", an optional sign in front.
  size_t k = 0;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  bool digits = false, point = false;
  for (; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9') {
      digits = true;
    } else if (t[k] == '.' && !point) {
      point = true;
    } else {
      return -1.0;
    }
  }
  if (!digits) return -1.0;
  double v = -1.0;
  const char* begin = t.c_str() + (t[0] == '+' ? 1 : 0);
  if (std::from_chars(begin, t.c_str() + t.size(), v).ec != std::errc()) return -1.0;
  return v;
}
