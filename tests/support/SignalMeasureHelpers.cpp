#include "SignalMeasureHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::vector<double> BlackmanHarris(std::vector<double> x) {
  const size_t n = x.size();
  for (size_t i = 0; i < n; ++i) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
    x[i] *= 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
  }
  return x;
}

double Magnitude(const std::vector<double>& x, double f, double rate) {
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * f / rate);
  double s1 = 0.0, s2 = 0.0;
  for (const double v : x) {
    const double s = v + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return std::sqrt(std::max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0));
}

double PeakBetween(const std::vector<double>& x, double rate, double low, double high) {
  const std::vector<double> w = BlackmanHarris(x);
  double best = low, bestLevel = -1.0;
  for (double f = low; f <= high; f += 0.05) {
    const double level = Magnitude(w, f, rate);
    if (level > bestLevel) {
      bestLevel = level;
      best = f;
    }
  }
  return best;
}

double RT60(const std::vector<std::vector<double>>& channels, double rate) {
  if (channels.empty()) return 0.0;
  const size_t frames = channels[0].size();
  std::vector<double> edc(frames);
  double sum = 0.0;
  for (size_t i = frames; i-- > 0;) {
    for (const std::vector<double>& c : channels) sum += c[i] * c[i];
    edc[i] = sum;
  }
  if (frames == 0 || edc[0] <= 0.0) return 0.0;
  const double total = edc[0];
  double n = 0, st = 0, sd = 0, stt = 0, std_ = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double db = 10.0 * std::log10(edc[i] / total);
    if (db > -5.0) continue;
    if (db < -35.0) break;
    const double t = double(i) / rate;
    n += 1;
    st += t;
    sd += db;
    stt += t * t;
    std_ += t * db;
  }
  if (n < 2) return 0.0;
  const double slope = (n * std_ - st * sd) / (n * stt - st * st);  // dB per second
  return -60.0 / slope;
}
