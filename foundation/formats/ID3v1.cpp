#include "ID3v1.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "ID3Texts.h"
#include "Streams.h"

const char* const GenreNames[GenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave",
    "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob",
    "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
    "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "Acapella", "Euro-House", "Dance Hall",
};

namespace {

constexpr int64_t TitleField = 3, ArtistField = 33, AlbumField = 63, YearField = 93, CommentField = 97,
                  GenreField = 127;

std::string Field(const uint8_t* block, int64_t offset, int64_t width) {
  int64_t n = 0;
  while (n < width && block[offset + n] != 0) ++n;
  return TrimID3(Latin1ToUTF8(block + offset, n));
}

void PutField(uint8_t* block, int64_t offset, int64_t width, const std::string& text) {
  const std::string bytes = UTF8ToLatin1(text);
  std::memcpy(block + offset, bytes.data(), static_cast<size_t>(std::min<int64_t>(width, bytes.size())));
}

char UpperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

uint8_t GenreToIndex(const std::string& Name) {
  for (int32_t i = 0; i < GenreCount; ++i) {
    const char* g = GenreNames[i];
    if (std::strlen(g) != Name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < Name.size() && same; ++k) same = UpperASCII(g[k]) == UpperASCII(Name[k]);
    if (same) return static_cast<uint8_t>(i);
  }
  return 255;
}

void TID3Tag::SetFileName(const std::string& Name) {
  if (Name == FileName) return;
  FileName = Name;
  struct stat st{};
  if (::stat(Name.c_str(), &st) == 0) ReadTag();
}

void TID3Tag::SetTitle(const std::string& Text) {
  if (Text == Title) return;
  Title = Text;
  Modified = true;
}

void TID3Tag::SetComment(const std::string& Text) {
  if (Text == Comment) return;
  Comment = Text;
  Modified = true;
}

void TID3Tag::ReadTag() {
  Title.clear();
  Artist.clear();
  Album.clear();
  Year.clear();
  Comment.clear();
  Genre.clear();
  TagPos = 0;
  try {
    TFileStream stream(FileName, TFileMode::OpenRead);
    const int64_t size = stream.Size();
    TagPos = size;
    uint8_t block[ID3v1BlockSize] = {};
    if (size < ID3v1BlockSize || stream.Seek(size - ID3v1BlockSize, soBeginning) < 0 ||
        stream.Read(block, ID3v1BlockSize) != ID3v1BlockSize || std::memcmp(block, "TAG", 3) != 0)
      return;
    TagPos = size - ID3v1BlockSize;
    Title = Field(block, TitleField, 30);
    Artist = Field(block, ArtistField, 30);
    Album = Field(block, AlbumField, 30);
    Year = Field(block, YearField, 4);
    Comment = Field(block, CommentField, 30);
    Genre = block[GenreField] < GenreCount ? GenreNames[block[GenreField]] : "Unknown";
  } catch (const std::exception&) {
    // An unreadable file has no tag.
  }
}

bool TID3Tag::WriteTag() {
  if (!Modified) return true;
  uint8_t block[ID3v1BlockSize];
  std::memset(block, ' ', sizeof block);
  std::memcpy(block, "TAG", 3);
  PutField(block, TitleField, 30, Title);
  PutField(block, ArtistField, 30, Artist);
  PutField(block, AlbumField, 30, Album);
  PutField(block, YearField, 4, Year);
  PutField(block, CommentField, 30, Comment);
  block[GenreField] = GenreToIndex(Genre);
  try {
    TFileStream stream(FileName, TFileMode::OpenReadWrite);
    if (stream.Seek(TagPos, soBeginning) != TagPos) return false;
    stream.WriteBuffer(block, ID3v1BlockSize);
    Modified = false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
