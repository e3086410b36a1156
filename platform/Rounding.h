#pragma once
// The one rounding routine of the system: to nearest, ties to even, under the
// default rounding mode. NaN and values outside the integer range give the
// integer indefinite value (-2^31, or -2^63 for the 64-bit form), as the x87
// did, without undefined behaviour: the SSE conversion instructions answer
// exactly that.
#include <cstdint>
#include <emmintrin.h>

inline int32_t Round(double x) { return _mm_cvtsd_si32(_mm_set_sd(x)); }
inline int32_t Round(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }
inline int64_t Round64(double x) { return _mm_cvtsd_si64(_mm_set_sd(x)); }

// Truncation toward zero with the same answer for NaN and out-of-range values.
inline int32_t Trunc(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }
inline int32_t Trunc(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }
inline int64_t Trunc64(double x) { return _mm_cvttsd_si64(_mm_set_sd(x)); }

constexpr int32_t IntegerIndefinite = INT32_MIN;
constexpr int64_t IntegerIndefinite64 = INT64_MIN;
