#pragma once
// Running maximum of magnitudes over the last N samples (the peak look-ahead
// that finds transients). The window lives in a ring split into blocks whose
// maxima are kept, so a sample costs one scan of its block and, once per
// block, one scan of the block maxima: about 2·sqrt(N) comparisons instead of
// N. Only SetLength allocates.
#include <cstdint>
#include <memory>

class TBaseLookahead {
 public:
  virtual ~TBaseLookahead() = default;
  virtual void Reset() = 0;
  virtual void SetLength(int32_t N) = 0;
  virtual void ProcessMono(const float* Src, float* Dst, int32_t Count) = 0;
  virtual void ProcessStereo(const float* Src, float* Dst, int32_t Count) = 0;
};

class TPeakLookahead : public TBaseLookahead {
 public:
  // Length 1.
  TPeakLookahead();

  // Forgets all input: the next outputs depend only on new samples.
  void Reset() override;
  // Window of max(N, 1) samples; nothing happens when it is unchanged.
  // Otherwise the storage is replaced and the state reset. A length whose
  // storage does not fit 32-bit indexes throws std::length_error, a failed
  // allocation std::bad_alloc; both leave the look-ahead as it was.
  void SetLength(int32_t N) override;
  // Dst[i] := the largest |Src| of the last Length samples up to i.
  void ProcessMono(const float* Src, float* Dst, int32_t Count) override;
  // Src interleaved stereo, Dst mono: the same over max(|L|, |R|) per frame.
  void ProcessStereo(const float* Src, float* Dst, int32_t Count) override;

  int32_t GetLength() const { return Length; }
  int32_t GetBlockShift() const { return BlockShift; }  // 0: no blocks
  int32_t GetBlockCount() const { return BlockCount; }
  int32_t GetRingSize() const { return RingSize; }

 private:
  struct TAlignedFree {
    void operator()(float* p) const;
  };
  // Replaces each non-negative value of Data by the window's maximum.
  void RunningMax(float* Data, int32_t Count);

  int32_t Length = 0;    // window length N
  int32_t WritePos = 0;  // ring index of the newest sample
  std::unique_ptr<float[], TAlignedFree> Ring;  // RingSize + BlockCount entries, 16-byte aligned
  float* BlockMax = nullptr;  // Ring + RingSize: one maximum per block
  int32_t RingSize = 0;       // Length rounded up to a multiple of 4
  int32_t BlockCount = 0;     // blocks rounded up to a multiple of 4; 0 without blocks
  int32_t BlockSize = 1;      // 2^BlockShift
  int32_t BlockShift = 0;     // 0 (no blocks) or at least 2
  int32_t BlockMask = 0;      // BlockSize - 1
  int32_t BlockBaseMask = -1;  // not BlockMask
  int32_t LastBlockPos = 0;   // ring index where the current block began
  int32_t CurBlockStart = 0;  // first ring index of the current block
  int32_t CurBlockQuads = 0;  // groups of four entries to scan in the current block, minus one
  float CurBlockMax = 0.0f;   // maximum of the current block
  float OtherBlocksMax = 0.0f;  // maximum of all other blocks
};
