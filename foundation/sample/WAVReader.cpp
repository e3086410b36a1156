// The RIFF/WAVE chunk walker: finds every chunk inside the image, lists
// included, and hands each to the handler. Every size is checked against
// the bytes there before anything is read.
#include <algorithm>
#include <cstring>

#include "WAVFiles.h"
#include "core/SpanReader.h"

namespace {

constexpr int32_t MinFormatCopy = 40;

}  // namespace

int32_t TParseWAV::LoadFromFile(const std::string& FileName) {
  MapHandle = TMappedFile::Open(FileName);
  if (!MapHandle) return WAVCannotOpen;
  const int64_t size = MapHandle->FileSize();
  void* view = size > 0 ? MapHandle->MapView(0, size) : nullptr;
  if (!view) {
    MapHandle.reset();
    return WAVCannotMap;
  }
  Mem = static_cast<const uint8_t*>(view);
  MemSize = size;
  const int32_t result = Parse();
  TMappedFile::UnmapView(view, size);
  Mem = nullptr;
  MemSize = 0;
  if (!KeepMapping) MapHandle.reset();
  return result;
}

int32_t TParseWAV::LoadFromMemory(const uint8_t* Mem, int64_t Size) {
  if (Size < 1 || !Mem) return WAVEmptyMemory;
  this->Mem = Mem;
  MemSize = Size;
  const int32_t result = Parse();
  this->Mem = nullptr;
  MemSize = 0;
  return result;
}

int32_t TParseWAV::Parse() {
  const TSpanReader image(Mem, MemSize);
  int32_t result = WAVNotWave;
  uint32_t riffSize = 0;
  if (image.HasID(0, "RIFF") && image.HasID(8, "WAVE") && image.GetU32LE(4, riffSize)) {
    Status = 0;
    LastResult = 0;
    int64_t end = static_cast<int64_t>(riffSize) + 8;
    if (riffSize == 0 || end > MemSize) end = MemSize;
    const int32_t stop = Walk(12, end, 0);
    result = Status != 2 ? WAVNotWave : stop != 0 ? stop : LastResult;
  }
  Sample->CheckRegions(false, true, 127);
  Sample->ResolveTempo();
  return result;
}

int32_t TParseWAV::Walk(int64_t Pos, int64_t End, int32_t Depth) {
  const TSpanReader image(Mem, MemSize);
  while (Pos + 8 <= End) {
    uint32_t id = 0, rawSize = 0;
    image.GetU32LE(Pos, id);
    image.GetU32LE(Pos + 4, rawSize);
    // Sizes are signed: 2 GiB or more ends this level.
    int64_t size = static_cast<int32_t>(rawSize);
    if (SkipData && id == ChunkID("data")) size = 0;
    if (size < 0) break;
    const int64_t body = Pos + 8;
    if (size > End - body) size = End - body;
    if (id == ChunkID("fmt ") && !SkipData && Status == 0) {
      Status = 1;
      Format.assign(std::max<int64_t>(size, MinFormatCopy), 0);
      std::memcpy(Format.data(), Mem + body, static_cast<size_t>(size));
    }
    LastResult = Handler(*this, id, Mem + body, size);
    if (LastResult != 0) return LastResult;
    if (id == ChunkID("LIST") && size >= 4 && Depth < MaxListDepth) {
      uint32_t type = 0;
      image.GetU32LE(body, type);
      ListType = type;
      const int32_t stop = Walk(body + 4, body + size, Depth + 1);
      ListType = 0;
      if (stop != 0) return stop;
    }
    Pos = body + size;
    if (Pos & 1) ++Pos;
  }
  return 0;
}
