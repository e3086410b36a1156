#include "DSP_Lookahead.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <xmmintrin.h>

#include "DSP_IPP.h"
#include "Rounding.h"
#include "SoundKernels.h"

namespace {

constexpr std::align_val_t RingAlignment{16};

// The largest of Quads groups of four values at P (16-byte aligned). The
// values are magnitudes, so zeros in the padding never win.
inline float MaxOfQuads(const float* P, int32_t Quads) {
  __m128 a = _mm_load_ps(P);
  __m128 b = a;
  int32_t q = 1;
  for (; q + 1 < Quads; q += 2) {
    a = _mm_max_ps(a, _mm_load_ps(P + 4 * q));
    b = _mm_max_ps(b, _mm_load_ps(P + 4 * q + 4));
  }
  if (q < Quads) a = _mm_max_ps(a, _mm_load_ps(P + 4 * q));
  a = _mm_max_ps(a, b);
  a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 3, 2)));
  a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_f32(a);
}

inline int64_t RoundUpToFour(int64_t n) { return (n + 3) & ~int64_t(3); }

}  // namespace

void TPeakLookahead::TAlignedFree::operator()(float* p) const {
  ::operator delete[](p, RingAlignment);
}

TPeakLookahead::TPeakLookahead() { SetLength(0); }

void TPeakLookahead::SetLength(int32_t N) {
  N = std::max(N, 1);
  if (N == Length) return;

  // Blocks of about sqrt(N) / 2 values (a power of two, at least 4). Up to
  // N = 20 (k <= 4) one scan of the whole ring is cheaper: no blocks.
  const int32_t k = Round(std::sqrt(double(N)));
  int32_t s = 0;
  while ((int64_t(1) << s) < k) ++s;
  const int32_t shift = s <= 2 ? 0 : s - 1;
  const int64_t mask = (int64_t(1) << shift) - 1;
  const int64_t ringSize = RoundUpToFour(N);
  const int64_t blockCount = shift == 0 ? 0 : RoundUpToFour((N + mask) >> shift);
  const int64_t entries = ringSize + blockCount;
  if (entries > std::numeric_limits<int32_t>::max())
    throw std::length_error("look-ahead window too long");

  // Allocate first: a failure leaves the look-ahead as it was.
  std::unique_ptr<float[], TAlignedFree> ring(
      static_cast<float*>(::operator new[](size_t(entries) * sizeof(float), RingAlignment)));
  Ring = std::move(ring);
  Length = N;
  RingSize = int32_t(ringSize);
  BlockCount = int32_t(blockCount);
  BlockShift = shift;
  BlockSize = int32_t(1) << shift;
  BlockMask = int32_t(mask);
  BlockBaseMask = ~BlockMask;
  BlockMax = Ring.get() + RingSize;
  Reset();
}

void TPeakLookahead::Reset() {
  std::fill_n(Ring.get(), RingSize + BlockCount, 0.0f);
  WritePos = 0;
  LastBlockPos = 0;
  CurBlockStart = 0;
  CurBlockMax = 0.0f;
  OtherBlocksMax = 0.0f;
  CurBlockQuads =
      BlockShift != 0 ? ((std::min(BlockSize, Length) + 3) >> 2) - 1 : ((Length + 3) >> 2) - 1;
}

void TPeakLookahead::ProcessMono(const float* Src, float* Dst, int32_t Count) {
  if (Count <= 0) return;
  assert(ippsAbs_32f != nullptr);
  ippsAbs_32f(Src, Dst, Count);
  RunningMax(Dst, Count);
}

void TPeakLookahead::ProcessStereo(const float* Src, float* Dst, int32_t Count) {
  if (Count <= 0) return;
  StereoPeakToMono(Src, Dst, Count);
  RunningMax(Dst, Count);
}

void TPeakLookahead::RunningMax(float* Data, int32_t Count) {
  float* const ring = Ring.get();
  int32_t writePos = WritePos;
  int32_t curStart = CurBlockStart;
  int32_t curQuads = CurBlockQuads;
  float curMax = CurBlockMax;
  float otherMax = OtherBlocksMax;
  for (int32_t n = 0; n < Count; ++n) {
    if (++writePos == Length) writePos = 0;
    ring[writePos] = Data[n];
    if (BlockShift != 0 && (writePos & BlockMask) == 0) {
      // A new block begins: the finished one keeps its maximum, the one now
      // being overwritten is scanned directly from here on.
      BlockMax[LastBlockPos >> BlockShift] = curMax;
      BlockMax[writePos >> BlockShift] = 0.0f;
      otherMax = MaxOfQuads(BlockMax, BlockCount >> 2);
      curStart = writePos & BlockBaseMask;
      curQuads = ((std::min(curStart + BlockSize, Length) - curStart + 3) >> 2) - 1;
      LastBlockPos = writePos;
    }
    curMax = MaxOfQuads(ring + curStart, curQuads + 1);
    Data[n] = std::max(curMax, otherMax);
  }
  WritePos = writePos;
  CurBlockStart = curStart;
  CurBlockQuads = curQuads;
  CurBlockMax = curMax;
  OtherBlocksMax = otherMax;
}
