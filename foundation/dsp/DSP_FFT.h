#pragma once
// Real FFTs on the signal-processing library: TFFT holds one size and
// precision with its library FFT set-up and work memory and transforms
// real blocks to and from the packed spectrum layout
//   R0, R1, I1, R2, I2, ..., R(N/2-1), I(N/2-1), R(N/2)
// (R0 the DC term, R(N/2) the Nyquist term, bin k at k * SampleRate / N).
// TFFTBankFFT adds an analysis window and windowed power spectra; TFFTBank
// merges the spectra of FFTs whose sizes halve from one to the next into one
// spectrum with long windows for the low bins and short ones for the high bins.
//
// No object takes a lock; each is used by one thread at a time. Only Init,
// AllocScratch, SetWindow, Setup and the first use of the internal buffers
// allocate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "DSP_IPP.h"

// The smallest k >= 1 with 2^k >= N (N <= 2 gives 1).
int32_t FFTOrderOf(int32_t N);

// The largest order TFFT accepts: N must fit a 32-bit count.
inline constexpr int32_t MaxFFTOrder = 30;

class TFFT {
 public:
  TFFT();  // binds the library when nothing has yet
  virtual ~TFFT();
  TFFT(const TFFT&) = delete;
  TFFT& operator=(const TFFT&) = delete;

  // Frees the FFT set-up, the internal buffer and the work buffer.
  virtual void FreeBuffers();

  // Precision 1 (32-bit floats) or 2 (64-bit floats); Hint and Flag are the
  // library's (flag 1 divides the forward result by N, 2 the inverse, 8
  // neither). Another precision, or an incomplete library, answers False and
  // changes nothing. Otherwise everything is freed first; a failure of the
  // library then answers False and leaves the object without an FFT set-up
  // (Order and Precision keep their old values).
  bool Init(int32_t Order, uint8_t Precision, int32_t Hint, int32_t Flag);

  // Gives the object a work buffer of its own for the current FFT set-up.
  // Without one the library takes work memory from its FFT set-up.
  void AllocScratch();

  // Transform N values of the object's precision. A null Src or Dst stands for
  // the internal buffer; Src == Dst transforms in place. Answers the library
  // status (0 = success); without an FFT set-up nothing is written and the
  // answer is ippStsNullPtrErr.
  int32_t Forward(const void* Src, void* Dst);
  int32_t Inverse(const void* Src, void* Dst);

  // The internal buffer of N values, allocated on first use.
  void* UseBuffer();

  int32_t Order() const { return Order_; }
  uint8_t Precision() const { return Precision_; }  // 0 before the first successful Init
  int32_t Size() const { return int32_t{1} << Order_; }  // N
  bool HasSpec() const { return Spec32_ != nullptr || Spec64_ != nullptr; }
  size_t ScratchBytes() const { return ScratchBytes_; }

 private:
  size_t ValueBytes() const { return Precision_ == 2 ? 8 : 4; }
  // Src and Dst with nulls replaced by the internal buffer.
  void ResolveBuffers(const void*& Src, void*& Dst);

  int32_t Order_ = 0;
  uint8_t Precision_ = 0;
  std::unique_ptr<std::byte[]> Buffer_;
  IppsFFTSpec_R_32f* Spec32_ = nullptr;
  IppsFFTSpec_R_64f* Spec64_ = nullptr;
  std::unique_ptr<Ipp8u[]> Scratch_;
  size_t ScratchBytes_ = 0;
};

// A single-precision TFFT with an analysis window.
class TFFTBankFFT : public TFFT {
 public:
  // A window of Length values (a negative Length counts as 0) of MakeWindow's
  // Kind with Param. A window whose values sum to 0 (0 values long, for one)
  // gives zero power rather than a division by zero.
  void SetWindow(int32_t Length, int32_t Kind, double Param);
  // Also drops the window.
  void FreeBuffers() override;

  // Dst[0 .. N/2] := the power of each bin of the windowed, zero-padded
  // block Src[0 .. WindowLength - 1], times WindowLength / S^2 for the window
  // sum S. Answers False and writes nothing without a single-precision
  // FFT set-up.
  bool PowerSpectrum(const float* Src, float* Dst);

  // Sizes SpecBuf and InBuf for N values (PowerSpectrum does it on first use).
  void AllocSpectrumBuffers();

  int32_t WindowLength() const { return WindowLength_; }  // -1 without a window
  double WindowNorm() const { return WindowNorm_; }       // 1 / S^2, 0 for S = 0
  int32_t BinCount() const { return BinCount_; }
  const float* Window() const { return Window_.data(); }
  const float* SpecBuf() const { return SpecBuf_.data(); }  // packed spectrum of the last call
  const float* InBuf() const { return InBuf_.data(); }      // windowed input of the last call

 private:
  friend class TFFTBank;
  std::vector<float> Window_;
  int32_t WindowLength_ = -1;
  double WindowNorm_ = 0.0;
  int32_t BinCount_ = 0;  // how many low bins a bank takes from this member
  std::vector<float> SpecBuf_;
  std::vector<float> InBuf_;
};

// A row of TFFTBankFFT members; member i has order MaxOrder - i.
class TFFTBank {
 public:
  TFFTBank() = default;
  ~TFFTBank() { Clear(); }
  TFFTBank(const TFFTBank&) = delete;
  TFFTBank& operator=(const TFFTBank&) = delete;

  // Frees every member and work buffer.
  void Clear();

  // Members of orders MaxOrder down to MinOrder (at least one, and never below
  // order 1), each initialised with Precision, Hint and Flag and given a work
  // buffer; their windows are set by SetWindow. MaxOrder < 1 leaves the bank
  // empty. Answers True, except for MaxOrder above MaxFFTOrder (empty bank).
  bool Setup(int32_t MaxOrder, int32_t MinOrder, uint8_t Precision, int32_t Hint, int32_t Flag);

  // When member 0's window is not Length values long, gives member i a window
  // of Length shr i values of Kind and Param; otherwise nothing changes, even
  // for another Kind or Param. Length must not exceed 2^MaxOrder.
  void SetWindow(int32_t Length, int32_t Kind, double Param);

  // Current := the first member whose window is at most Length values long;
  // the last member when none is.
  void SelectFFT(int32_t Length);

  // Every member takes all its bins again.
  void ResetBins();

  // From member 0 upward, a member that still takes all its bins is limited to
  // MaxBins when Ratio > 3.5; MaxBins is halved (rounded up) and Ratio halved
  // for each next member.
  void LimitBins(int32_t MaxBins, float Ratio);

  // The merged power spectrum of Src (at least member 0's window length
  // values) into Dst (2^(MaxOrder-1) + 1 values on member 0's bin grid).
  // Answers True, with Dst zeroed, when no value of the longest window exceeds
  // 1e-6 in magnitude (or it has none). Members without an FFT set-up give
  // a zeroed Dst and False.
  bool GetSpectrum(const float* Src, float* Dst);

  int32_t Count() const { return static_cast<int32_t>(Members_.size()); }
  TFFTBankFFT& Member(int32_t I) { return *Members_[static_cast<size_t>(I)]; }
  int32_t Current() const { return Current_; }

 private:
  std::vector<std::unique_ptr<TFFTBankFFT>> Members_;
  std::vector<float> MergeBuf_;  // the power spectrum of the member being merged
  std::vector<float> AccBuf_;    // the merged spectrum, spread onto the next finer grid
  int32_t Current_ = -1;         // the smallest member GetSpectrum starts from
  int32_t MaxOrder_ = 0;
};
