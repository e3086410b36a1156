// Inserting, deleting, cropping and silencing frames, with the regions.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "WAV.h"

bool TWAVSample::CutToData(int32_t& Start, int32_t& End) const {
  Start = std::max(Start, 0);
  End = std::min(End, Length - 1);
  return Start <= End;
}

void TWAVSample::InsertFrames(int32_t Pos, int32_t Count, bool ClearNew) {
  LoadIntoMemory();
  Pos = std::clamp(Pos, 0, Length);
  if (Count < 0) Count = -std::min<int64_t>(-int64_t(Count), Length - Pos);
  if (Count == 0) return;
  if (int64_t(Length) + Count > MaxInt) throw std::range_error("Sample too long");
  const int32_t newLength = Length + Count;
  const bool atEnd = Count > 0 && Pos == Length;
  const int32_t frame = BytesPerFrame();
  auto* block = static_cast<uint8_t*>(AllocFrames(int64_t(newLength) * frame));
  const int64_t head = int64_t(Pos) * frame;
  if (head) std::memcpy(block, Data, size_t(head));
  int32_t limit = -1;
  if (Count < 0) {
    limit = Pos - Count;
    const int64_t tail = int64_t(Length - limit) * frame;
    if (tail) std::memcpy(block + head, Data + int64_t(limit) * frame, size_t(tail));
  } else {
    const int64_t tail = int64_t(Length - Pos) * frame;
    if (tail) std::memcpy(block + head + int64_t(Count) * frame, Data + head, size_t(tail));
    // New frames are silence even without ClearNew: no stale memory shows.
    std::memset(block + head, 0, size_t(int64_t(Count) * frame));
  }
  (void)ClearNew;
  FreeFrames(Data);
  Data = block;
  Length = newLength;
  if (!LockRegions) {
    auto shift = [&](TWAVRegion& r) {
      if (r.Start < 0) return;
      if (r.Start >= Pos) r.Start = r.Start >= limit ? r.Start + Count : -1;
      if (r.End != MaxInt && r.End >= Pos) r.End = r.End >= limit ? r.End + Count : Pos;
    };
    shift(Loop);
    for (TWAVRegion& r : Regions) shift(r);
  }
  CheckRegions(false, false, 127);
  Changed(atEnd);
}

void TWAVSample::DeleteRange(int32_t Start, int32_t End, bool ToClipboard) {
  if (!CutToData(Start, End)) return;
  if (ToClipboard && !CopyToClipboard(Start, End)) return;
  InsertFrames(Start, -(End - Start + 1), true);
}

void TWAVSample::Crop(int32_t Start, int32_t End) {
  if (!CutToData(Start, End)) return;
  DeleteRange(End + 1, Length - 1, false);
  DeleteRange(0, Start - 1, false);
}

void TWAVSample::InsertSilence(int32_t Start, int32_t End) {
  if (End >= Start) InsertFrames(Start, End - Start + 1, true);
}

void TWAVSample::Silence(int32_t Start, int32_t End) {
  if (!CutToData(Start, End)) return;
  LoadIntoMemory();
  if (!Data) return;
  std::memset(FramePtr(Start), 0, size_t(int64_t(End - Start + 1) << FrameShift));
  Changed(false);
}

void TWAVSample::TrimSilence(int32_t& Start, int32_t& End, float Threshold) {
  if (IsEmpty()) return;
  ClampRange(Start, End);
  LoadIntoMemory();
  if (IsEmpty()) return;
  const int32_t oldStart = Start, oldEnd = End;
  while (Start < End && GetFrameAbsMax(Start) <= Threshold) ++Start;
  while (End > Start && GetFrameAbsMax(End) <= Threshold) --End;
  DeleteRange(End + 1, oldEnd, false);
  DeleteRange(oldStart, Start - 1, false);
}
