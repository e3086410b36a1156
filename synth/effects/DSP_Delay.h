#pragma once
// Ring buffers for the echo delays and the chorus. TBaseDelayLine owns the
// ring and its read and write positions; TDelay_32FS is a stereo Single echo
// line with smoothed feedback and three routings.
//
// Positions are byte addresses into the ring and offsets are byte counts (a
// stereo Single frame is 8 bytes, its right channel 4 bytes in). The ring
// holds the pending echoes and input only: a frame is zeroed once read.
#include <cstdint>
#include <memory>

#include "CpuFeatures.h"
#include "dsp/AudioRenderer.h"

// The block room an effect ring keeps beyond its delay, in frames at the
// effects rate: the block length the host announced (at least 256, so that a
// host that announces nothing is covered too) times the effects factor. The
// render slices longer host calls to this length.
inline constexpr int32_t MinEffectsBlock = 256;
int32_t EffectsRoom(int32_t BlockLength, int32_t EffectsFactor);

class TBaseDelayLine {
 public:
  TBaseDelayLine();  // empty ring
  virtual ~TBaseDelayLine();
  TBaseDelayLine(const TBaseDelayLine&) = delete;
  TBaseDelayLine& operator=(const TBaseDelayLine&) = delete;

  // Zeroes the whole ring.
  virtual void Clear();

  // A new zeroed ring of max(Frames, 0) frames: ReadPtr at its start, WritePtr
  // one frame later (wrapped). Allocates: never on the audio thread. Throws
  // std::length_error, changing nothing, when the ring would exceed 2^31 bytes.
  void SetLength(int32_t Frames);

  // Sizes the ring for a delay of d = max(Delay, 1) frames plus Extra frames of
  // room (taken as 0 when negative): a ring of Extra + d frames with WritePtr
  // d frames after ReadPtr, wrapped into the ring. Answers False and changes
  // nothing, so the pending echoes stay, when the ring already has Extra + d
  // frames; otherwise rebuilds it (clearing every echo) and answers True.
  // Input added at WritePtr plus an offset of o frames comes out d + o frames
  // later as long as a block is at most Extra - o frames long. Throws
  // std::length_error, changing nothing, when the ring would exceed 2^31 bytes.
  bool SetDelay(int32_t Extra, int32_t Delay);

  // The ring position Bytes after P (P inside the ring), wrapped into the
  // ring whatever the size of Bytes; nil for an empty ring.
  uint8_t* RingPos(const uint8_t* P, int64_t Bytes) const;

  uint8_t* Buffer = nullptr;    // the ring
  uint8_t* ReadPtr = nullptr;   // next frame read
  uint8_t* WritePtr = nullptr;  // next frame fed back into
  uint8_t* EndPtr = nullptr;    // Buffer + Size
  int32_t Size = 0;             // ring size in bytes
  int32_t FrameBytes = 8;       // bytes per frame

 private:
  std::unique_ptr<float[]> Ring;  // the memory behind Buffer
};

// A stereo Single echo line. Per output frame, R being the frame at ReadPtr
// and W the one at WritePtr: the output is R (mode 0) or R with its channels
// swapped (modes 1 and 2); R is zeroed; W gets R times the feedback gain,
// straight (modes 0 and 1) or crossed (mode 2, ping-pong); W values below
// 2^-24 become 0 so that a tail ends in exact silence.
class TDelay_32FS : public TBaseDelayLine {
 public:
  // Renderer is not owned; its smoothing step limits how fast the feedback
  // gain moves.
  explicit TDelay_32FS(const TAudioRenderer& Renderer);

  // Zeroes the ring and sets CurFeedback := Feedback.
  void Clear() override;

  // Adds Count samples of one channel of an interleaved stereo block (Src
  // steps two Singles a sample) into the ring from Pos on, stepping a frame a
  // sample and wrapping at EndPtr. Pos points at the same channel; a position
  // at or past EndPtr (WritePtr plus an offset) is taken modulo Size. RingPos
  // gives such a position without leaving the ring.
  void MixChannel(const float* Src, int32_t Count, const uint8_t* Pos);

  // Count frames of echo output into Dst (interleaved stereo, overwritten),
  // by mode: 0 straight, 1 swapped, 2 ping-pong. An empty ring gives silence.
  void ProcessStraight(float* Dst, int32_t Count);
  void ProcessSwapped(float* Dst, int32_t Count);
  void ProcessPingPong(float* Dst, int32_t Count);
  // The form of Mode; a mode outside 0..2 plays as mode 0.
  void Process(int32_t Mode, float* Dst, int32_t Count);

  float Feedback = 0.5f;     // target feedback gain
  float CurFeedback = 0.0f;  // feedback gain reached so far; Clear sets Feedback
  const TAudioRenderer* Renderer;

 private:
  template <int Mode>
  void ProcessMode(float* Dst, int32_t Count);
};

// Whether the echo lines run two frames to an SSE2 vector where a read run
// and a write run do not overlap (or are the same frames), each value with
// the per-frame operations: false (per frame) until InitDelayKernels has run.
extern bool DelayFramesSSE2;
void InitDelayKernels(const TCpuFeatures& Cpu);
