// Library control: the flush-to-zero and denormals-are-zero modes of the
// calling thread's SSE control register.
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "common.h"

namespace {

constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kUnderflowMask = 0x0800;
constexpr unsigned kDenormalsAreZero = 0x0040;

// The processor reports in the FXSAVE image which MXCSR bits it accepts;
// setting an unsupported bit would fault. A zero mask means the default
// mask, which lacks denormals-are-zero.
bool DenormalsAreZeroSupported() {
  alignas(16) unsigned char area[512];
  std::memset(area, 0, sizeof area);
  asm volatile("fxsave %0" : "=m"(area));
  uint32_t mask;
  std::memcpy(&mask, area + 28, sizeof mask);
  if (mask == 0) mask = 0xFFBF;
  return (mask & kDenormalsAreZero) != 0;
}

}  // namespace

IppStatus ippSetFlushToZero(int value, unsigned int* pUMask) {
  unsigned csr = _mm_getcsr();
  if (value != 0) {
    if (pUMask != nullptr) *pUMask = (csr & kUnderflowMask) ? 1u : 0u;
    csr |= kFlushToZero | kUnderflowMask;
  } else {
    csr &= ~kFlushToZero;
    if (pUMask != nullptr) {
      csr &= ~kUnderflowMask;
      if (*pUMask != 0) csr |= kUnderflowMask;
    }
  }
  _mm_setcsr(csr);
  return ippStsNoErr;
}

IppStatus ippSetDenormAreZeros(int value) {
  static const bool supported = DenormalsAreZeroSupported();
  if (!supported) return ippStsNoErr;
  unsigned csr = _mm_getcsr();
  csr = value != 0 ? (csr | kDenormalsAreZero) : (csr & ~kDenormalsAreZero);
  _mm_setcsr(csr);
  return ippStsNoErr;
}
