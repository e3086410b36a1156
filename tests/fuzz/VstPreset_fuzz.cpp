// Feeds bytes to the preset file reader. A read must answer and never crash
// or allocate more than its bytes describe; an accepted file, written again
// by the writer, must read back as the same records.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plughost/FxbChunks.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A program chunk of size 0 stands for the rest of the file, so an empty one
// followed by more records cannot come back as it was.
bool RoundTrips(const TFxbChunkList& List) {
  for (size_t i = 0; i + 1 < List.size(); ++i)
    if (List[i]->FxMagic == FxProgramChunk && List[i]->Chunk.empty()) return false;
  return true;
}

void RequireSame(const TFxbChunk& A, const TFxbChunk& B) {
  Require(A.FxMagic == B.FxMagic && A.Version == B.Version && A.FxID == B.FxID && A.FxVersion == B.FxVersion);
  Require(A.Chunk == B.Chunk);
  Require(A.Values.size() == B.Values.size());
  for (size_t i = 0; i < A.Values.size(); ++i)
    Require(std::bit_cast<uint32_t>(A.Values[i]) == std::bit_cast<uint32_t>(B.Values[i]));
  if (A.FxMagic == FxProgramValues || A.FxMagic == FxProgramChunk) {
    Require(A.NameText().substr(0, 27) == B.NameText());
    Require(A.FxMagic != FxProgramValues || A.NumParams == B.NumParams);
  } else {
    Require(A.NumParams == B.NumParams);
  }
  if (A.FxMagic == FxBankChunk) Require(std::memcmp(A.Future, B.Future, sizeof A.Future) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream source;
  if (size > 0) source.WriteBuffer(data, static_cast<int32_t>(size));
  TFxbChunkList list;
  if (!ReadFxbChunks(source, list)) {
    Require(list.empty());
    return 0;
  }
  if (!RoundTrips(list)) return 0;
  TMemoryStream written;
  TFxbChunkList copy;
  for (const auto& r : list) copy.push_back(std::make_unique<TFxbChunk>(*r));
  WriteFxbChunks(written, copy, true);
  Require(copy.empty());
  TFxbChunkList again;
  Require(ReadFxbChunks(written, again));
  Require(again.size() == list.size());
  for (size_t i = 0; i < list.size(); ++i) RequireSame(*list[i], *again[i]);
  return 0;
}
