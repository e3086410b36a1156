#include "plughost/FxbChunks.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace {

// Raised inside the reader for a record that does not fit its bytes.
struct EDamaged {};

int64_t Remaining(TStream& S) { return S.Size() - S.Position(); }

void Need(TStream& S, int64_t Bytes) {
  if (Bytes < 0 || Bytes > Remaining(S)) throw EDamaged();
}

// The fields after fxMagic that every kind has.
void ReadHeaderRest(TStream& S, TFxbChunk& C) {
  Need(S, 16);
  C.Version = ReadBELong(S);
  C.FxID = ReadBELong(S);
  C.FxVersion = ReadBELong(S);
  C.NumParams = ReadBELong(S);
}

// A chunk size that must lie within the bytes left; Rest: 0 means them all.
void ReadChunkBytes(TStream& S, TFxbChunk& C, bool Rest) {
  Need(S, 4);
  int64_t size = ReadBELong(S);
  Need(S, size);
  if (size == 0 && Rest) size = Remaining(S);
  C.Chunk.resize(static_cast<size_t>(size));
  if (size > 0) S.ReadBuffer(C.Chunk.data(), static_cast<int32_t>(size));
}

std::unique_ptr<TFxbChunk> ReadRecord(TStream& S, int32_t ByteSize, int32_t Magic) {
  auto c = std::make_unique<TFxbChunk>();
  c->ByteSize = ByteSize;
  c->FxMagic = Magic;
  ReadHeaderRest(S, *c);
  if (Magic == FxBankValues) {
    Need(S, 128);
    S.Seek(int64_t{128}, soCurrent);
  } else if (Magic == FxBankChunk) {
    Need(S, 128);
    S.ReadBuffer(c->Future, 128);
    ReadChunkBytes(S, *c, false);
  } else {
    Need(S, 28);
    S.ReadBuffer(c->Name, 28);
    if (Magic == FxProgramChunk) {
      ReadChunkBytes(S, *c, true);
    } else {
      if (c->NumParams < 0 || c->NumParams > Remaining(S) / 4) throw EDamaged();
      c->Values.resize(c->NumParams);
      for (float& v : c->Values) v = ReadBEFloat(S);
    }
  }
  return c;
}

void WriteName(TStream& S, const char (&Name)[28]) {
  char name[28] = {};
  std::memcpy(name, Name, strnlen(Name, 27));
  S.WriteBuffer(name, 28);
}

void WriteHeader(TStream& S, const TFxbChunk& C, int32_t ByteSize, int32_t Count) {
  for (const int32_t v : {FxChunkMagic, ByteSize, C.FxMagic, C.Version, C.FxID, C.FxVersion, Count})
    WriteBELong(S, v);
}

void WriteChunkBytes(TStream& S, const std::vector<uint8_t>& Chunk) {
  WriteBELong(S, static_cast<int32_t>(Chunk.size()));
  if (!Chunk.empty()) S.WriteBuffer(Chunk.data(), static_cast<int32_t>(Chunk.size()));
}

void WriteRecord(TStream& S, const TFxbChunk& C) {
  const auto count = static_cast<int32_t>(C.Values.size());
  const auto chunk = static_cast<int32_t>(C.Chunk.size());
  switch (C.FxMagic) {
    case FxProgramValues:
      WriteHeader(S, C, 48 + 4 * count, count);
      WriteName(S, C.Name);
      for (const float v : C.Values) WriteBEFloat(S, v);
      break;
    case FxProgramChunk:
      WriteHeader(S, C, 52 + chunk, C.NumParams);
      WriteName(S, C.Name);
      WriteChunkBytes(S, C.Chunk);
      break;
    case FxBankValues: {
      WriteHeader(S, C, 216, C.NumParams);
      const uint8_t future[128] = {};
      S.WriteBuffer(future, 128);
      break;
    }
    case FxBankChunk:
      WriteHeader(S, C, 152 + chunk, C.NumParams);
      S.WriteBuffer(C.Future, 128);
      WriteChunkBytes(S, C.Chunk);
      break;
    default:
      break;
  }
}

}  // namespace

int32_t ReadBELong(TStream& Stream) {
  uint8_t b[4];
  Stream.ReadBuffer(b, 4);
  return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}

void ReadChunkID(TStream& Stream, std::string& S) {
  char b[4];
  Stream.ReadBuffer(b, 4);
  S.assign(b, 4);
}

float ReadBEFloat(TStream& Stream) { return std::bit_cast<float>(ReadBELong(Stream)); }

void WriteBELong(TStream& Stream, int32_t Value) {
  const auto v = static_cast<uint32_t>(Value);
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
  Stream.WriteBuffer(b, 4);
}

void WriteBEFloat(TStream& Stream, float Value) { WriteBELong(Stream, std::bit_cast<int32_t>(Value)); }

int32_t StrToChunkID(const std::string& S) {
  char c[4] = {};
  std::memcpy(c, S.data(), std::min<size_t>(S.size(), 4));
  return FourCharToLong(c[0], c[1], c[2], c[3]);
}

std::string TFxbChunk::NameText() const { return std::string(Name, strnlen(Name, sizeof Name)); }

void TFxbChunk::SetName(const std::string& S) {
  std::memset(Name, 0, sizeof Name);
  std::memcpy(Name, S.data(), std::min<size_t>(S.size(), sizeof Name - 1));
}

void FreeFxbChunks(TFxbChunkList& List) { List.clear(); }

bool ReadFxbChunks(TStream& Source, TFxbChunkList& List) {
  FreeFxbChunks(List);
  try {
    const int64_t size = Source.Size();
    // No size field of the format can describe more.
    if (size < 0 || size > INT32_MAX) return false;
    TMemoryStream s;
    s.SetSize(size);
    Source.Seek(int64_t{0}, soBeginning);
    if (size > 0) Source.ReadBuffer(s.Memory(), static_cast<int32_t>(size));
    while (Remaining(s) >= 4) {
      if (ReadBELong(s) != FxChunkMagic) continue;
      Need(s, 8);
      const int32_t byteSize = ReadBELong(s);
      const int32_t magic = ReadBELong(s);
      if (magic != FxProgramValues && magic != FxProgramChunk && magic != FxBankValues && magic != FxBankChunk)
        continue;
      List.push_back(ReadRecord(s, byteSize, magic));
    }
    return true;
  } catch (const EDamaged&) {
  } catch (const EStreamError&) {
  }
  FreeFxbChunks(List);
  return false;
}

void WriteFxbChunks(TStream& Dest, TFxbChunkList& List, bool FreeRecords) {
  TMemoryStream buffer;
  for (auto& record : List) {
    if (record) WriteRecord(buffer, *record);
    if (FreeRecords) record.reset();
  }
  if (FreeRecords) List.clear();
  if (buffer.Size() > 0) Dest.WriteBuffer(buffer.Memory(), static_cast<int32_t>(buffer.Size()));
}
