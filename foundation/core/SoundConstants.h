#pragma once
// Constants shared by the block kernels and every DSP unit that flushes,
// converts or steps through samples.

constexpr float TinyThreshold = 1.0f / 16777216.0f;  // 2^-24: values below are flushed to zero
constexpr float OneOver32768 = 1.0f / 32768.0f;      // 16-bit sample to float
constexpr float Frac32Scale = 1.0f / 4294967296.0f;  // 2^-32: fraction of a 32.32 position
