#pragma once
// The 128-byte ID3v1 block at the end of MP3 files: title, artist, album,
// year, comment and genre. Texts are UTF-8 here and ISO-8859-1 in the file.
#include <cstdint>
#include <string>

inline constexpr int32_t ID3v1BlockSize = 128;
inline constexpr int32_t GenreCount = 126;
// The genre names by genre number.
extern const char* const GenreNames[GenreCount];
// The number of the genre named Name, ignoring ASCII case; 255 when none.
uint8_t GenreToIndex(const std::string& Name);

class TID3Tag {
 public:
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
  std::string Genre;   // the genre's name
  int64_t TagPos = 0;  // file offset of the block (the file's size when it has none)
  std::string FileName;
  bool Modified = false;

  virtual ~TID3Tag() = default;

  // Stores Name when it differs and reads the tag of the file when it exists.
  void SetFileName(const std::string& Name);
  void SetTitle(const std::string& Text);
  void SetComment(const std::string& Text);
  void ReloadTag() { ReadTag(); }

  // Reads the block of FileName; a file without one reads as empty fields
  // (Genre too). Never raises.
  virtual void ReadTag();
  // When Modified, writes the block in place at TagPos (appends it to a
  // file that had none). Never raises; False when the write failed.
  virtual bool WriteTag();
};
