// The buffer's storage: construction and clearing, frame blocks in memory,
// frames left in a mapped file and the views onto it, assignment between
// buffers.
#include <algorithm>
#include <cstring>
#include <new>

#include "WAV.h"
#include "core/AllTools.h"
#include "core/WinTools.h"
#include "dsp/DSP_IPP.h"

const int32_t FormatBytes[SampleFormatCount] = {2, 4, 8};
const char* const FormatNames[SampleFormatCount] = {"16Bit int", "32Bit float", "64Bit float"};
const char* const ChannelNames[3] = {"", "mono", "stereo"};

int32_t AllocationGranularity = 65536;
int64_t AllocationGranularityMask = -65536;
uint8_t AllowedChannels = DefaultAllowedChannels;
uint8_t AllowedFormats = DefaultAllowedFormats;

void SetAllocationGranularity(int32_t granularity) {
  AllocationGranularity = granularity;
  AllocationGranularityMask = -static_cast<int64_t>(granularity);
}

void InitWAVUnit() { SetAllocationGranularity(PageGranularity()); }

namespace {

constexpr std::align_val_t FrameAlignment{16};
constexpr int32_t BlockFrames = 65536;

// Byte copies through the library, in pieces its int lengths can hold.
void CopyBytes(const void* src, void* dst, int64_t bytes) {
  const auto* s = static_cast<const Ipp8u*>(src);
  auto* d = static_cast<Ipp8u*>(dst);
  while (bytes > 0) {
    const int n = static_cast<int>(std::min<int64_t>(bytes, 1 << 30));
    ippsCopy_8u(s, d, n);
    s += n;
    d += n;
    bytes -= n;
  }
}

void ZeroBytes(void* dst, int64_t bytes) {
  auto* d = static_cast<Ipp8u*>(dst);
  while (bytes > 0) {
    const int n = static_cast<int>(std::min<int64_t>(bytes, 1 << 30));
    ippsZero_8u(d, n);
    d += n;
    bytes -= n;
  }
}

}  // namespace

void* AllocFrames(int64_t bytes) {
  if (bytes <= 0) return nullptr;
  return ::operator new(static_cast<size_t>(bytes), FrameAlignment);
}

void FreeFrames(void* block) {
  if (block) ::operator delete(block, FrameAlignment);
}

void ClearWAVView(TWAVView& View) { View = TWAVView{}; }

void ReleaseWAVView(TWAVView& View) {
  TMappedFile::UnmapView(View.ViewPtr, View.Size);
  ClearWAVView(View);
}

// ---- Construction

TWAVSample::TWAVSample() {
  InitWAVRegion(Loop);
  Loop.Kind = RegionKindLoop;
  Clear(true);
}

TWAVSample::TWAVSample(uint8_t Channels, uint8_t Format, int32_t Length, bool ClearData) : TWAVSample() {
  SetFormatInfo(Channels, Format);
  AllocateData(Length, ClearData);
}

TWAVSample::TWAVSample(TWAVSample& Source, bool CopyData) : TWAVSample() {
  if (CopyData) {
    AssignFrom(Source, 0x03FF);
  } else {
    SetFormatInfo(Source.Channels, Source.SampleFormat);
    AssignFrom(Source, 0x01FF);
  }
}

TWAVSample::~TWAVSample() { FreeData(false); }

void TWAVSample::Clear(bool ResetOptions) {
  FreeData(true);
  SetFormatInfo(2, 0);
  InitWAVRegion(Loop);
  Loop.Kind = RegionKindLoop;
  LoopBidirectional = false;
  LoopEnabled = true;
  Regions.clear();
  LockRegions = true;
  ChannelFlags[0] = ChannelFlags[1] = true;
  FineTune = 0.0;
  RootNote = 60;
  LowKey = 0;
  HighKey = 127;
  LowVelocity = 0;
  HighVelocity = 127;
  FileName.clear();
  AltFileName.clear();
  InfoFlags = 0;
  UserFlag = false;
  if (ResetOptions) {
    MapFile = false;
    ReadRegions = true;
    ReadSlices = false;
  }
  SetSampleRate(0, 44100.0);
  Title.clear();
  Comment.clear();
  Tempo = 0.0;
  UseDefaultTempo = false;
  TempoSync = false;
  ScaleFactor = 1.0f;
  Changed(false);
}

void TWAVSample::SetFormatInfo(uint8_t Channels, uint8_t Format) {
  this->Channels = Channels;
  SampleFormat = Format;
  FrameShift = FormatShift[Format < SampleFormatCount ? Format : 0] + Channels - 1;
}

// ---- Frame blocks

void TWAVSample::AllocateData(int32_t Length, bool ClearData) {
  FreeData(false);
  this->Length = std::max(Length, 0);
  Data = static_cast<uint8_t*>(AllocFrames(DataBytes()));
  if (ClearData && Data) ZeroBytes(Data, DataBytes());
}

void TWAVSample::AttachData(void* Data, int32_t Length) {
  FreeData(false);
  this->Data = static_cast<uint8_t*>(Data);
  this->Length = std::max(Length, 0);
}

void* TWAVSample::DetachData() {
  void* block = Data;
  Data = nullptr;
  CloseMapping();
  Length = 0;
  UserData1 = 0;
  UserData2 = 0;
  Changed(false);
  return block;
}

void TWAVSample::FreeData(bool ResetLength) {
  CloseMapping();
  FreeFrames(Data);
  Data = nullptr;
  if (ResetLength) {
    Length = 0;
    UserData1 = 0;
    UserData2 = 0;
  }
  Changed(false);
}

void TWAVSample::CloseMapping() {
  if (!MapHandle) return;
  ReleaseWAVView(View);
  const bool closed = MapHandle->Close();
  MapHandle.reset();
  Data = nullptr;
  if (!closed) ShowDebugMessage("Failed closing a handle for " + GetTitle());
}

void TWAVSample::Changed(bool KeepOverview) {
  if (!KeepOverview) ClearOverview();
  ReleaseWAVView(View);
}

void TWAVSample::ClearOverview() { Overview.clear(); }

// ---- Mapped frames

uint8_t* TWAVSample::MapRange(TWAVView& View, int32_t Start, int32_t End) {
  if (Length < 1) return nullptr;
  ClampRange(Start, End);
  if (!MapHandle) {
    View.Frame0 = Data;
    return FramePtr(Start);
  }
  const int64_t granule = AllocationGranularity;
  const int64_t offset = ((static_cast<int64_t>(Start) << FrameShift) + DataOffset) & AllocationGranularityMask;
  int64_t size = (((static_cast<int64_t>(End) + 1) << FrameShift) + DataOffset - offset + granule - 1) &
                 AllocationGranularityMask;
  size = std::max(size, 2 * granule);
  size = std::min(size, DataBytes() + DataOffset - offset);
  if (View.ViewPtr == nullptr || View.Size != size || View.FileOffset != offset) {
    ReleaseWAVView(View);
    View.ViewPtr = MapHandle->MapView(offset, size);
    if (!View.ViewPtr) {
      ClearWAVView(View);
      return nullptr;
    }
    View.Frame0 = static_cast<uint8_t*>(View.ViewPtr) + DataOffset - offset;
    View.FileOffset = offset;
    View.Size = size;
  }
  return ViewFramePtr(View, Start);
}

void TWAVSample::LoadIntoMemory() {
  if (!MapHandle) return;
  const int64_t bytes = DataBytes();
  auto* block = static_cast<uint8_t*>(AllocFrames(bytes));
  bool failed = false;
  TWAVView local;
  for (int32_t start = 0; start < Length; start += BlockFrames) {
    const int32_t end = std::min(Length - 1, start + BlockFrames - 1);
    const uint8_t* p = MapRange(local, start, end);
    if (!p) {
      failed = true;
      break;
    }
    CopyBytes(p, block + (static_cast<int64_t>(start) << FrameShift),
              static_cast<int64_t>(end - start + 1) << FrameShift);
  }
  ReleaseWAVView(local);
  CloseMapping();
  Data = block;
  // A partial copy would pass for the sample: leave it empty instead.
  if (failed) FreeData(true);
  Changed(false);
}

void TWAVSample::Prefetch(int32_t Count) {
  if (!MapHandle || Length < 1 || Count < 1) return;
  const int32_t n = std::min(Count, Length);
  const uint8_t* p = MapRange(View, 0, n - 1);
  if (!p) return;
  try {
    const int64_t bytes = static_cast<int64_t>(n) << FrameShift;
    void* scratch = AllocFrames(bytes);
    CopyBytes(p, scratch, bytes);
    FreeFrames(scratch);
  } catch (const std::bad_alloc&) {
  }
}

void TWAVSample::WriteData(TStream& Stream, int32_t Start, int32_t End) {
  if (IsEmpty()) return;
  ClampRange(Start, End);
  TWAVView local;
  try {
    for (int32_t start = Start; start <= End; start += BlockFrames) {
      const int32_t end = std::min(End, start + BlockFrames - 1);
      const uint8_t* p = MapRange(local, start, end);
      if (!p) throw EStreamError("the frames of \"" + GetTitle() + "\" cannot be read from their file");
      Stream.WriteBuffer(p, (end - start + 1) << FrameShift);
      if (end == MaxInt) break;
    }
  } catch (...) {
    ReleaseWAVView(local);
    throw;
  }
  ReleaseWAVView(local);
}

// ---- Assignment

void TWAVSample::AssignFrom(TWAVSample& Source, uint16_t Flags) {
  if (&Source == this) return;
  if (Flags & (AssignCopyFrames | AssignTakeFrames)) {
    FreeData(true);
    Length = Source.Length;
    UserData1 = Source.UserData1;
    UserData2 = Source.UserData2;
    SetFormatInfo(Source.Channels, Source.SampleFormat);
  }
  if (Flags & AssignCopyFrames) {
    try {
      if (Source.MapHandle) {
        MapHandle = Source.MapHandle->Duplicate();
        if (!MapHandle) throw std::bad_alloc();
        DataOffset = Source.DataOffset;
      } else if (Source.Data) {
        Data = static_cast<uint8_t*>(AllocFrames(Source.DataBytes()));
        CopyBytes(Source.Data, Data, Source.DataBytes());
      }
    } catch (...) {
      FreeData(true);
      throw;
    }
  } else if (Flags & AssignTakeFrames) {
    Data = Source.Data;
    MapHandle = std::move(Source.MapHandle);
    DataOffset = Source.DataOffset;
    ReleaseWAVView(Source.View);
    Source.Data = nullptr;
    Source.DetachData();
  }
  if (Flags & AssignFileNames) {
    FileName = Source.FileName;
    AltFileName = Source.AltFileName;
  }
  if (Flags & AssignTexts) {
    Title = Source.Title;
    Comment = Source.Comment;
  }
  if (Flags & AssignRates) {
    SampleRate = Source.SampleRate;
    NominalRate = Source.NominalRate;
  }
  if (Flags & AssignLoop) {
    Loop = Source.Loop;
    LoopBidirectional = Source.LoopBidirectional;
    LoopEnabled = Source.LoopEnabled;
    LockRegions = Source.LockRegions;
  }
  if (Flags & AssignRegions) {
    Regions = Source.Regions;
    LockRegions = Source.LockRegions;
  }
  if (Flags & AssignTempo) {
    Tempo = Source.Tempo;
    UseDefaultTempo = Source.UseDefaultTempo;
    TempoSync = Source.TempoSync;
  }
  if (Flags & AssignTuning) {
    FineTune = Source.FineTune;
    RootNote = Source.RootNote;
    LowKey = Source.LowKey;
    HighKey = Source.HighKey;
    LowVelocity = Source.LowVelocity;
    HighVelocity = Source.HighVelocity;
  }
  if (Flags & AssignInfo) {
    InfoFlags = Source.InfoFlags;
    UserFlag = Source.UserFlag;
    ScaleFactor = Source.ScaleFactor;
  }
  if (Flags & AssignLoadOptions) {
    MapFile = Source.MapFile;
    ReadRegions = Source.ReadRegions;
    ReadSlices = Source.ReadSlices;
  }
  if (Flags & AssignFlags) {
    UserFlag = Source.UserFlag;
    LoopBidirectional = Source.LoopBidirectional;
    LoopEnabled = Source.LoopEnabled;
  }
  Changed(false);
}

// ---- Rate

