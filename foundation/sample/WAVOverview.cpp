// The waveform overview: per block minima and maxima, built on demand and
// extended when frames were only appended.
#include <algorithm>
#include <cmath>

#include "Rounding.h"
#include "WAV.h"
#include "core/WinTools.h"

namespace {

constexpr double FullScale2 = 2.0 * 32767;  // the scan's scale: twice 16-bit

// A float in the scan's scale: NaN counts as 0, the rest is limited to full scale.
int32_t ScaledFloat(double x, double scale) {
  if (std::isnan(x)) return 0;
  return Round(std::clamp(x * scale, -FullScale2, FullScale2));
}

}  // namespace

void TWAVSample::ScanMinMax(int32_t Start, int32_t Count, int32_t (&MinMax)[2], int32_t Channel) {
  if (Count <= 0 || IsEmpty()) return;
  const uint8_t* p = MapRange(View, Start, Start + Count - 1);
  if (!p) return;
  const bool sum = Channels == 2 && Channel < 0;
  const int32_t ch = Channels == 2 && Channel == 1 ? 1 : 0;
  int32_t lo = MinMax[0], hi = MinMax[1];
  for (int32_t f = 0; f < Count; ++f) {
    const uint8_t* frame = p + (int64_t(f) << FrameShift);
    int32_t value;
    auto at = [&](int32_t c) -> double {
      switch (SampleFormat) {
        case 0: return reinterpret_cast<const int16_t*>(frame)[c];
        case 1: return reinterpret_cast<const float*>(frame)[c];
        default: return reinterpret_cast<const double*>(frame)[c];
      }
    };
    if (SampleFormat == 0)
      value = sum ? int32_t(at(0) + at(1)) : int32_t(at(ch)) * 2;
    else
      value = sum ? ScaledFloat(at(0) + at(1), 32768.0) : ScaledFloat(at(ch), 65536.0);
    lo = std::min(lo, value);
    hi = std::max(hi, value);
  }
  MinMax[0] = lo;
  MinMax[1] = hi;
}

TWAVMipMap* TWAVSample::GetOverviewLevel(int32_t BlockSize, int32_t Channel) {
  BlockSize = std::max(BlockSize, 1);
  TWAVMipMap* level = nullptr;
  for (auto& l : Overview)
    if (l->BlockSize == BlockSize && l->Channel == Channel) level = l.get();
  if (!level) {
    Overview.push_back(std::make_unique<TWAVMipMap>());
    level = Overview.back().get();
    level->BlockSize = BlockSize;
    level->Channel = Channel;
  }
  if (level->Covered != Length) {
    const bool busy = !IsInMemory();
    if (busy) BeginBusyCursor();
    const int32_t first = std::max(level->Count - 1, 0);
    level->Covered = Length;
    level->Count = static_cast<int32_t>((int64_t(Length) + BlockSize - 1) / BlockSize);
    level->MinValues.resize(size_t(level->Count));
    level->MaxValues.resize(size_t(level->Count));
    for (int32_t b = first; b < level->Count; ++b) {
      const int64_t from = int64_t(b) * BlockSize;
      int32_t mm[2] = {MaxInt, -MaxInt};
      ScanMinMax(static_cast<int32_t>(from), static_cast<int32_t>(std::min<int64_t>(BlockSize, Length - from)), mm,
                 Channel);
      level->MinValues[b] = static_cast<int16_t>(std::clamp(mm[0] / 2, -32768, 32767));
      level->MaxValues[b] = static_cast<int16_t>(std::clamp(mm[1] / 2, -32768, 32767));
    }
    if (busy) EndBusyCursor();
  }
  return level;
}

void TWAVSample::GetMinMax(int32_t Start, int32_t Count, int32_t Channel, int32_t (&MinMax)[2],
                           const TWAVMipMap* Level, bool Coarse) {
  if (Start < 0) {
    Count += Start;
    Start = 0;
  }
  Count = static_cast<int32_t>(std::min<int64_t>(Count, int64_t(Length) - Start));
  if (Count <= 0) return;
  if (!Level || Level->BlockSize < 1) {
    ScanMinMax(Start, Count, MinMax, Channel);
    return;
  }
  const int64_t B = Level->BlockSize, end = int64_t(Start) + Count;
  auto blocks = [&](int64_t from, int64_t to) {
    for (int64_t b = from; b < to; ++b) {
      MinMax[0] = std::min<int32_t>(MinMax[0], Level->MinValues[b] * 2);
      MinMax[1] = std::max<int32_t>(MinMax[1], Level->MaxValues[b] * 2);
    }
  };
  if (Coarse) {
    blocks(Start / B, std::min<int64_t>((end + B - 1) / B, Level->Count));
    return;
  }
  const int64_t b0 = (Start + B - 1) / B, b1 = std::min<int64_t>(end / B, Level->Count);
  if (b0 >= b1) {
    ScanMinMax(Start, Count, MinMax, Channel);
    return;
  }
  ScanMinMax(Start, static_cast<int32_t>(b0 * B - Start), MinMax, Channel);
  blocks(b0, b1);
  ScanMinMax(static_cast<int32_t>(b1 * B), static_cast<int32_t>(end - b1 * B), MinMax, Channel);
}
