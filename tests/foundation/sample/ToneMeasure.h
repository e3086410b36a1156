#pragma once
// Levels of a steady tone and of everything else in a block of a signal:
// a Kaiser window of beta 20 (side lobes far below any figure measured) over
// a power-of-two block, the tone's level taken at its exact frequency and the
// others from the spectrum outside the tone's main lobe. Levels are relative
// to a given amplitude, in dB. Shared by the resampler's tests and benchmark.
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

struct TToneLevels {
  double GainDB = 0;        // the tone at its frequency
  double WorstOtherDB = 0;  // the strongest bin outside the tone's main lobe
  double StrongestDB = 0;   // the strongest bin anywhere
};

inline void ToneFFT(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / double(len);
    for (size_t i = 0; i < n; i += len)
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, angle * double(k));
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
  }
}

inline double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// x: n values at a stride (n a power of two); Cycles: the tone's frequency in
// cycles per value; Amplitude: the level taken as 0 dB.
inline TToneLevels MeasureTone(const float* x, size_t n, size_t stride, double Cycles, double Amplitude) {
  std::vector<double> w(n);
  double wsum = 0;
  const double beta = 20, i0 = BesselI0(beta);
  for (size_t i = 0; i < n; ++i) {
    const double r = 2.0 * double(i) / double(n - 1) - 1.0;
    w[i] = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / i0;
    wsum += w[i];
  }
  std::complex<double> at = 0;
  std::vector<std::complex<double>> spectrum(n);
  for (size_t i = 0; i < n; ++i) {
    const double v = x[i * stride] * w[i];
    spectrum[i] = v;
    at += v * std::polar(1.0, -2 * M_PI * Cycles * double(i));
  }
  ToneFFT(spectrum);
  auto db = [&](double magnitude) { return 20 * std::log10(std::max(2 * magnitude / wsum / Amplitude, 1e-30)); };
  TToneLevels out;
  out.GainDB = db(std::abs(at));
  out.WorstOtherDB = out.StrongestDB = -600;
  const double toneBin = Cycles * double(n);
  for (size_t k = 0; k <= n / 2; ++k) {
    const double level = db(std::abs(spectrum[k]));
    out.StrongestDB = std::max(out.StrongestDB, level);
    if (std::fabs(double(k) - toneBin) > 12) out.WorstOtherDB = std::max(out.WorstOtherDB, level);
  }
  return out;
}
