#pragma once
// The chorus/flanger: a stereo ring read by 2 x Order taps. Each tap reads
// one input channel through a delay that a parabolic LFO sweeps, interpolates
// linearly and mixes into both output channels with its own gains. The taps
// differ by a table of spread factors, by their place in the order and by a
// phase offset, so the seven controls reach from a flanger to a wide ensemble.
//
// The engine calls Setup after every change of a control, of the effects rate
// or of the block length; Setup rebuilds only what changed. Per block it
// writes the input with WriteInput and calls Process, or only AdvancePhases
// while the chorus is idle.
#include <cstdint>
#include <vector>

#include "CpuFeatures.h"
#include "DSP_Delay.h"

// The most taps per input channel; Order 0 plays as 1.
inline constexpr int32_t FlangerMaxOrder = 9;

// One tap (44 bytes).
struct TFlangerVoice {
  float Sweep = 0.0f;       // LFO amplitude in samples
  float GainL = 0.0f;
  float GainR = 0.0f;
  float Centre = 0.0f;      // centre delay in samples
  int32_t Phase = 0;        // LFO phase; wraps at 32 bits
  int32_t StartPhase = 0;
  int32_t PhaseInc = 0;     // per sample
  int32_t Channel = 0;      // byte offset of the channel read: 0 left, 4 right
  float PhaseScale = 0.0f;  // Width / 2^31
  float Width = 0.0f;       // W = sqrt(4 Sweep)
  float HalfWidth = 0.0f;   // W / 2
};
static_assert(sizeof(TFlangerVoice) == 44);

// The spread factors, indexed by tap mod 20. Entries 3 and 11 are a tenth of
// their neighbours: those taps sweep about 100 times slower.
inline constexpr float FlangerSpreadTable[20] = {
    0.967f, 1.039f, 1.021f, 0.1013f, 0.977f, 1.033f, 0.997f, 0.971f, 1.061f, 0.947f,
    1.031f, 0.1009f, 1.063f, 0.953f, 0.991f, 1.049f, 0.983f, 1.051f, 1.019f, 1.069f};

// Every tap over a block: Count output frames into Dst (interleaved stereo,
// overwritten) from the ring of Frames stereo frames, the output frame n
// reading at ring frame Start + n (wrapped). Tap 0 gives each output value,
// the later taps add to it in their order. Each tap's Phase ends Count steps
// on. Taps is 1 to 2 x FlangerMaxOrder.
using TFlangerTapsProc = void (*)(TFlangerVoice* Voices, int32_t Taps, const float* Ring,
                                  int32_t Frames, int32_t Start, float* Dst, int32_t Count);

// The forms: sample by sample, and four (SSE2) or eight (AVX) samples of a
// tap at once with each sample's operations in the same order, so that all
// give the same bits. All are here for tests and benchmarks.
void FlangerTapsPlain(TFlangerVoice* Voices, int32_t Taps, const float* Ring, int32_t Frames,
                      int32_t Start, float* Dst, int32_t Count);
void FlangerTapsSSE2(TFlangerVoice* Voices, int32_t Taps, const float* Ring, int32_t Frames,
                     int32_t Start, float* Dst, int32_t Count);
void FlangerTapsAVX(TFlangerVoice* Voices, int32_t Taps, const float* Ring, int32_t Frames,
                    int32_t Start, float* Dst, int32_t Count);

// The form in use: the plain one until InitFlangerKernels has run.
extern TFlangerTapsProc FlangerTaps;

// Start-up: the AVX form when Cpu reports AVX, else the SSE2 form when it
// reports SSE2, else the plain one.
void InitFlangerKernels(const TCpuFeatures& Cpu);

class TStereoFlanger : public TBaseDelayLine {
 public:
  TStereoFlanger();  // Order 4, Depth 1, Speed 1, Delay 0, Spread 0, Cross 1, Volume 1

  // Recomputes every tap from the controls for Extra frames of block room at
  // the effects rate Rate, and sizes the ring. A rebuilt ring or a Spread that
  // differs from the last restart's restarts the LFOs and clears the ring; a
  // change of only Volume or Cross keeps both. Allocates when the order or the
  // ring size changes: never on the audio thread.
  void Setup(int32_t Extra, int32_t Rate);

  // Copies Count interleaved stereo frames to WritePtr, wrapping, and
  // advances WritePtr. Count is at most the Extra of Setup.
  void WriteInput(const float* Src, int32_t Count);

  // Count frames of chorus output into Dst (interleaved stereo, overwritten)
  // from the input written at ReadPtr on; advances ReadPtr by Count frames.
  void Process(float* Dst, int32_t Count);

  // Advances every LFO by Count samples, in place of Process while idle.
  void AdvancePhases(int32_t Count);

  // Every Phase := StartPhase, then Clear.
  void Restart();

  float LastSpread = 0.0f;  // the Spread of the last restart
  int32_t HighVoice = -1;   // index of the last tap, 2 x Order - 1
  int32_t Order = 4;        // taps per input channel, 1..FlangerMaxOrder after Setup
  float Depth = 1.0f;       // 0..1 sweep amplitude
  float Speed = 1.0f;       // 0..1 LFO rate
  float Delay = 0.0f;       // 0..1 delay offset
  float Spread = 0.0f;      // 0..1 how much the taps differ
  float Cross = 1.0f;       // -1..1 gain of a tap into the opposite channel
  float Volume = 1.0f;      // -1..1 overall wet gain
  int32_t LineLength = 0;   // frames of delay the taps may need
  std::vector<TFlangerVoice> Voices;
};
