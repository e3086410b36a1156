#pragma once
// Signal shaping on caller-owned buffers: table waveshapers, the declick of a
// range's edge, the zero-crossing search, two exponential curves, level to dB,
// and the wave reader (a 32.32 fixed-point read position with interpolating
// readers chosen by a global quality). Nothing here allocates.
#include <cstdint>

// ---------------------------------------------------------------------------
// Waveshapers
//
// Table points at entry 0 of a table of 16-bit values (32767 = 1.0) with
// entries 0..Size and one guard entry on each side: Table[-1] and
// Table[Size + 1] must exist. The odd forms cover inputs 0..1 and mirror the
// table for negative inputs; the full forms cover -1..1. Each output is
// x·Dry + y·Wet / 32768, y the table value at x·Drive. The table position is
// limited before it becomes an index (to -Size..Size for the odd forms,
// -1..Size + 1 for the full forms, NaN to 0), so no input reads outside the
// table. Src may equal Dst.

// Odd-symmetric, nearest entry (ties to even).
void WaveShapeOdd(const float* Src, float* Dst, int32_t Count, const int16_t* Table,
                  int32_t Size, float Dry, float Wet, float Drive);
// Odd-symmetric, linear interpolation between entries.
void WaveShapeOddLin(const float* Src, float* Dst, int32_t Count, const int16_t* Table,
                     int32_t Size, float Dry, float Wet, float Drive);
// Full range, nearest entry, clamped to entries 0..Size.
void WaveShapeFull(const float* Src, float* Dst, int32_t Count, const int16_t* Table,
                   int32_t Size, float Dry, float Wet, float Drive);
// Full range, linear interpolation; positions at or below -1 give the guard
// entry before 0, positions between -1 and 0 extrapolate from entries 0 and 1.
void WaveShapeFullLin(const float* Src, float* Dst, int32_t Count, const int16_t* Table,
                      int32_t Size, float Dry, float Wet, float Drive);

// ---------------------------------------------------------------------------
// Declick

// Softens the click at one edge of a range, in place. Data points at the edge
// frame: the first frame of the range (AtEnd false; the walk goes forward) or
// its last frame (AtEnd true; the walk goes backward); Count frames are
// available from there inward; Channels is 1 or 2 (interleaved). Each channel
// skips the exact zeros at its edge, then runs a high-pass whose cutoff sweeps
// up to the top of the band towards the edge, over Round(rate·0.005·LengthScale)
// frames at a start and Round(rate·0.04·LengthScale) at an end, the last
// 1 ms before the edge faded out with a raised cosine.
void DeclickBlock(float* Data, int32_t Count, int32_t Channels, double SampleRate, bool AtEnd,
                  float LengthScale);

// ---------------------------------------------------------------------------
// Zero-crossing search
//
// Data points at the origin frame (Singles when IsFloat, else 16-bit values);
// frames Back..Fwd around it are read (Back <= 0 <= Fwd). A sample counts as
// zero when its magnitude is below 2^-14. The answer is an offset within
// Back..Fwd: the frame on the origin's side of the nearest crossing (the
// backward one on a tie), else the frame of least level seen.

// Nearest frame where both channels cross; a crossing of one channel only is
// the second choice.
int32_t FindZeroCrossingStereo(const void* Data, int32_t Back, int32_t Fwd, bool IsFloat);
int32_t FindZeroCrossingMono(const void* Data, int32_t Back, int32_t Fwd, bool IsFloat);

// ---------------------------------------------------------------------------
// Curves and levels

// (Range + 1)^X - 1: 0 at X = 0, Range at X = 1.
float PowerCurve(float X, float Range);
// ln(Y + 1) / ln(Range + 1): the X that PowerCurve maps to Y.
float PowerCurveInverse(float Y, float Range);
// 20·log10(G); minus infinity when G is 0 or negative.
float GainToDB(float G);

// ---------------------------------------------------------------------------
// Wave reader

struct TWaveReader {
  const void* Data = nullptr;  // first frame: 16-bit or Singles, mono or interleaved stereo
  int32_t End = -1;            // last readable frame
  int32_t LoopStart = 0;       // first frame of the loop
  int32_t LoopEnd = 0;         // last frame of the loop
  int32_t LoopLength = 0;      // 0: no loop
  uint32_t LoopCount = 0;      // wraps done so far
  int32_t PosInt = 0;          // read position, integer part
  uint32_t PosFrac = 0;        // read position, fraction (2^-32 units)
  int32_t SpeedInt = 0;        // step per output frame, integer part
  uint32_t SpeedFrac = 0;      // step per output frame, fraction
};

// The position and speed as one 64-bit value (integer part in the high half).
// Arithmetic on them wraps around modulo 2^64.
inline uint64_t WaveReaderPos(const TWaveReader& R) {
  return (uint64_t(uint32_t(R.PosInt)) << 32) | R.PosFrac;
}
inline uint64_t WaveReaderSpeed(const TWaveReader& R) {
  return (uint64_t(uint32_t(R.SpeedInt)) << 32) | R.SpeedFrac;
}
inline void SetWaveReaderPos(TWaveReader& R, uint64_t Pos) {
  R.PosInt = int32_t(uint32_t(Pos >> 32));
  R.PosFrac = uint32_t(Pos);
}

// Value·2^32 rounded to a 64-bit integer (ties to even; NaN and values out of
// range give -2^63), split into its high and low halves.
void FloatToFixed64(int32_t& IntPart, uint32_t& Frac, double Value);
// Speed in frames per output frame, stored as a 32.32 step.
void SetWaveReaderSpeed(TWaveReader& R, double Speed);
// Pos := Pos + Speed.
void StepWaveReader(TWaveReader& R);
// Pos := Pos + N·Speed, exactly as N steps.
void SkipWaveReader(TWaveReader& R, uint32_t N);
// Pos := 0.
void ResetWaveReader(TWaveReader& R);

// A reader writes Count output frames of Singles to Dst (two per frame for
// stereo; 16-bit data scaled by 1/32768). For each frame it interpolates at
// the position and steps it; while the position is past End it wraps back by
// LoopLength (counting LoopCount) or, without a loop, stops and answers the
// frames written, the last one included. It answers Count when all were
// written. Frames outside 0..End are never read: before 0 they are silence,
// or once the loop has wrapped they come from the loop's end; past End they
// come from the loop's start, or are silence without a loop.
using TWaveReadProc = int32_t (*)(TWaveReader& R, float* Dst, int32_t Count);

// The readers in use; SetWaveReaderQuality selects them.
extern TWaveReadProc ReadWave16Stereo;
extern TWaveReadProc ReadWave16Mono;
extern TWaveReadProc ReadWaveFloatStereo;
extern TWaveReadProc ReadWaveFloatMono;

// The forms the selection chooses from.
int32_t ReadWave16StereoLinear(TWaveReader& R, float* Dst, int32_t Count);
int32_t ReadWave16MonoLinear(TWaveReader& R, float* Dst, int32_t Count);
int32_t ReadWave16Stereo6Point(TWaveReader& R, float* Dst, int32_t Count);
int32_t ReadWave16Mono6Point(TWaveReader& R, float* Dst, int32_t Count);
int32_t ReadWaveFloatStereo6Point(TWaveReader& R, float* Dst, int32_t Count);
int32_t ReadWaveFloatMono6Point(TWaveReader& R, float* Dst, int32_t Count);
// Windowed sinc with WaveReaderSinc.Taps source frames on each side, cutoff
// min(1, 1/speed) of the source's band and a cos² window.
int32_t ReadWave16StereoSinc(TWaveReader& R, float* Dst, int32_t Count);

// The sinc reader's size: taps on each side, the window's angle step
// A = pi / (2·Taps) and 2·cos(A) for its recurrence.
struct TWaveReaderSinc {
  int32_t Taps = 32;
  double A = 0.04908738521234052;     // pi / 64
  double TwoCosA = 1.9975909124103448;  // 2·cos(pi / 64)
};
extern TWaveReaderSinc WaveReaderSinc;

// The interpolation quality: 1 linear, 2 6-point, 3..6 sinc with 32, 64, 128
// or 256 taps; also the default mode of every new resampler.
extern uint8_t WaveReaderQuality;

// Stores Quality and selects readers: 1 the two 16-bit linear readers, 2 the
// four 6-point readers, 3..6 the 16-bit stereo sinc reader and its size.
// Readers a quality does not name keep their selection; other values only
// store the quality.
void SetWaveReaderQuality(uint8_t Quality);

// Start-up (at the block-kernel step, never from a static constructor):
// sets the initial quality 2.
void InitSignalShaping();
