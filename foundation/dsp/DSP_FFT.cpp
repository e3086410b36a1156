#include "DSP_FFT.h"

#include <algorithm>
#include <cassert>

#include "SoundKernels.h"

int32_t FFTOrderOf(int32_t N) {
  int32_t order = 1;
  while ((int64_t{1} << order) < N) ++order;
  return order;
}

// ---------------------------------------------------------------------------
// TFFT

TFFT::TFFT() { LoadIPPLibrary(); }

TFFT::~TFFT() { TFFT::FreeBuffers(); }

void TFFT::FreeBuffers() {
  // A FFT set-up can only exist while the library that made it is bound;
  // after an unload its memory is gone with the library.
  if (Spec32_ && ippsFFTFree_R_32f) ippsFFTFree_R_32f(Spec32_);
  if (Spec64_ && ippsFFTFree_R_64f) ippsFFTFree_R_64f(Spec64_);
  Spec32_ = nullptr;
  Spec64_ = nullptr;
  Buffer_.reset();
  Scratch_.reset();
  ScratchBytes_ = 0;
}

bool TFFT::Init(int32_t Order, uint8_t Precision, int32_t Hint, int32_t Flag) {
  if (Precision != 1 && Precision != 2) return false;
  if (!IPPLibraryComplete()) return false;
  FreeBuffers();
  if (Order < 0 || Order > MaxFFTOrder) return false;
  IppStatus status;
  if (Precision == 1) {
    status = ippsFFTInitAlloc_R_32f(&Spec32_, Order, Flag, Hint);
    if (status != ippStsNoErr) Spec32_ = nullptr;
  } else {
    status = ippsFFTInitAlloc_R_64f(&Spec64_, Order, Flag, Hint);
    if (status != ippStsNoErr) Spec64_ = nullptr;
  }
  if (!HasSpec()) return false;
  Order_ = Order;
  Precision_ = Precision;
  return true;
}

void TFFT::AllocScratch() {
  Scratch_.reset();
  ScratchBytes_ = 0;
  if (!HasSpec()) return;
  assert(IPPLibraryComplete());
  int size = 0;
  const IppStatus status = Spec32_ ? ippsFFTGetBufSize_R_32f(Spec32_, &size)
                                   : ippsFFTGetBufSize_R_64f(Spec64_, &size);
  if (status != ippStsNoErr || size <= 0) return;
  Scratch_ = std::make_unique<Ipp8u[]>(static_cast<size_t>(size));
  ScratchBytes_ = static_cast<size_t>(size);
}

void* TFFT::UseBuffer() {
  if (!Buffer_) Buffer_ = std::make_unique<std::byte[]>(static_cast<size_t>(Size()) * ValueBytes());
  return Buffer_.get();
}

void TFFT::ResolveBuffers(const void*& Src, void*& Dst) {
  if (!Src) Src = UseBuffer();
  if (!Dst) Dst = UseBuffer();
}

int32_t TFFT::Forward(const void* Src, void* Dst) {
  if (!HasSpec()) return ippStsNullPtrErr;
  assert(IPPLibraryComplete());
  ResolveBuffers(Src, Dst);
  Ipp8u* work = Scratch_.get();
  if (Spec32_) {
    auto* dst = static_cast<Ipp32f*>(Dst);
    if (Src == Dst) return ippsFFTFwd_RToPack_32f_I(dst, Spec32_, work);
    return ippsFFTFwd_RToPack_32f(static_cast<const Ipp32f*>(Src), dst, Spec32_, work);
  }
  auto* dst = static_cast<Ipp64f*>(Dst);
  if (Src == Dst) return ippsFFTFwd_RToPack_64f_I(dst, Spec64_, work);
  return ippsFFTFwd_RToPack_64f(static_cast<const Ipp64f*>(Src), dst, Spec64_, work);
}

int32_t TFFT::Inverse(const void* Src, void* Dst) {
  if (!HasSpec()) return ippStsNullPtrErr;
  assert(IPPLibraryComplete());
  ResolveBuffers(Src, Dst);
  Ipp8u* work = Scratch_.get();
  if (Spec32_) {
    auto* dst = static_cast<Ipp32f*>(Dst);
    if (Src == Dst) return ippsFFTInv_PackToR_32f_I(dst, Spec32_, work);
    return ippsFFTInv_PackToR_32f(static_cast<const Ipp32f*>(Src), dst, Spec32_, work);
  }
  auto* dst = static_cast<Ipp64f*>(Dst);
  if (Src == Dst) return ippsFFTInv_PackToR_64f_I(dst, Spec64_, work);
  return ippsFFTInv_PackToR_64f(static_cast<const Ipp64f*>(Src), dst, Spec64_, work);
}

// ---------------------------------------------------------------------------
// TFFTBankFFT

void TFFTBankFFT::SetWindow(int32_t Length, int32_t Kind, double Param) {
  const int32_t length = std::max(Length, int32_t{0});
  // Cleared first, so a kind that writes nothing leaves a window of zeros.
  Window_.assign(static_cast<size_t>(length), 0.0f);
  WindowLength_ = length;
  // Without the library there is no window to sum, and no spectrum to scale.
  const double sum = IPPLibraryComplete() ? MakeWindow(Window_.data(), length, Kind, Param) : 0.0;
  WindowNorm_ = sum != 0.0 ? 1.0 / (sum * sum) : 0.0;
}

void TFFTBankFFT::FreeBuffers() {
  TFFT::FreeBuffers();
  Window_ = std::vector<float>();
  WindowLength_ = -1;
  WindowNorm_ = 0.0;
}

void TFFTBankFFT::AllocSpectrumBuffers() {
  const size_t n = static_cast<size_t>(Size());
  if (SpecBuf_.size() < n) SpecBuf_.resize(n);
  if (InBuf_.size() < n) InBuf_.resize(n);
}

bool TFFTBankFFT::PowerSpectrum(const float* Src, float* Dst) {
  if (!HasSpec() || Precision() != 1) return false;
  AllocSpectrumBuffers();
  const int32_t n = Size();
  const int32_t half = n / 2;
  // A window longer than the FFT is cut to it.
  const int32_t length = std::clamp(WindowLength_, int32_t{0}, n);
  float* in = InBuf_.data();
  float* spec = SpecBuf_.data();

  ippsMul_32f(Window_.data(), Src, in, length);
  ippsZero_32f(in + length, n - length);
  Forward(in, spec);
  // Bins 1 .. N/2 - 1 are the (re, im) pairs from spec[1]; DC and Nyquist are real.
  ippsPowerSpectr_32fc(reinterpret_cast<const Ipp32fc*>(spec + 1), Dst + 1, half - 1);
  Dst[0] = spec[0] * spec[0];
  Dst[half] = spec[n - 1] * spec[n - 1];
  ippsMulC_32f_I(static_cast<float>(length * WindowNorm_), Dst, half + 1);
  return true;
}

// ---------------------------------------------------------------------------
// TFFTBank

namespace {

int32_t FullBinCount(int32_t Order) { return (int32_t{1} << (Order - 1)) + 1; }

}  // namespace

void TFFTBank::Clear() {
  Members_.clear();
  MergeBuf_ = std::vector<float>();
  AccBuf_ = std::vector<float>();
  Current_ = -1;
  MaxOrder_ = 0;
}

bool TFFTBank::Setup(int32_t MaxOrder, int32_t MinOrder, uint8_t Precision, int32_t Hint,
                     int32_t Flag) {
  Clear();
  if (MaxOrder < 1) return true;
  if (MaxOrder > MaxFFTOrder) return false;
  // Order 0 has no bins beside DC; the smallest member has order 1 at least.
  const int32_t count = std::max(MaxOrder - std::max(MinOrder, int32_t{1}) + 1, int32_t{1});
  MaxOrder_ = MaxOrder;
  MergeBuf_.assign(size_t{1} << MaxOrder, 0.0f);
  AccBuf_.assign(size_t{1} << MaxOrder, 0.0f);
  for (int32_t i = 0; i < count; ++i) {
    auto member = std::make_unique<TFFTBankFFT>();
    member->Init(MaxOrder - i, Precision, Hint, Flag);  // a failure shows in GetSpectrum
    member->AllocScratch();
    if (member->HasSpec()) member->AllocSpectrumBuffers();
    member->BinCount_ = FullBinCount(MaxOrder - i);
    Members_.push_back(std::move(member));
  }
  Current_ = count - 1;
  return true;
}

void TFFTBank::SetWindow(int32_t Length, int32_t Kind, double Param) {
  if (Members_.empty() || Members_[0]->WindowLength_ == Length) return;
  for (size_t i = 0; i < Members_.size(); ++i) {
    const int32_t length = Length < 0 ? 0 : Length >> i;
    Members_[i]->SetWindow(length, Kind, Param);
  }
}

void TFFTBank::SelectFFT(int32_t Length) {
  const int32_t count = Count();
  Current_ = count - 1;
  for (int32_t i = 0; i < count; ++i) {
    if (Length >= Members_[static_cast<size_t>(i)]->WindowLength_) {
      Current_ = i;
      return;
    }
  }
}

void TFFTBank::ResetBins() {
  for (size_t i = 0; i < Members_.size(); ++i)
    Members_[i]->BinCount_ = FullBinCount(MaxOrder_ - static_cast<int32_t>(i));
}

void TFFTBank::LimitBins(int32_t MaxBins, float Ratio) {
  // Unsigned, as the halving is: a count of 0 halves to 2^31, which no
  // member reaches.
  uint32_t maxBins = static_cast<uint32_t>(MaxBins);
  for (size_t i = 0; i < Members_.size(); ++i) {
    TFFTBankFFT& m = *Members_[i];
    const int32_t full = FullBinCount(MaxOrder_ - static_cast<int32_t>(i));
    if (m.BinCount_ == full && Ratio > 3.5f)
      m.BinCount_ = static_cast<int32_t>(std::min(maxBins, static_cast<uint32_t>(full)));
    maxBins = ((maxBins - 1u) >> 1) + 1u;
    Ratio *= 0.5f;
  }
}

bool TFFTBank::GetSpectrum(const float* Src, float* Dst) {
  if (Members_.empty()) return true;
  const size_t outCount = static_cast<size_t>(FullBinCount(MaxOrder_));
  const int32_t longest = Members_[0]->WindowLength_;
  if (longest <= 0 || IsBlockSilent(Src, longest, 1e-6f)) {
    std::fill_n(Dst, outCount, 0.0f);
    return true;
  }
  for (int32_t i = Current_; i >= 0; --i) {
    if (!Members_[static_cast<size_t>(i)]->HasSpec() ||
        Members_[static_cast<size_t>(i)]->Precision() != 1) {
      std::fill_n(Dst, outCount, 0.0f);
      return false;
    }
  }

  // Every window is centred on the middle of the longest one.
  const int32_t centre = longest >> 1;
  float* acc = AccBuf_.data();
  for (int32_t i = Current_; i >= 0; --i) {
    TFFTBankFFT& m = *Members_[static_cast<size_t>(i)];
    const int32_t n = m.Size();
    const int32_t full = n / 2 + 1;
    float* target = i == 0 ? Dst : MergeBuf_.data();
    m.PowerSpectrum(Src + (centre - (m.WindowLength_ >> 1)), target);

    if (i < Current_) {
      // The finer member keeps the smaller of its own power and twice the
      // coarser estimate in its first BinCount bins and takes the coarser
      // estimate above them.
      const int32_t bins = m.BinCount_;
      ippsMulC_32f_I(2.0f, acc, bins);
      MinBlock(acc, target, bins);
      ippsCopy_32f(acc + bins, target + bins, full - bins);
    }
    if (i > 0) {
      // Spread each bin onto the two bins of the grid twice as fine.
      acc[0] = target[0];
      ippsRealToCplx_32f(target + 1, target + 1, reinterpret_cast<Ipp32fc*>(acc + 1), n / 2);
    }
  }
  return false;
}
