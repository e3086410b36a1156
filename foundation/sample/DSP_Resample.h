#pragma once
// The resampler: reads a sample buffer at a fractional position that moves
// by any speed and writes 32-bit float interleaved frames. Linear, 6-point
// polynomial and windowed-sinc interpolation (half-length 32 to 512, the
// cutoff lowered when reading faster than the source); it wraps round a loop,
// keeps the kernels inside the source with an edge buffer and reads mapped
// files through a window of their own.
//
// The kernels work on whole blocks of positions split into frame addresses
// and fractions; blocks that lie inside the safe range need no checks.
#include <cstdint>

#include "CpuFeatures.h"
#include "WAV.h"
#include "core/AllTools.h"

class TResampler;

// Kernel (Self, Dst, Count): one output frame per Positions[k] (a fraction)
// and FramePointers[k] (the address of source frame i).
using TResampleKernel = void (*)(TResampler& Self, float* Dst, int32_t Count);

// For every k: i := floor(Positions[k]); Positions[k] -= i;
// Pointers[k] := Base + (i << Shift). The positions are non-negative.
using TPositionsToPointersProc = void (*)(double* Positions, const uint8_t** Pointers, int32_t Count,
                                          const uint8_t* Base, int32_t Shift);
void PositionsToPointersPlain(double* Positions, const uint8_t** Pointers, int32_t Count, const uint8_t* Base,
                              int32_t Shift);
void PositionsToPointersSSE2(double* Positions, const uint8_t** Pointers, int32_t Count, const uint8_t* Base,
                             int32_t Shift);
extern TPositionsToPointersProc PositionsToPointers;
// Start-up step: the SSE2 form when the processor has it.
void InitResampleKernels(const TCpuFeatures& Cpu);

// [kernel row: linear, polynomial, sinc][channels - 1][format]
extern const TResampleKernel ResampleKernels[3][2][2];

// The interpolation modes and their half-lengths.
inline constexpr uint8_t ResampleLinear = 1;
inline constexpr uint8_t ResamplePoly6 = 2;
inline constexpr uint8_t ResampleSincFirst = 3;
inline constexpr uint8_t ResampleSincLast = 6;
inline constexpr int32_t ResampleMaxTaps = 512;
int32_t ResampleModeTaps(uint8_t Mode);

class TResampler {
 public:
  double Position = 0.0;  // current read position in source frames
  double Speed = 1.0;     // source frames per output frame
  const uint8_t* Data = nullptr;
  int32_t FrameShift = 1;
  int32_t StartFrame = 0;
  int32_t EndFrame = 0;
  int32_t LoopStart = 0;
  int32_t LoopEnd = 0;
  int32_t LoopPasses = 0;
  bool Looping = false;
  bool DirectCopy = false;
  TWAVSample* Source = nullptr;  // not owned
  TWAVView View;                 // owned window onto Source's file
  uint8_t Channels = 1;
  uint8_t SampleFormat = 0;
  TGrowBuffer WorkBuffer;
  int32_t SafeStart = 0;
  int32_t SafeEnd = 0;
  int32_t FastStart = 0;
  int32_t FastEnd = 0;
  uint8_t Mode = 2;
  bool AntiAlias = true;
  int32_t Taps = 0;
  int32_t MaxTaps = 0;
  TResampleKernel Kernel = nullptr;
  uint8_t* EdgeBuffer = nullptr;  // 2 x Taps frames
  uint8_t* EdgeCentre = nullptr;  // its frame Taps - 1, standing for frame i
  double Omega = 0.0;             // pi / Taps
  double Cutoff = 3.141592653589793;
  double TwoCosCutoff = -2.0;
  double TwoCosOmega = 2.0;
  double* Positions = nullptr;
  const uint8_t** FramePointers = nullptr;
  double* SincWork = nullptr;  // 8 doubles per output frame

  // Mode from the wave reader's quality (0 taken as 1, above 6 as 6).
  TResampler();
  ~TResampler();
  TResampler(const TResampler&) = delete;
  TResampler& operator=(const TResampler&) = delete;

  void SetInterpolation(uint8_t Mode);
  void SetTaps(int32_t Taps);
  void SetFormat(uint8_t Channels, uint8_t Format);
  // End < 0 is the last frame; LoopStart / LoopEnd < 0 take the buffer's loop.
  void SetSource(TWAVSample* Source, bool Loop, int32_t Start, int32_t End, int32_t LoopStart, int32_t LoopEnd);
  // A speed that is not finite keeps the old one.
  void SetSpeed(double Speed);
  void SetRatio(double Ratio) { SetSpeed(1.0 / Ratio); }
  void Advance(double Frames);
  void UpdateBounds();
  // Room for Count positions, pointers and sinc work.
  void PrepareBuffers(int32_t Count);

  // Up to Count frames from Position on; answers the frames written. Dst
  // holds Count x 2 floats when ToStereo widens a mono source.
  int32_t Read(float* Dst, int32_t Count, bool ToStereo);
  // Read for a source still in its file: maps the window needed first and
  // answers 0 when it cannot be mapped.
  int32_t ReadMapped(float* Dst, int32_t Count, bool ToStereo);
  // One frame at each of the Count positions the caller wrote into
  // Positions (after PrepareBuffers).
  int32_t ReadAt(float* Dst, int32_t Count, bool ToStereo);

  void FillEdge16(int32_t Frame);
  void FillEdge32(int32_t Frame);
  void FillEdge64(int32_t Frame);

 private:
  void FillEdge(int32_t Frame);
  template <typename TFrame>
  void FillEdgeFrames(int32_t Frame);
  int32_t ReadFrames(float* Dst, int32_t Count, bool ToStereo);
  int32_t FinishRead(float* Dst, int32_t Written, bool ToStereo);
  bool NeedsEdge(int32_t i) const { return i < SafeStart || i >= SafeEnd; }
  double LimitPosition(double p) const;
};
