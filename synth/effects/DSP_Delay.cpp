#include "DSP_Delay.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <emmintrin.h>

#include "dsp/SoundKernels.h"

int32_t EffectsRoom(int32_t BlockLength, int32_t EffectsFactor) {
  const int64_t room = int64_t{std::max(BlockLength, MinEffectsBlock)} * std::max(EffectsFactor, 1);
  return static_cast<int32_t>(std::min<int64_t>(room, std::numeric_limits<int32_t>::max()));
}

// ---------------------------------------------------------------------------
// TBaseDelayLine

TBaseDelayLine::TBaseDelayLine() = default;
TBaseDelayLine::~TBaseDelayLine() = default;

void TBaseDelayLine::Clear() {
  if (Size > 0) std::memset(Buffer, 0, static_cast<size_t>(Size));
}

void TBaseDelayLine::SetLength(int32_t Frames) {
  assert(FrameBytes > 0 && FrameBytes % 4 == 0);
  const int64_t bytes = int64_t{std::max(Frames, 0)} * FrameBytes;
  if (bytes > std::numeric_limits<int32_t>::max()) throw std::length_error("delay line too long");
  // The new ring is made before the old one goes, so a failure changes nothing.
  std::unique_ptr<float[]> ring;
  if (bytes > 0) ring = std::make_unique<float[]>(static_cast<size_t>(bytes / 4));
  Ring = std::move(ring);
  Size = static_cast<int32_t>(bytes);
  Buffer = reinterpret_cast<uint8_t*>(Ring.get());
  EndPtr = Buffer + Size;
  Clear();
  ReadPtr = Buffer;
  // With a one-frame ring this is the start again.
  WritePtr = RingPos(Buffer, FrameBytes);
}

bool TBaseDelayLine::SetDelay(int32_t Extra, int32_t Delay) {
  const int64_t d = std::max(Delay, 1);
  const int64_t frames = std::max(Extra, 0) + d;
  if (frames * FrameBytes == Size) return false;
  if (frames * FrameBytes > std::numeric_limits<int32_t>::max())
    throw std::length_error("delay line too long");
  SetLength(static_cast<int32_t>(frames));
  // Without room (Extra 0) this is EndPtr, which wraps to the start.
  WritePtr = RingPos(ReadPtr, d * FrameBytes);
  return true;
}

uint8_t* TBaseDelayLine::RingPos(const uint8_t* P, int64_t Bytes) const {
  if (Size <= 0) return nullptr;
  // Integer arithmetic, so that no pointer outside the ring is ever formed.
  int64_t offset =
      static_cast<int64_t>(reinterpret_cast<uintptr_t>(P) - reinterpret_cast<uintptr_t>(Buffer));
  offset = (offset % Size + Bytes % Size) % Size;
  if (offset < 0) offset += Size;
  return Buffer + offset;
}

// ---------------------------------------------------------------------------
// TDelay_32FS

TDelay_32FS::TDelay_32FS(const TAudioRenderer& Renderer) : Renderer(&Renderer) { FrameBytes = 8; }

void TDelay_32FS::Clear() {
  TBaseDelayLine::Clear();
  CurFeedback = Feedback;
}

void TDelay_32FS::MixChannel(const float* Src, int32_t Count, const uint8_t* Pos) {
  if (Size <= 0 || Count <= 0) return;
  const uint8_t* start = RingPos(Pos, 0);
  assert((start - Buffer) % 4 == 0);
  float* ring = reinterpret_cast<float*>(Buffer);
  const int32_t values = Size / 4;
  int32_t i = static_cast<int32_t>((start - Buffer) / 4);
  while (Count > 0) {
    // The samples that fit before the end, then the rest from the start.
    const int32_t n = std::min(Count, (values - i + 1) / 2);
    for (int32_t k = 0; k < n; ++k) ring[i + 2 * k] += Src[2 * k];
    Src += 2 * n;
    Count -= n;
    i += 2 * n;
    if (i >= values) i -= values;
  }
}

bool DelayFramesSSE2 = false;

void InitDelayKernels(const TCpuFeatures& Cpu) { DelayFramesSSE2 = Cpu.SSE2; }

namespace {

// X with its two channels swapped in each frame.
inline __m128 SwapChannels(__m128 X) { return _mm_shuffle_ps(X, X, _MM_SHUFFLE(2, 3, 0, 1)); }

// The first frames of a run, two at a time, with the per-frame operations
// of ProcessMode on every value, down to the flush below 2^-24; G moves on
// by Step each frame in the same order. Gives the frames done. The write
// frames are read after the read frames are zeroed, so a run whose read and
// write frames are the same takes the per-frame result.
template <int Mode>
int32_t DelayFramesSSE2Run(float* Rf, float* Wf, float* Dst, int32_t N, float& G, float Step) {
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i tiny = _mm_set1_epi32(std::bit_cast<int32_t>(TinyThreshold));
  int32_t k = 0;
  for (; k + 2 <= N; k += 2) {
    const float g0 = G;
    const float g1 = g0 + Step;
    G = g1 + Step;
    const __m128 r = _mm_loadu_ps(Rf + 2 * k);
    _mm_storeu_ps(Dst + 2 * k, Mode == 0 ? r : SwapChannels(r));
    _mm_storeu_ps(Rf + 2 * k, _mm_setzero_ps());
    const __m128 fed = Mode == 2 ? SwapChannels(r) : r;
    const __m128 w = _mm_add_ps(_mm_loadu_ps(Wf + 2 * k), _mm_mul_ps(fed, _mm_setr_ps(g0, g0, g1, g1)));
    const __m128i bits = _mm_and_si128(_mm_castps_si128(w), magnitude);
    _mm_storeu_ps(Wf + 2 * k, _mm_andnot_ps(_mm_castsi128_ps(_mm_cmplt_epi32(bits, tiny)), w));
  }
  return k;
}

}  // namespace

template <int Mode>
void TDelay_32FS::ProcessMode(float* Dst, int32_t Count) {
  if (Count <= 0) return;
  if (Size <= 0) {
    std::fill(Dst, Dst + 2 * static_cast<size_t>(Count), 0.0f);
    return;
  }
  float step, g;
  InitGainRamp(step, CurFeedback, g, Feedback, Renderer->SmoothStep, Count);

  float* ring = reinterpret_cast<float*>(Buffer);
  const int32_t frames = Size / 8;
  int32_t r = static_cast<int32_t>((ReadPtr - Buffer) / 8);
  int32_t w = static_cast<int32_t>((WritePtr - Buffer) / 8);
  while (Count > 0) {
    // A run in which neither position wraps.
    const int32_t n = std::min({Count, frames - r, frames - w});
    float* rf = ring + 2 * r;
    float* wf = ring + 2 * w;
    int32_t k = 0;
    if (DelayFramesSSE2 && (r == w || r + n <= w || w + n <= r))
      k = DelayFramesSSE2Run<Mode>(rf, wf, Dst, n, g, step);
    for (; k < n; ++k) {
      // R is read before it is zeroed: R and W are one frame when the delay
      // is the whole ring.
      const float rl = rf[2 * k], rr = rf[2 * k + 1];
      if constexpr (Mode == 0) {
        Dst[2 * k] = rl;
        Dst[2 * k + 1] = rr;
      } else {
        Dst[2 * k] = rr;
        Dst[2 * k + 1] = rl;
      }
      rf[2 * k] = 0.0f;
      rf[2 * k + 1] = 0.0f;
      if constexpr (Mode == 2) {
        wf[2 * k] += rr * g;
        wf[2 * k + 1] += rl * g;
      } else {
        wf[2 * k] += rl * g;
        wf[2 * k + 1] += rr * g;
      }
      FlushTinySingle(wf[2 * k]);
      FlushTinySingle(wf[2 * k + 1]);
      g += step;
    }
    Dst += 2 * n;
    Count -= n;
    r += n;
    w += n;
    if (r == frames) r = 0;
    if (w == frames) w = 0;
  }
  ReadPtr = Buffer + 8 * static_cast<int64_t>(r);
  WritePtr = Buffer + 8 * static_cast<int64_t>(w);
}

void TDelay_32FS::ProcessStraight(float* Dst, int32_t Count) { ProcessMode<0>(Dst, Count); }
void TDelay_32FS::ProcessSwapped(float* Dst, int32_t Count) { ProcessMode<1>(Dst, Count); }
void TDelay_32FS::ProcessPingPong(float* Dst, int32_t Count) { ProcessMode<2>(Dst, Count); }

void TDelay_32FS::Process(int32_t Mode, float* Dst, int32_t Count) {
  switch (Mode) {
    case 1:
      ProcessSwapped(Dst, Count);
      break;
    case 2:
      ProcessPingPong(Dst, Count);
      break;
    default:
      ProcessStraight(Dst, Count);
      break;
  }
}
