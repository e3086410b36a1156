#pragma once
// ID3v2 tags at the start of MP3 files: versions 2.2 and 2.3 are read (title,
// artist, album, track, year, genre, comment, link, encoder, BPM), version
// 2.3 is written by rebuilding the file with the new tag in front. Texts are
// UTF-8 here; the file holds ISO-8859-1 or UTF-16.
#include <cstdint>
#include <string>

#include "Streams.h"

inline constexpr int32_t ID3v2HeaderSize = 10;
// A frame's data is read up to this many bytes.
inline constexpr int32_t ID3v2FrameBuffer = 250;

// The 10 header bytes and the size of the stream they came from.
struct TID3v2Header {
  uint8_t Bytes[ID3v2HeaderSize] = {};
  int64_t FileSize = 0;
  bool IsTag() const { return Bytes[0] == 'I' && Bytes[1] == 'D' && Bytes[2] == '3'; }
  uint8_t Version() const { return Bytes[3]; }
  uint8_t Flags() const { return Bytes[5]; }
};

// Reads the header at the stream's position (zeros where the stream ends)
// and notes the stream's size; with Restore the position goes back. True
// for any stream.
bool ReadID3v2HeaderFromStream(TStream& Stream, TID3v2Header& Tag, bool Restore);
// The bytes the tag takes: header and syncsafe size, or 0 when that exceeds
// the file or the bytes are no tag.
int64_t GetID3v2TagSize(const TID3v2Header& Tag);
// Copies Source from after a leading tag (from its position when there is
// none) to its end into Dest.
void CopyAudioWithoutID3v2(TStream& Source, TStream& Dest);

// The syncsafe form of Size: four bytes of 7 bits, big-endian.
void WriteSyncsafe(uint32_t Size, uint8_t* Bytes);

class TID3v2 {
 public:
  bool Exists = false;
  uint8_t VersionID = 0;
  int32_t Size = 0;
  std::string Title;
  std::string Artist;
  std::string Album;
  uint8_t Track = 0;
  std::string Year;
  std::string Genre;
  std::string Comment;
  std::string Link;
  std::string Encoder;
  std::string BPM;

  void ResetData();
  // True when the 10 header bytes could be read, whether or not they are a
  // tag. A tag with the extended-header or experimental flag counts as none;
  // a version other than 2 and 3 exists with empty fields. Never raises.
  bool ReadFromFile(const std::string& FileName);
  // Rebuilds the file (an atomic save) with these fields as a version 2.3
  // tag in front of its audio; False, with the file as it was, on failure.
  // Never raises.
  bool SaveToFile(const std::string& FileName);

  void SetTitle(const std::string& Text);
  void SetArtist(const std::string& Text) { Artist = Text; }
  void SetYear(const std::string& Text) { Year = Text; }
  void SetGenre(const std::string& Text) { Genre = Text; }
  void SetComment(const std::string& Text);
  void SetLink(const std::string& Text) { Link = Text; }
  void SetEncoder(const std::string& Text) { Encoder = Text; }
  void SetBPM(const std::string& Text);
};

// The text of a BPM frame as a number: a plain decimal number with "." (no
// "inf", "nan" or hexadecimal); -1 when it is none.
double BPMTextToNumber(const std::string& Text);
