// The Kaiser window, applied in place.
#include <cmath>

#include "common.h"

using dsp_ipp::Check;

namespace {

// I0(x) = sum over k of ((x/2)^k / k!)^2, summed until the terms no longer
// change the sum.
double BesselI0(double x) {
  const double half = 0.5 * x;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 1000; ++k) {
    const double f = half / k;
    term *= f * f;
    const double next = sum + term;
    if (next == sum) break;
    sum = next;
  }
  return sum;
}

}  // namespace

IppStatus ippsWinKaiser_32f_I(Ipp32f* pSrcDst, int len, Ipp32f alpha) {
  if (IppStatus s = Check(len, pSrcDst)) return s;
  const double a = alpha;
  const double centre = 0.5 * (len - 1);
  const double norm = BesselI0(a * centre);
  for (int n = 0; n < len; ++n) {
    const double d = n - centre;
    const double w = BesselI0(a * std::sqrt(centre * centre - d * d)) / norm;
    pSrcDst[n] = static_cast<float>(static_cast<double>(pSrcDst[n]) * w);
  }
  return ippStsNoErr;
}
