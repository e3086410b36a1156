#include "CpuFeatures.h"

#include <cpuid.h>
#include <cstring>

namespace {

uint64_t ReadXCR0() {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (uint64_t(hi) << 32) | lo;
}

uint32_t ReadMXCSRMask() {
  alignas(16) unsigned char area[512];
  std::memset(area, 0, sizeof area);
  __asm__ volatile("fxsave %0" : "=m"(area));
  uint32_t mask;
  std::memcpy(&mask, area + 28, sizeof mask);
  return mask == 0 ? 0xFFBFu : mask;
}

}  // namespace

TCpuFeatures DetectCpuFeatures() {
  TCpuFeatures f;
  unsigned a, b, c, d;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return f;
  char vendor[13];
  std::memcpy(vendor + 0, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  vendor[12] = 0;
  f.Vendor = vendor;
  const unsigned maxLeaf = a;
  if (maxLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    f.SSE = (d >> 25) & 1;
    f.SSE2 = (d >> 26) & 1;
    f.SSE3 = c & 1;
    const bool osxsave = (c >> 27) & 1;
    const bool avx = (c >> 28) & 1;
    f.AVX = avx && osxsave && (ReadXCR0() & 6) == 6;
    const bool fxsr = (d >> 24) & 1;
    if (f.SSE && fxsr) {
      f.MXCSRMask = ReadMXCSRMask();
      f.DAZ = (f.MXCSRMask >> 6) & 1;
    }
  }
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000001u &&
      __get_cpuid(0x80000001u, &a, &b, &c, &d)) {
    f.Has3DNow = (d >> 31) & 1;
  }
  return f;
}

const TCpuFeatures& CpuFeatures() {
  static const TCpuFeatures record = DetectCpuFeatures();
  return record;
}
