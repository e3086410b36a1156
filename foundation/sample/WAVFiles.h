#pragma once
// The WAV (RIFF/WAVE) format as this system writes it, and the chunk walker
// that reads it: every chunk of sampler metadata the buffer carries ("smpl",
// "inst", "cue ", "LIST"/"adtl", "tlst", "acid", "strc", "LIST"/"INFO").
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MappedFile.h"
#include "Streams.h"
#include "WAV.h"

// ---- Writer

// WriteWAVChunks flags.
inline constexpr uint8_t WAVNoMetadata = 1;   // no metadata but "LIST"/"INFO"
inline constexpr uint8_t WAVNoLoop = 2;       // no loop in "smpl"
inline constexpr uint8_t WAVNoRegions = 4;    // no cue points, labels or triggers
inline constexpr uint8_t WAVNoSlices = 8;     // no "strc"
inline constexpr uint8_t WAVNoAudio = 16;     // no "fmt ", "fact" and "data"
inline constexpr uint8_t WAVNoHeader = 32;    // chunks appended to an open stream
inline constexpr uint8_t WAVDeclareData = 64; // the data size is declared, no frames written

// The texts "INAM", "ICMT" and "ISFT" of one save: the title and comment
// stand in for the sample's own when it has none.
struct TWAVInfoTexts {
  std::string Title;
  std::string Comment;
  std::string Software;
};

// Writes frames Start..End of Sample (clamped) with its metadata at the
// stream's position. Raises the stream's errors. Info, when given, replaces
// the process-wide defaults below for this save only.
void WriteWAVChunks(TWAVSample& Sample, TStream& Stream, int32_t Start, int32_t End, uint8_t Flags,
                    const TWAVInfoTexts* Info = nullptr);

// Writes a WAV file of frames Start..End through an atomic save: a failed
// save raises (EStreamError) and leaves the old file as it was.
void SaveWAVRange(TWAVSample& Sample, const std::string& FileName, int32_t Start, int32_t End, uint8_t Flags,
                  const TWAVInfoTexts* Info = nullptr);
void SaveWAVFile(TWAVSample& Sample, const std::string& FileName, const TWAVInfoTexts* Info = nullptr);

// The texts "INAM", "ICMT" and "ISFT" carry when the sample has none.
void SetWAVInfoDefaults(const std::string& Title, const std::string& Comment, const std::string& Software);
extern std::string WAVDefaultTitle;
extern std::string WAVDefaultComment;
extern std::string WAVSoftwareText;
// With WAVDeclareData: the stream position where the frames belong.
extern int64_t WAVDataOffset;

// ---- Reader

// Results of a parse.
inline constexpr int32_t WAVLoaded = 0;
inline constexpr int32_t WAVCannotOpen = 1;
inline constexpr int32_t WAVNotWave = 2;
inline constexpr int32_t WAVCannotConvert = 3;
inline constexpr int32_t WAVCannotMap = 4;
inline constexpr int32_t WAVEmptyMemory = 6;
inline constexpr int32_t WAVNoClipboardData = 7;

// A four-character chunk identifier as the 32-bit value of its bytes.
constexpr uint32_t ChunkID(const char (&id)[5]) {
  return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
         uint32_t(uint8_t(id[3])) << 24;
}

// Lists are walked to this depth; real files use one level.
inline constexpr int32_t MaxListDepth = 8;

class TParseWAV;
// Called for every chunk: 0 goes on, any other value ends the walk and
// becomes the parse result. Data and Size are the chunk's body inside the image.
using TWAVChunkHandler = int32_t (*)(TParseWAV& Parser, uint32_t ID, const uint8_t* Data, int64_t Size);

class TParseWAV {
 public:
  int64_t MemSize = 0;
  const uint8_t* Mem = nullptr;
  TWAVSample* Sample = nullptr;
  std::vector<uint8_t> Format;  // copy of the first "fmt " body, zero-filled to 40 bytes at least
  int32_t Status = 0;           // 0 no format yet, 1 format read, 2 data read
  TWAVChunkHandler Handler = nullptr;
  uint32_t ListType = 0;        // type of the list being walked, 0 outside
  std::unique_ptr<TMappedFile> MapHandle;  // the file of LoadFromFile
  bool KeepMapping = false;     // the handler passed the mapping to the sample
  bool SkipData = false;        // the image has no frames: "data" is taken as empty
  int64_t FactFrames = 0;       // the count of a "fact" between "fmt " and "data", 0 without one

  // Region lookup by cue id for the handlers, rebuilt when the regions change.
  std::vector<std::pair<int32_t, int32_t>> CueLookup;
  bool CueLookupValid = false;

  TParseWAV(TWAVSample* Sample, TWAVChunkHandler Handler) : Sample(Sample), Handler(Handler) {}

  // Maps the file read-only and parses it; 1 when it cannot be opened (or is
  // no regular file), 4 when it cannot be mapped.
  int32_t LoadFromFile(const std::string& FileName);
  // Size < 1: 6; else parses the block.
  int32_t LoadFromMemory(const uint8_t* Mem, int64_t Size);
  // The clipboard's CF_WAVE image through LoadFromMemory; 7 when there is none.
  int32_t LoadFromClipboard();
  int32_t Parse();

  // True while the image is a mapped file (the frames may stay in it).
  bool ImageIsMappedFile() const { return MapHandle != nullptr; }

 private:
  int32_t Walk(int64_t Pos, int64_t End, int32_t Depth);
  int32_t LastResult = 0;
};
