#pragma once
// Program and bank chunk files of VST 2 plugins: the big-endian stream
// operations, and the reader and writer that turn a stream into a list of
// chunk records and back. Every count and size a file gives is checked
// against the bytes it holds before anything is allocated.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Streams.h"

// Four characters packed big-endian into one integer, as the interface's
// magics and vendor codes are ('VstP' = 0x56737450).
constexpr int32_t FourCharToLong(char C1, char C2, char C3, char C4) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(C1)) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(C2)) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(C3)) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(C4)));
}

constexpr int32_t FxChunkMagic = FourCharToLong('C', 'c', 'n', 'K');
constexpr int32_t FxProgramValues = FourCharToLong('F', 'x', 'C', 'k');
constexpr int32_t FxProgramChunk = FourCharToLong('F', 'P', 'C', 'h');
constexpr int32_t FxBankValues = FourCharToLong('F', 'x', 'B', 'k');
constexpr int32_t FxBankChunk = FourCharToLong('F', 'B', 'C', 'h');

// Raise EStreamError when the stream ends early.
int32_t ReadBELong(TStream& Stream);
void ReadChunkID(TStream& Stream, std::string& S);
float ReadBEFloat(TStream& Stream);
void WriteBELong(TStream& Stream, int32_t Value);
void WriteBEFloat(TStream& Stream, float Value);
// The first up to four characters, most significant first; missing ones are
// zero bytes.
int32_t StrToChunkID(const std::string& S);

// One chunk of a preset file.
struct TFxbChunk {
  int32_t ChunkMagic = FxChunkMagic;
  int32_t ByteSize = 0;
  int32_t FxMagic = 0;
  int32_t Version = 1;
  int32_t FxID = 0;
  int32_t FxVersion = 0;
  int32_t NumParams = 0;  // "FxCk": parameters; the others: programs
  char Name[28] = {};     // "FxCk", "FPCh"
  uint8_t Future[128] = {};  // "FBCh"
  std::vector<float> Values;  // "FxCk"
  std::vector<uint8_t> Chunk;  // "FPCh", "FBCh"

  // The name up to its first zero byte.
  std::string NameText() const;
  // At most 27 characters, zero-filled.
  void SetName(const std::string& S);
};

using TFxbChunkList = std::vector<std::unique_ptr<TFxbChunk>>;

void FreeFxbChunks(TFxbChunkList& List);

// Reads the whole Source from its beginning into List, in file order. False,
// with List empty, for a damaged file: a record cut short, or a count or
// size beyond the bytes left. A source without any chunk gives an empty list
// and true.
bool ReadFxbChunks(TStream& Source, TFxbChunkList& List);

// Writes the records in list order, built in memory first. With FreeRecords
// the list is emptied. Raises EStreamError when Dest takes less.
void WriteFxbChunks(TStream& Dest, TFxbChunkList& List, bool FreeRecords);
