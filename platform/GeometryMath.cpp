#include "GeometryMath.h"

#include <cmath>
#include <limits>

double Log10(double x) { return std::log10(x); }
float Log10(float x) { return std::log10(x); }

double Power(double base, double exponent) { return std::pow(base, exponent); }
float Power(float base, float exponent) { return std::pow(base, exponent); }

void SinCos(double angle, double& s, double& c) {
  s = std::sin(angle);
  c = std::cos(angle);
}
void SinCos(float angle, float& s, float& c) {
  s = std::sin(angle);
  c = std::cos(angle);
}

double ArcSin(double x) {
  if (!(x >= -1.0 && x <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  return std::asin(x);
}
float ArcSin(float x) {
  if (!(x >= -1.0f && x <= 1.0f)) return std::numeric_limits<float>::quiet_NaN();
  return std::asin(x);
}

double Tan(double x) { return std::tan(x); }
float Tan(float x) { return std::tan(x); }
double Sinh(double x) { return std::sinh(x); }
float Sinh(float x) { return std::sinh(x); }
