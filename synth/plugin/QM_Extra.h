#pragma once
// Small integer helpers of the plugin bridge and the engine.
#include <cstdint>
#include <string>

// The last Digits characters of the decimal text of Value + 1000000000: for
// Value from 0 to 999999999 this is Value with leading zeros to Digits digits
// (ZeroPadInt (4, 2) is "04"). The sum is formed in 64 bits.
std::string ZeroPadInt(int32_t Value, int32_t Digits);

// A * B div C with a 64-bit product, truncated toward zero. A zero C, or a
// quotient outside 32 bits, answers -2^31 (the integer indefinite value).
int32_t MulDivInt(int32_t A, int32_t B, int32_t C);

inline constexpr int32_t MinInt(int32_t A, int32_t B) { return A < B ? A : B; }
