#include "SysTools.h"

#include <cmath>
#include <xmmintrin.h>

#include "Rounding.h"

int32_t DefaultMXCSR = 0x9F80;

void InitSysTools(const TCpuFeatures& cpu) {
  if (!cpu.SSE)
    DefaultMXCSR = -1;
  else
    DefaultMXCSR = cpu.DAZ ? 0x9FC0 : 0x9F80;
  ApplyDefaultMXCSR();
}

void ApplyDefaultMXCSR() {
  if (DefaultMXCSR != -1) _mm_setcsr(static_cast<uint32_t>(DefaultMXCSR));
}

uint16_t GetX87ControlWord() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

void SetX87ControlWord(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

void ResetX87() {
  __asm__ volatile("fnclex");
  SetX87ControlWord(X87NearestCW);
}

void SetX87RoundNearest() { SetX87ControlWord(X87NearestCW); }
void SetX87RoundDown() { SetX87ControlWord(X87DownCW); }

int32_t TruncSingle(float x) { return Trunc(x); }

int32_t FastTrunc(double x) {
  const int32_t r = Trunc(x);
  SetX87RoundNearest();
  return r;
}

// The truncating conversion answers the indefinite value for NaN and for
// anything out of range; every in-range float converts back exactly, so the
// one-step correction below never leaves the range.
int32_t FastFloor(float x) {
  int32_t r = Trunc(x);
  if (r != IntegerIndefinite && static_cast<float>(r) > x) r -= 1;
  SetX87RoundNearest();
  return r;
}

int32_t FastCeil(float x) {
  int32_t r = Trunc(x);
  if (r != IntegerIndefinite && static_cast<float>(r) < x) r += 1;
  SetX87RoundNearest();
  return r;
}

double FastFrac(float x) {
  const double d = x;
  const double r = d - std::trunc(d);
  SetX87RoundNearest();
  return r;
}

int64_t FastRound64(double x) { return _mm_cvtsd_si64(_mm_set_sd(x)); }

TFPGuard::TFPGuard(bool resetX87, bool applyMXCSR)
    : savedMXCSR_(_mm_getcsr()), savedX87_(GetX87ControlWord()) {
  if (resetX87) ResetX87();
  if (applyMXCSR) ApplyDefaultMXCSR();
}

TFPGuard::~TFPGuard() {
  _mm_setcsr(savedMXCSR_);
  __asm__ volatile("fnclex");
  SetX87ControlWord(savedX87_);
}
