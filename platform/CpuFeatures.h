#pragma once
// The processor feature record, filled once at start-up. Every routine that
// picks a kernel takes a record as an argument, so tests can inject one.
#include <cstdint>
#include <string>

struct TCpuFeatures {
  std::string Vendor;          // "GenuineIntel", "AuthenticAMD", ...
  bool SSE = false;
  bool SSE2 = false;
  bool SSE3 = false;
  bool AVX = false;            // only with the operating system's XSAVE support
  bool Has3DNow = false;       // extended CPUID, never set on current processors
  bool DAZ = false;            // denormals-are-zero may be set in MXCSR
  uint32_t MXCSRMask = 0;      // from FXSAVE; 0xFFBF when the processor reports 0
};

// Reads the running processor.
TCpuFeatures DetectCpuFeatures();

// The record of this process: filled by the first call (or by the start-up
// routine), the same object afterwards.
const TCpuFeatures& CpuFeatures();
