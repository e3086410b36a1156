#pragma once
// The 6-point, 5th-order Hermite interpolator in its z-form, shared by the
// wave reader and the resampler: coefficient groups of the odd and even sums
// of the sample pairs around the centre, from the fifth-order term down to
// the constant one. It passes through x0 at fraction 0 and x1 at fraction 1
// and reproduces polynomials up to degree 4.

constexpr float Hermite6[18] = {
    -1.0f / 24,  5.0f / 24,   -5.0f / 12,   // a5: O2, O1, O0
    1.0f / 48,   -1.0f / 16,  1.0f / 24,    // a4: E2, E1, E0
    5.0f / 48,   -11.0f / 16, 37.0f / 24,   // a3: O2, O1, O0
    -5.0f / 96,  13.0f / 32,  -17.0f / 48,  // a2: E2, E1, E0
    -3.0f / 128, 61.0f / 384, -87.0f / 64,  // a1: O2, O1, O0
    3.0f / 256,  -25.0f / 256, 75.0f / 128, // a0: E2, E1, E0
};

// x holds the frames i - 2 .. i + 3 at a stride of Ch values; z = frac - 0.5.
template <typename T, int Ch>
inline float SixPointAt(const T* x, float z) {
  const float xm2 = x[0], xm1 = x[Ch], x0 = x[2 * Ch], x1 = x[3 * Ch], x2 = x[4 * Ch],
              x3 = x[5 * Ch];
  const float E0 = x0 + x1, O0 = x0 - x1;
  const float E1 = xm1 + x2, O1 = xm1 - x2;
  const float E2 = xm2 + x3, O2 = xm2 - x3;
  const float* h = Hermite6;
  const float a5 = h[0] * O2 + h[1] * O1 + h[2] * O0;
  const float a4 = h[3] * E2 + h[4] * E1 + h[5] * E0;
  const float a3 = h[6] * O2 + h[7] * O1 + h[8] * O0;
  const float a2 = h[9] * E2 + h[10] * E1 + h[11] * E0;
  const float a1 = h[12] * O2 + h[13] * O1 + h[14] * O0;
  const float a0 = h[15] * E2 + h[16] * E1 + h[17] * E0;
  return ((((a5 * z + a4) * z + a3) * z + a2) * z + a1) * z + a0;
}
