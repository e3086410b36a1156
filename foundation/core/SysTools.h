#pragma once
// The floating-point state every DSP routine of the system relies on: all
// exceptions masked, round to nearest, SSE denormals flushed to zero. MXCSR and
// the x87 control word belong to the thread that sets them, so every entry
// point that starts DSP work on a thread of its own re-applies the state.
#include <cstdint>

#include "CpuFeatures.h"

constexpr uint16_t X87NearestCW = 0x033F;
constexpr uint16_t X87DownCW = 0x073F;
constexpr uint16_t X87UpCW = 0x0B3F;
constexpr uint16_t X87TruncCW = 0x0F3F;

// 0x9F80 (flush to zero, all masks, nearest), 0x9FC0 with denormals-are-zero,
// -1 when the processor has no SSE and the register is never written.
extern int32_t DefaultMXCSR;

// Start-up: chooses DefaultMXCSR from the record and applies it on the
// calling thread. Tests pass injected records.
void InitSysTools(const TCpuFeatures& cpu);

void ApplyDefaultMXCSR();
void ResetX87();            // clears pending x87 exceptions, loads X87NearestCW
void SetX87RoundNearest();  // loads X87NearestCW
void SetX87RoundDown();     // loads X87DownCW and leaves it in force

uint16_t GetX87ControlWord();
void SetX87ControlWord(uint16_t cw);

// Conversions. NaN and values outside the 32-bit range answer -2^31 (-2^63 for
// FastRound64). FastTrunc, FastFloor, FastCeil and FastFrac leave the x87 word
// at X87NearestCW, whatever was in force before.
int32_t TruncSingle(float x);
int32_t FastTrunc(double x);
int32_t FastFloor(float x);
int32_t FastCeil(float x);
double FastFrac(float x);  // x minus its integer part, exact; keeps the sign of x
int64_t FastRound64(double x);  // under the rounding mode in force

// Saves the caller's MXCSR and x87 control word, establishes the state the
// entry point needs and gives the caller its state back on exit, also when an
// exception leaves the scope. Every host-facing entry point runs inside one.
class TFPGuard {
 public:
  TFPGuard(bool resetX87, bool applyMXCSR);
  ~TFPGuard();
  TFPGuard(const TFPGuard&) = delete;
  TFPGuard& operator=(const TFPGuard&) = delete;

 private:
  uint32_t savedMXCSR_;
  uint16_t savedX87_;
};
