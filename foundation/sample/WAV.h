#pragma once
// The system's one audio buffer: interleaved frames of one or two channels
// in 16-bit integer, 32-bit float or 64-bit float, with the sample rate, the
// sampler metadata a WAV file carries (root note, tuning, key and velocity
// ranges, tempo, loop, regions and markers, title and comment) and a cached
// waveform overview. The frames live in memory or, for a long file read by
// the WAV reader, in a read-only view of that file; every operation that
// changes frames first brings them into memory.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MappedFile.h"
#include "Streams.h"

// ---- Formats and process-wide values

inline constexpr int32_t SampleFormatCount = 3;
// Bytes per value, name text and frame-shift part of each sample format.
extern const int32_t FormatBytes[SampleFormatCount];
extern const char* const FormatNames[SampleFormatCount];
inline constexpr int32_t FormatShift[SampleFormatCount] = {1, 2, 3};
// "mono" and "stereo", indexed by the channel count (index 0 is empty).
extern const char* const ChannelNames[3];

// The granule of the views onto mapped files and its mask (-granularity).
// Set at start-up from the page size; tests may set another multiple of it.
extern int32_t AllocationGranularity;
extern int64_t AllocationGranularityMask;
void SetAllocationGranularity(int32_t granularity);
// The start-up step of this unit.
void InitWAVUnit();

// Bit sets: bit N set = channel count N / sample format N may be kept by a
// loaded file.
extern uint8_t AllowedChannels;  // default 1 and 2
extern uint8_t AllowedFormats;   // default 0 and 1
inline constexpr uint8_t DefaultAllowedChannels = (1 << 1) | (1 << 2);
inline constexpr uint8_t DefaultAllowedFormats = (1 << 0) | (1 << 1);

// The WAV reader also maps files of 30 s or more when set.
inline constexpr bool MapLongFiles = false;
// The "smpl" chunk's root note, fine tune and loop direction are read.
inline constexpr bool ReadSmplTuning = true;
// The "acid" chunk may set TempoSync.
inline constexpr bool ReadAcidSync = true;

// Frame blocks: 16-byte aligned; AllocFrames throws std::bad_alloc and
// answers null for 0 bytes. Every block the buffer takes or hands out (its
// Data, what AttachData takes and DetachData gives back, the temporary blocks
// of GetFramesPtr and ConvertFrames) comes from this pair.
void* AllocFrames(int64_t bytes);
void FreeFrames(void* block);

// A wave-format record: the 18 bytes of the Windows layout and room for the
// extra bytes of the largest format the codec layer writes.
inline constexpr int32_t MaxFormatSize = 50;
struct TWaveFormat {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
  uint8_t Extra[MaxFormatSize - 18] = {};
};
inline constexpr uint16_t WaveFormatPCM = 1;
inline constexpr uint16_t WaveFormatIEEEFloat = 3;
inline constexpr uint16_t WaveFormatExtensible = 0xFFFE;

// ---- Regions

inline constexpr int32_t MaxInt = 2147483647;

// One region, marker or the loop. A negative Start marks a free record; End
// MaxInt makes the record a marker (a point).
struct TWAVRegion {
  int32_t Start = -1;
  int32_t End = MaxInt;
  std::string Name;
  std::string Note;
  float Value = -1.0f;
  int32_t Key = -1;  // -1 = automatic key mapping
  uint8_t Kind = 2;
  int32_t CueID = MaxInt;  // working cue id of the WAV writer and reader
  int32_t Tag = MaxInt;
};
using TWAVRegions = std::vector<TWAVRegion>;

void InitWAVRegion(TWAVRegion& R);

// Region kinds, in the order of their WAV purpose codes.
enum : uint8_t {
  RegionKindLoop = 0,
  RegionKindRegion = 1,
  RegionKindBeat = 2,
  RegionKindDownbeat = 3,
  RegionKindTrack = 4,
  RegionKindIndex = 5,
  RegionKindNone = 6,
};
inline constexpr int32_t RegionKindCount = 7;
// Display colours, red in the low byte.
extern const uint32_t RegionKindColors[RegionKindCount];
// The four-character purpose codes: "loop", "rgn ", "beat", ...
extern const char* const RegionKindCodes[RegionKindCount];
// A set of kinds: bit K for kind K.
using TRegionKinds = uint8_t;
inline constexpr TRegionKinds AllRegionKinds = 0x7F;
// The index that addresses the loop record.
inline constexpr int32_t LoopRegionIndex = -1;

// ---- Views and the overview

// A window onto a mapped sample, owned by its caller.
struct TWAVView {
  int64_t FileOffset = 0;     // granule-aligned offset of the window in the file
  int64_t Size = 0;           // bytes mapped
  void* ViewPtr = nullptr;    // the mapping, null when none
  uint8_t* Frame0 = nullptr;  // where frame 0 would lie in this window (Data in memory)
};
void ClearWAVView(TWAVView& View);
void ReleaseWAVView(TWAVView& View);

// One overview level: per block the smallest and largest value in 16-bit scale.
struct TWAVMipMap {
  std::vector<int16_t> MinValues;
  std::vector<int16_t> MaxValues;
  int32_t BlockSize = 0;  // frames per entry
  int32_t Channel = 0;    // -1 both channels averaged, 0 left or mono, 1 right
  int32_t Count = 0;      // entries
  int32_t Covered = 0;    // buffer length the entries describe
};
// Owned levels: a level keeps its address until ClearOverview.
using TWAVMipMaps = std::vector<std::unique_ptr<TWAVMipMap>>;

// InfoFlags bits: what the last load found.
inline constexpr uint8_t InfoNativeLayout = 1;
inline constexpr uint8_t InfoCuePoints = 2;
inline constexpr uint8_t InfoSlices = 4;

// AssignFrom flags.
inline constexpr uint16_t AssignFileNames = 0x0001;
inline constexpr uint16_t AssignTexts = 0x0002;
inline constexpr uint16_t AssignRates = 0x0004;
inline constexpr uint16_t AssignLoop = 0x0008;
inline constexpr uint16_t AssignRegions = 0x0010;
inline constexpr uint16_t AssignTempo = 0x0020;
inline constexpr uint16_t AssignTuning = 0x0040;
inline constexpr uint16_t AssignLoadOptions = 0x0080;
inline constexpr uint16_t AssignInfo = 0x0100;
inline constexpr uint16_t AssignCopyFrames = 0x0200;
inline constexpr uint16_t AssignTakeFrames = 0x0400;
inline constexpr uint16_t AssignFlags = 0x0800;

// Frame conversion between layouts: Count frames of Src into Dst, which is
// allocated (AllocFrames) when null. 16-bit values read as value / 32768 and
// are written as value x 32767 after clipping; NaN writes 0. With AvoidClip
// a block whose finite peak exceeds 1.0 is scaled down to it first.
void ConvertFrames(const void* Src, void*& Dst, int32_t Count, uint8_t SrcChannels,
                   uint8_t DstChannels, uint8_t SrcFormat, uint8_t DstFormat, bool AvoidClip);

// A float value as a 16-bit sample by one scale, NaN as 0, clamped.
int16_t FloatToSample16(double Value, double Scale);

struct TStereoMatrix;
class TWAVSample;
// Bit 2: both to the higher rate (resampling in mode 6); bit 0: both to the
// larger channel count; bit 1: both to the larger format.
void MatchSampleFormats(TWAVSample& A, TWAVSample& B, uint8_t What);
// The clipboard holds audio.
bool ClipboardHasAudio();

class TWAVSample {
 public:
  // ---- Fields, in declaration order
  uint8_t Channels = 2;
  uint8_t SampleFormat = 0;
  int32_t FrameShift = 2;
  double SampleRate = 44100.0;
  double NominalRate = 44100.0;
  uint8_t* Data = nullptr;
  int32_t Length = 0;
  int32_t UserData1 = 0;
  int32_t UserData2 = 0;
  std::string FileName;
  std::string AltFileName;
  uint8_t InfoFlags = 0;
  bool UserFlag = false;
  std::unique_ptr<TMappedFile> MapHandle;  // the file the frames live in, or null
  int64_t DataOffset = 0;                  // byte offset of frame 0 in that file
  TWAVView View;                           // the buffer's own window
  bool MapFile = false;
  bool ReadRegions = true;
  bool ReadSlices = false;
  std::string Title;
  std::string Comment;
  TWAVRegions Regions;
  TWAVRegion Loop;
  bool LoopBidirectional = false;
  bool LoopEnabled = true;
  bool LockRegions = true;
  bool ChannelFlags[2] = {true, true};
  double FineTune = 0.0;
  int32_t RootNote = 60;
  int32_t LowKey = 0;
  int32_t HighKey = 127;
  int32_t LowVelocity = 0;
  int32_t HighVelocity = 127;
  double Tempo = 0.0;
  bool UseDefaultTempo = false;
  bool TempoSync = false;
  TWAVMipMaps Overview;
  float ScaleFactor = 1.0f;

  // ---- Construction
  TWAVSample();  // Create: an empty sample
  // CreateFormat: Length frames of the given layout, zeroed on request.
  TWAVSample(uint8_t Channels, uint8_t Format, int32_t Length, bool ClearData);
  // CreateFrom: a copy of Source, with or without its frames.
  TWAVSample(TWAVSample& Source, bool CopyData);
  virtual ~TWAVSample();
  TWAVSample(const TWAVSample&) = delete;
  TWAVSample& operator=(const TWAVSample&) = delete;

  // ---- Virtual operations, in slot order
  virtual TWaveFormat GetWaveFormat();
  // Frames Start..End in blocks of 65536; throws EStreamError when a block
  // cannot be mapped, so that a save never succeeds with frames missing.
  virtual void WriteData(TStream& Stream, int32_t Start, int32_t End);
  virtual void CheckRegionsAll();

  // ---- Storage and format
  void Clear(bool ResetOptions);
  void SetFormatInfo(uint8_t Channels, uint8_t Format);
  int32_t BytesPerFrame() const { return 1 << FrameShift; }
  int32_t BytesPerSample() const { return FormatBytes[SampleFormat]; }
  int64_t DataBytes() const { return static_cast<int64_t>(Length) << FrameShift; }
  bool IsEmpty() const { return Length < 1; }
  void AllocateData(int32_t Length, bool ClearData);
  void AttachData(void* Data, int32_t Length);
  // Forgets the frames without freeing them and hands the block back; a
  // mapping nobody took over is closed.
  void* DetachData();
  void FreeData(bool ResetLength);
  void CloseMapping();
  bool IsInMemory() const { return MapHandle == nullptr; }
  void LoadIntoMemory();
  void Prefetch(int32_t Count);
  void Changed(bool KeepOverview);

  std::string GetTitle() const;
  void GetFormatText(int32_t Kind, std::string& S) const;

  void ConvertFormat(uint8_t Channels, uint8_t Format, bool OnlyUpgrade, bool AvoidClip);
  void ConvertToAllowedFormat(bool AvoidClip);
  void CopyFramesAs(void*& Buffer, int32_t Start, int32_t End, uint8_t Channels, uint8_t Format);
  void ReadFramesAs(TWAVView& View, void*& Buffer, int32_t Start, int32_t End, uint8_t Channels,
                    uint8_t Format);

  // ---- Frame access
  uint8_t* MapRange(TWAVView& View, int32_t Start, int32_t End);
  uint8_t* FramePtr(int32_t Index) const { return Data + (static_cast<int64_t>(Index) << FrameShift); }
  uint8_t* ViewFramePtr(const TWAVView& View, int32_t Index) const {
    return View.Frame0 + (static_cast<int64_t>(Index) << FrameShift);
  }
  float GetValue(int32_t Frame, int32_t Channel) const;
  float GetValueMapped(TWAVView& View, int32_t Frame, int32_t Channel);
  void SetValue(int32_t Frame, int32_t Channel, float Value);
  uint8_t* GetFramesPtr(int32_t Start, int32_t End, bool& Temporary);
  float GetFrameAbsMax(int32_t Frame) const;
  void WriteChannels(void* const* Buffers, int32_t Start, int32_t End);
  void ReadChannels(void* const* Buffers, int32_t Start, int32_t End);
  void ClampFrame(int32_t& Pos) const;
  void ClampRange(int32_t& Start, int32_t& End) const;
  bool IsValidFrame(int32_t Pos) const { return Pos >= 0 && Pos <= Length - 1; }

  void AssignFrom(TWAVSample& Source, uint16_t Flags);

  // ---- Time and tempo
  double MsToFrames(double Ms) const { return Ms * SampleRate * 0.001; }
  double FramesToMs(double Frames) const { return Frames * 1000.0 / SampleRate; }
  double BeatsToFrames(double Beats, double DefaultTempo) const;
  double FramesToBeats(double Frames, double DefaultTempo) const;
  void SolveBeatsTempo(double& Beats, double& Tempo, double Frames) const;
  void SetBeatCount(double Beats);
  void ResolveTempo();
  double GetRootPeriod() const;

  // ---- Regions and markers (index -1 is the loop)
  void CheckRegions(bool SetMarkerEnds, bool RemoveTwins, uint8_t What);
  void SortRegions(int32_t& Index);
  TWAVRegion* GetRegion(int32_t Index);
  bool IsValidRegionIndex(int32_t Index) const;
  std::string GetRegionName(int32_t Index) const;
  int32_t GetRegionEnd(int32_t Index) const;
  int32_t AddRegion(const std::string& Name, int32_t Start, int32_t End);
  void DeleteRegion(int32_t Index);
  void DeleteRegionKinds(TRegionKinds Kinds);
  void DeleteRegionsIn(int32_t Start, int32_t End, TRegionKinds Kinds);
  bool IsRegionTwin(int32_t Index) const;
  int32_t FindRegionByRange(int32_t Start, int32_t End, std::string& Name, TRegionKinds Kinds) const;
  int32_t FindRegionAt(int32_t Pos, TRegionKinds Kinds) const;
  int32_t GetFirstRegionNote() const;
  int32_t GetRegionNote(int32_t Index) const;
  void SetLoop(int32_t Start, int32_t End);
  int32_t GetDownbeatIndex() const;
  int32_t GetDownbeat() const;
  void SetDownbeat(int32_t Pos);

  // ---- Whole-sample operations
  // Rate changes. Mode 0 stores the rate in SampleRate and NominalRate
  // without resampling; 1..7 resample (Resample). A failed or refused
  // resample (a ratio that is not finite and positive, a length beyond
  // MaxInt, a window that cannot be mapped, no memory) throws and leaves
  // frames, format, rates and regions as they were.
  void SetSampleRate(uint8_t Mode, double Rate);
  // Mode 1 linear, 2 6-point, 3..6 sinc of 32..256 taps, 7 sinc of 256 taps
  // with a low-pass first when the ratio is below 1. Leaves 32-bit float.
  void Resample(uint8_t Mode, double Ratio);
  void ScalePositions(double Ratio);

  // Editing. Ranges are Start..End, End inclusive; each works on the part
  // that lies in the data and does nothing when none does.
  // Count > 0 inserts Count frames at Pos (limited to 0..Length), Count < 0
  // removes up to -Count frames after Pos. Unless LockRegions, the loop and
  // the regions follow. Growth beyond MaxInt frames throws before anything
  // moves.
  void InsertFrames(int32_t Pos, int32_t Count, bool ClearNew);
  // With ToClipboard the frames go to the clipboard first and are deleted
  // only when they reached it.
  void DeleteRange(int32_t Start, int32_t End, bool ToClipboard);
  void Crop(int32_t Start, int32_t End);
  void InsertSilence(int32_t Start, int32_t End);
  void Silence(int32_t Start, int32_t End);
  // Removes the frames at or below Threshold at both ends of the (clamped)
  // range; Start and End answer the first and last frame kept, as found.
  void TrimSilence(int32_t& Start, int32_t& End, float Threshold);

  // Source frames SourceStart.. into Start..End (End < 0: as many as
  // Source holds) by Mode 0 insert, 1 overwrite, 2 mix; both buffers are
  // first matched in rate, channels and format. A Start past the data pastes
  // at the end. CopyRegions brings Source's regions (and its loop when this
  // buffer has none) along.
  void PasteSample(TWAVSample& Source, int32_t SourceStart, int32_t& Start, int32_t& End, int32_t Mode,
                   bool CopyRegions);
  void PasteAt(TWAVSample& Source, int32_t& Start, int32_t& End, int32_t Mode);
  // Frames of any size reverse; unless LockRegions the positions inside the
  // range are mirrored.
  void Reverse(int32_t Start, int32_t End);
  void InvertPolarity(int32_t Start, int32_t End);
  void SwapChannels(int32_t Start, int32_t End);
  // Over the whole buffer: the buffer becomes that channel; over a part, the
  // channel is copied into the other.
  void ChannelToMono(int32_t Start, int32_t End, int32_t Channel);

  // The audio clipboard (WAVClipboard.cpp). CopyToClipboard puts frames
  // Start..End with their metadata on it and answers True when they reached
  // it; PasteFromClipboard replaces the buffer with its sample and answers
  // the load result.
  bool CopyToClipboard(int32_t Start, int32_t End);
  int32_t PasteFromClipboard();

  // Levels. GetPeak and GetRMS clamp the range and read mapped frames
  // through views without loading them; 16-bit values count as v / 32768.
  float GetPeak(int32_t Start, int32_t End);
  double GetRMS(int32_t Start, int32_t End);
  void Amplify(int32_t Start, int32_t End, float Gain);
  // Uniform noise in -Level..Level or Gaussian noise of deviation Level; a
  // fixed Seed gives every channel the same sequence, MaxInt a fresh seed per
  // channel.
  void FillNoise(int32_t Start, int32_t End, bool Gaussian, float Level, int32_t Seed);
  bool IsMonoSignal();
  void RemoveDCOffset(int32_t Start, int32_t End);
  // Answers the range's peak (or RMS), M; scales the range to Level unless
  // OnlyLower and M <= Level. 0.0 for an empty buffer.
  float Normalize(int32_t Start, int32_t End, float Level, bool OnlyLower, bool UseRMS);
  // Lowers the range's peak by a constant phase rotation chosen by trial
  // (249 passes); answers the best peak, or with Normalize P0 / M.
  float LossyNormalize(int32_t Start, int32_t End, bool Normalize);
  // Frame Start + i times Gains[i].
  void ApplyGainCurve(int32_t Start, int32_t End, const float* Gains);
  void ApplyStereoMix(int32_t Start, int32_t End, const TStereoMatrix* Mix);
  // Mutes stretches at or below Threshold longer than MinGap (< 0: 30 ms)
  // with 5 ms ramps; SliceUp cuts them out and marks each slice, TrimSides
  // treats only the two ends. Answers the new End.
  int32_t GateNoise(int32_t Start, int32_t End, float Threshold, int32_t MinGap, bool SliceUp, bool TrimSides);

  // Fades. Shape 0/1 smoother curves, 3 power (Param < 0 logarithmic), 4
  // raised cosine, others linear; bit $100 makes a range of 50 ms or less a
  // raised cosine.
  void Fade(int32_t Start, int32_t End, float StartLevel, float EndLevel, int32_t Shape, double Param);
  // Source (or null) is faded in against this buffer's fade; its frames
  // outside its data read as 0.
  void CrossFade(TWAVSample* Source, int32_t SourceOffset, int32_t Start, int32_t End, float StartLevel,
                 float EndLevel, int32_t Shape, double Param);
  void Declick(int32_t Start, int32_t End, bool AtEnd, float Level);
  int32_t SnapToZeroCrossing(int32_t Pos) { return FindZeroCrossing(Pos, -1, -1); }

  // The waveform overview. Values in twice the 16-bit scale: a 16-bit v
  // counts 2v, a float x Round(65536 x); Channel -1 sums both channels.
  TWAVMipMap* GetOverviewLevel(int32_t BlockSize, int32_t Channel);
  void GetMinMax(int32_t Start, int32_t Count, int32_t Channel, int32_t (&MinMax)[2], const TWAVMipMap* Level,
                 bool Coarse);
  void ScanMinMax(int32_t Start, int32_t Count, int32_t (&MinMax)[2], int32_t Channel);
  void ClearOverview();
  // The zero crossing nearest to Pos within From..To (From < 0: 50 ms on
  // either side); Pos itself for an empty buffer or 64-bit frames.
  int32_t FindZeroCrossing(int32_t Pos, int32_t From = -1, int32_t To = -1);

 private:
  uint8_t RegionKindAt(int32_t Index) const;
  // The part of Start..End inside the data; False when none is.
  bool CutToData(int32_t& Start, int32_t& End) const;
};
