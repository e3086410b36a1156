// Stand-in for the buffer's frame insertion, which the whole-sample
// operations provide; it moves frames only (no regions) so that the cut of
// the clipboard operations can be built and tested on its own. Remove this
// file when the whole-sample operations are in the tree.
#include <algorithm>
#include <cstring>

#include "WAV.h"

void TWAVSample::InsertFrames(int32_t Pos, int32_t Count, bool ClearNew) {
  LoadIntoMemory();
  Pos = std::clamp(Pos, 0, Length);
  if (Count < 0) Count = -std::min<int64_t>(-int64_t{Count}, Length - Pos);
  if (Count == 0) return;
  const int64_t newLength = int64_t{Length} + Count;
  auto* block = static_cast<uint8_t*>(AllocFrames(newLength << FrameShift));
  const int64_t head = int64_t{Pos} << FrameShift;
  if (head) std::memcpy(block, Data, static_cast<size_t>(head));
  if (Count > 0) {
    if (ClearNew) std::memset(block + head, 0, static_cast<size_t>(int64_t{Count} << FrameShift));
    std::memcpy(block + head + (int64_t{Count} << FrameShift), Data + head, static_cast<size_t>(DataBytes() - head));
  } else {
    const int64_t from = head + (-int64_t{Count} << FrameShift);
    std::memcpy(block + head, Data + from, static_cast<size_t>(DataBytes() - from));
  }
  FreeData(true);
  AttachData(block, static_cast<int32_t>(newLength));
  Changed(false);
}
