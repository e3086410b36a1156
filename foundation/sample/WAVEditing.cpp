// Inserting, deleting, cropping and silencing frames, with the regions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Rounding.h"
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

void TWAVSample::PasteSample(TWAVSample& Source, int32_t SourceStart, int32_t& Start, int32_t& End, int32_t Mode,
                             bool CopyRegions) {
  LoadIntoMemory();
  Source.LoadIntoMemory();
  if (Mode == 2) ConvertFormat(Channels, std::max<uint8_t>(SampleFormat, 1), false, false);
  const double oldRate = SampleRate, oldSourceRate = Source.SampleRate;
  MatchSampleFormats(*this, Source, 7);
  if (SampleRate != oldRate) {
    Start = Round(Start / oldRate * SampleRate);
    if (End >= 0) End = Round(End / oldRate * SampleRate);
  }
  if (Source.SampleRate != oldSourceRate)
    SourceStart = Round(SourceStart / oldSourceRate * Source.SampleRate);
  const bool atEnd = Start >= Length;
  if (atEnd) Start = Length;
  Start = std::max(Start, 0);
  if (End < 0) End = static_cast<int32_t>(std::min<int64_t>(int64_t(Start) + Source.Length - SourceStart - 1, MaxInt));
  if (End < Start) return;
  const int32_t n = End - Start + 1;
  if (Mode == 0)
    InsertFrames(Start, n, false);
  else if (End > Length - 1)
    InsertFrames(Length, End - (Length - 1), true);
  const int32_t frame = BytesPerFrame();
  for (int32_t i = 0; i < n; ++i) {
    const int64_t s = int64_t(SourceStart) + i;
    uint8_t* dst = FramePtr(Start + i);
    const bool inside = s >= 0 && s < Source.Length;
    if (Mode == 2) {
      if (!inside) continue;
      const uint8_t* src = Source.FramePtr(static_cast<int32_t>(s));
      for (int32_t c = 0; c < Channels; ++c) {
        if (SampleFormat == 1)
          reinterpret_cast<float*>(dst)[c] += reinterpret_cast<const float*>(src)[c];
        else
          reinterpret_cast<double*>(dst)[c] += reinterpret_cast<const double*>(src)[c];
      }
    } else if (inside) {
      std::memcpy(dst, Source.FramePtr(static_cast<int32_t>(s)), size_t(frame));
    } else {
      std::memset(dst, 0, size_t(frame));
    }
  }
  if (CopyRegions) {
    const int64_t shift = int64_t(Start) - SourceStart;
    auto inCopied = [&](int32_t p) { return p >= SourceStart && int64_t(p) <= int64_t(SourceStart) + n - 1; };
    auto shifted = [&](TWAVRegion r) {
      r.Start = static_cast<int32_t>(r.Start + shift);
      if (r.End != MaxInt) r.End = static_cast<int32_t>(std::clamp<int64_t>(r.End + shift, 0, MaxInt - 1));
      return r;
    };
    for (const TWAVRegion& r : Source.Regions)
      if (r.Start >= 0 && inCopied(r.Start)) Regions.push_back(shifted(r));
    if (Loop.Start < 0 && Source.Loop.Start >= 0 && inCopied(Source.Loop.Start)) {
      Loop = shifted(Source.Loop);
      LoopBidirectional = Source.LoopBidirectional;
    }
    CheckRegions(false, true, 127);
  }
  Changed(atEnd);
}

void TWAVSample::PasteAt(TWAVSample& Source, int32_t& Start, int32_t& End, int32_t Mode) {
  End = -1;
  PasteSample(Source, 0, Start, End, Mode, true);
}

namespace {
template <size_t Bytes>
struct TFrameBytes {
  uint8_t B[Bytes];
};
template <size_t Bytes>
void ReverseFrames(uint8_t* p, int32_t count) {
  auto* f = reinterpret_cast<TFrameBytes<Bytes>*>(p);
  std::reverse(f, f + count);
}
}  // namespace

void TWAVSample::Reverse(int32_t Start, int32_t End) {
  if (!CutToData(Start, End)) return;
  LoadIntoMemory();
  if (IsEmpty()) return;
  uint8_t* p = FramePtr(Start);
  const int32_t n = End - Start + 1;
  switch (BytesPerFrame()) {
    case 2: ReverseFrames<2>(p, n); break;
    case 4: ReverseFrames<4>(p, n); break;
    case 8: ReverseFrames<8>(p, n); break;
    default: ReverseFrames<16>(p, n); break;
  }
  if (!LockRegions) {
    auto mirror = [&](int32_t& v) {
      if (v >= Start && v <= End) v = End + Start - v;
    };
    auto flip = [&](TWAVRegion& r) {
      if (r.Start < 0) return;
      mirror(r.Start);
      if (r.End == MaxInt) return;
      mirror(r.End);
      if (r.End < r.Start) std::swap(r.Start, r.End);
    };
    flip(Loop);
    for (TWAVRegion& r : Regions) flip(r);
    CheckRegions(false, false, 127);
  }
  Changed(false);
}

void TWAVSample::InvertPolarity(int32_t Start, int32_t End) {
  if (!CutToData(Start, End)) return;
  LoadIntoMemory();
  if (IsEmpty()) return;
  const int64_t values = int64_t(End - Start + 1) * Channels;
  uint8_t* p = FramePtr(Start);
  for (int64_t i = 0; i < values; ++i) {
    switch (SampleFormat) {
      case 0: {
        int16_t& v = reinterpret_cast<int16_t*>(p)[i];
        v = v == -32768 ? 32767 : static_cast<int16_t>(-v);
        break;
      }
      case 1: reinterpret_cast<float*>(p)[i] = -reinterpret_cast<float*>(p)[i]; break;
      default: reinterpret_cast<double*>(p)[i] = -reinterpret_cast<double*>(p)[i]; break;
    }
  }
  Changed(false);
}

void TWAVSample::SwapChannels(int32_t Start, int32_t End) {
  if (Channels != 2 || !CutToData(Start, End)) return;
  LoadIntoMemory();
  if (IsEmpty()) return;
  const int32_t half = BytesPerSample();
  uint8_t tmp[8];
  for (int32_t f = Start; f <= End; ++f) {
    uint8_t* p = FramePtr(f);
    std::memcpy(tmp, p, size_t(half));
    std::memmove(p, p + half, size_t(half));
    std::memcpy(p + half, tmp, size_t(half));
  }
  Changed(false);
}

void TWAVSample::ChannelToMono(int32_t Start, int32_t End, int32_t Channel) {
  if (Channels != 2 || !CutToData(Start, End)) return;
  LoadIntoMemory();
  if (IsEmpty()) return;
  Channel = std::clamp(Channel, 0, 1);
  const int32_t half = BytesPerSample();
  if (Start == 0 && End == Length - 1) {
    auto* block = static_cast<uint8_t*>(AllocFrames(int64_t(Length) * half));
    for (int32_t f = 0; f < Length; ++f) std::memcpy(block + int64_t(f) * half, FramePtr(f) + Channel * half, size_t(half));
    FreeFrames(Data);
    Data = block;
    SetFormatInfo(1, SampleFormat);
  } else {
    for (int32_t f = Start; f <= End; ++f) {
      uint8_t* p = FramePtr(f);
      std::memcpy(p + (1 - Channel) * half, p + Channel * half, size_t(half));
    }
  }
  Changed(false);
}
