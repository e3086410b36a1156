#pragma once
// The small routines every part of the system calls: integer and float
// helpers, packed-colour arithmetic for the painting code, rectangles, block
// copies, a reusable scratch buffer, a few texts, the byte clamp table, shared
// constants and the per-thread progress hook.
//
// Everything here is a pure function of its arguments and the constant tables,
// except the progress hook (one per thread) and the tables InitAllTools fills.
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>
#include <string_view>

#include "Geometry.h"

// ---------------------------------------------------------------------------
// Shared numeric constants

inline constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
inline constexpr float HalfPi = 0.5f * std::numbers::pi_v<float>;
inline constexpr double QuarterPi = 0.25 * std::numbers::pi;
inline constexpr float Half = 0.5f;
inline constexpr float Quarter = 0.25f;
inline constexpr float OneTenth = 0.1f;
inline constexpr float OneHundredth = 0.01f;
inline constexpr float OneThousandth = 0.001f;
inline constexpr float OneOver128 = 1.0f / 128.0f;
inline constexpr float OneOver256 = 1.0f / 256.0f;
inline constexpr float OneOver12800 = 1.0f / 12800.0f;
inline constexpr float One = 1.0f;
inline constexpr float Four = 4.0f;
inline constexpr float OneOver255 = 1.0f / 255.0f;
alignas(16) inline constexpr float RampOffsets4[4] = {0.0f, 0.25f, 0.5f, 0.75f};
// Clears the sign bits of four packed Singles.
alignas(16) inline constexpr uint32_t AbsMask4[4] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF,
                                                     0x7FFFFFFF};
// The sign bits of two packed Singles.
alignas(8) inline constexpr uint32_t SignMask2[2] = {0x80000000, 0x80000000};
// ln(0.001): the decay factors that fall to a thousandth over a given count.
inline constexpr double LnOneThousandth = -6.907755278982137;

// Set by InitAllTools.
extern double InvSqrt2;  // 1 / sqrt(2)
extern double InvSqrt3;  // 1 / sqrt(3)

// Computes InvSqrt2 and InvSqrt3 and fills ClampTable. Called once by the
// start-up routine (never from a static constructor); calling it again
// recomputes the same values.
void InitAllTools();

// ---------------------------------------------------------------------------
// Integer routines

inline constexpr int32_t Min(int32_t A, int32_t B) { return A <= B ? A : B; }
inline constexpr int32_t Max(int32_t A, int32_t B) { return A >= B ? A : B; }
// Hi wins when Lo > Hi.
inline constexpr int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return Min(Max(V, Lo), Hi); }
inline constexpr bool InRange(int32_t V, int32_t Lo, int32_t Hi) { return Lo <= V && V <= Hi; }
inline constexpr bool InRangeEither(int32_t V, int32_t A, int32_t B) {
  return Min(A, B) <= V && V <= Max(A, B);
}
inline constexpr int32_t Sign(int32_t V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }
// Zero counts as positive.
inline constexpr int32_t SignNZ(int32_t V) { return V < 0 ? -1 : 1; }

// A * B / C with a 64-bit product, truncated toward zero. A zero C or a
// quotient outside 32 bits answers -2^31, the integer indefinite value.
int32_t MulDiv64(int32_t A, int32_t B, int32_t C);
// (A * B + C div 2) div C with a 64-bit intermediate: for C > 0 this rounds
// half up for non-negative products. Same failure answer as MulDiv64.
int32_t MulDivRound(int32_t A, int32_t B, int32_t C);
// Unsigned A div B, the remainder through Remainder. B must not be 0.
uint32_t DivModU(uint32_t A, uint32_t B, uint32_t& Remainder);
// Arithmetic shift right by N mod 32.
inline constexpr int32_t SarInt(int32_t V, int32_t N) { return V >> (N & 31); }

// ---------------------------------------------------------------------------
// Floating-point routines

inline constexpr float MinSingle(float A, float B) { return A < B ? A : B; }
// Smallest (largest) of three; on equal values the later argument wins.
float Min3Single(float A, float B, float C);
float Max3Single(float A, float B, float C);
// 0 for +0 and -0, else -1 or 1 by the sign bit.
int32_t SignSingle(float X);
// 0 when the upper 32 bits of X are zero apart from the sign bit (the zeros
// and the very smallest denormals), else -1 or 1 by the sign bit.
int32_t SignDouble(double X);
// -1 when the sign bit is set (also for -0.0), else 1.
int32_t SignNZDouble(double X);
void SinCosSingle(float& S, float& C, float A);

// ---------------------------------------------------------------------------
// Colours: byte 0 red, byte 1 green, byte 2 blue, byte 3 a fourth byte that
// each routine clears, keeps or takes from a named argument. No channel ever
// carries into the next.

using TColor = uint32_t;

struct TColorShade {
  TColor Color = 0;
  TColor Dark = 0;
  TColor Light = 0;
  float Lum = 0.0f;  // the shift amount that produced Dark and Light
};

TColor AddColors(TColor A, TColor B);              // saturating sum; byte 3 cleared
TColor MulColors(TColor A, TColor B);              // min(a * b shr 7, 255), 128 = 1.0; byte 3 cleared
// Adds Amount, taken as a signed 16-bit value, to r, g and b with saturation
// to 0..255; byte 3 kept.
TColor ShiftColor(TColor C, int32_t Amount);
TColor ScaleColorRGB(TColor C, uint16_t Factor);   // a * Factor shr 8, max 255; byte 3 cleared
TColor ScaleColorRGBA(TColor C, uint16_t Factor);  // the same on all four bytes
// The four bytes times Factor shr 8 as four unsaturated 16-bit words, byte 0's
// word lowest.
int64_t ScaleColor16(TColor C, uint16_t Factor);
// Per channel b + floor((a - b) * T / 256) saturated to 0..255: T = 0 gives B,
// T = 256 gives A's channels; byte 3 from B. T must stay below 2048.
TColor BlendColors(TColor A, TColor B, int32_t T);
TColor SwapRB(TColor C);  // exchanges bytes 0 and 2; byte 3 cleared

// Hue, lightness and saturation, all 0..1 (hue 1 = the full colour circle).
void HLSToRGBf(float& R, float& G, float& B, float H, float L, float S);
void RGBfToHLS(float& H, float& L, float& S, float R, float G, float B);
TColor HLSToColor(float H, float L, float S);  // byte 3 cleared
void ColorToHLS(TColor C, float& H, float& L, float& S);
// C's lightness with Tint's hue and min(Tint's saturation, MaxSat).
TColor ColorizeColor(TColor C, TColor Tint, float MaxSat);

// Dark and Light are C shifted down and up by its luminance times Amount / 256;
// answers that shift unrounded. Byte 3 of C is kept in both.
float ColorShades(TColor C, TColor& Dark, TColor& Light, int32_t Amount);
void ColorShades2(TColor C, TColor& Dark, TColor& Light, int32_t DarkAmount, int32_t LightAmount);
void InitShade(TColorShade& Shade, TColor C, int32_t Amount);
TColor ShadeColor(const TColorShade& Shade, float Factor);

// ---------------------------------------------------------------------------
// Rectangles

void OffsetRectBy(TRect& R, int32_t DX, int32_t DY);
// Left -= DX, Top -= DY, Right += DX, Bottom += DY.
void InflateRectBy(TRect& R, int32_t DX, int32_t DY);
inline constexpr bool RectIsEmpty(const TRect& R) { return R.Left >= R.Right || R.Top >= R.Bottom; }
// 0 inside or on an edge; beside the rectangle the distance to the nearest
// edge; diagonally outside the distance to the nearest corner.
float PointRectDistance(int32_t X, int32_t Y, const TRect& R);
// The area to repaint when rectangle A becomes B: the strip between the two
// positions of the one edge that moved (True), else the union of both (False).
bool GetRectChangeArea(TRect& Dest, const TRect& A, const TRect& B);

// ---------------------------------------------------------------------------
// Memory

// Copies Count bytes forward in 16-byte blocks, then the rest byte by byte.
// No overlap handling.
void MoveBlocks16(const void* Src, void* Dst, int32_t Count);
void ZeroBlocks16(void* Dst, int32_t Count);

// A scratch block that only ever grows. A zeroed record is an empty buffer.
struct TGrowBuffer {
  void* Ptr = nullptr;
  size_t Size = 0;  // bytes allocated
};

// When Needed > Buf.Size: replaces the block by one of Needed + 512 bytes. The
// old contents are not kept and the new block is not cleared. Answers Buf.Ptr.
// Throws std::bad_alloc when the block cannot be had (also when Needed + 512
// does not fit a size_t); the buffer is then as it was.
void* GrowBuffer(TGrowBuffer& Buf, size_t Needed);
void FreeGrowBuffer(TGrowBuffer& Buf);

// ---------------------------------------------------------------------------
// Texts

// Decimal text of Value with PadChar in front (before any sign) up to Width
// characters; longer texts are never cut.
std::string IntToStrPad(int32_t Value, int32_t Width, char PadChar);
// First index of an element equal to S (case-sensitive), -1 when none.
int32_t IndexOfString(const std::string& S, std::span<const std::string> List);
// S cut before its first " #" ("Loop #2" gives "Loop").
std::string StripHashSuffix(const std::string& S);
// The file name without folder and without extension.
std::string ExtractFileBaseName(const std::string& FileName);
// The extension of the file name, its dot included, a to z made upper case;
// empty when the name has none.
std::string ExtractFileExtUpper(const std::string& FileName);
// The file name without folder, A to Z made lower case.
std::string ExtractFileNameLower(const std::string& FileName);
// "S:mmm" below a minute, else "M:SS:mmm"; nothing is rounded up (59.9999
// gives "59:999"). A negative time is the text of its magnitude after a "-".
std::string SecondsToText(double Seconds);

// ---------------------------------------------------------------------------
// Tables

// ClampTable[i] = i clamped to 0..255 for i from ClampTableLow to
// ClampTableHigh: the pointer addresses the entry for 0, so a pixel sum can be
// used as the index directly, and ClampTable + k is a table for sums offset by
// k. Filled by InitAllTools.
inline constexpr int32_t ClampTableLow = -256;
inline constexpr int32_t ClampTableHigh = 512;
extern const uint8_t* const ClampTable;
void BuildClampTable();

inline constexpr const char* NoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                              "F#", "G",  "G#", "A",  "A#", "B"};

// ---------------------------------------------------------------------------
// Progress hook. Each thread has its own handler and text, both empty at
// first; a report goes to the handler of the thread that makes it.

// A method: the object and the code called with it. Counts as assigned when
// its code is set.
struct TProgressCallback {
  void* Obj = nullptr;
  void (*Code)(void* Obj, void* Sender, int32_t Position, int32_t Total) = nullptr;
  bool Assigned() const { return Code != nullptr; }
};

extern thread_local TProgressCallback ProgressHandler;
// The status text that goes with the next report.
extern thread_local std::string ProgressText;

// Calls this thread's handler when one is assigned; Total 0 means "only show
// the text".
void CallProgress(void* Sender, int32_t Position, int32_t Total);
// With a handler: stores Text in ProgressText, then calls the handler.
// Without one nothing happens at all, the text is not stored (and a thread
// without a handler pays only the test: no string is built).
void SetProgressText(void* Sender, std::string_view Text, int32_t Position, int32_t Total);
