// DX7 conversion values. The tables are the measured behaviour of the
// instrument: its level curve, the time a segment takes at each rate to rise
// or fall over the whole range, and its fine-frequency steps in fixed mode.
#include "DX7Convert.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Rounding.h"

namespace {

constexpr int32_t TableLast = 99;

int32_t Limit99(int32_t V) { return std::clamp(V, 0, TableLast); }

// Synth operator with feedback, by algorithm 1..32.
constexpr std::array<int32_t, 32> FeedbackOperators = {
    5, 1, 5, 5, 5, 5, 5, 3, 1, 2, 5, 1, 5, 5, 1, 5, 1, 2, 5, 2, 2, 5, 5, 5, 5, 5, 2, 4, 5, 4, 5, 5};

constexpr std::array<int32_t, 4> FixedTable = {100, 1000, 10000, 100000};

// 10^(i / 100) to three decimals, with the instrument's own steps at 2, 24,
// 44, 54 and 94 (entry 24 breaks the rising order, as the instrument does).
constexpr std::array<double, 100> FineFactors = {
    1.000, 1.023, 1.046, 1.072, 1.096, 1.122, 1.148, 1.175, 1.202, 1.230,
    1.259, 1.288, 1.318, 1.349, 1.380, 1.413, 1.445, 1.479, 1.514, 1.549,
    1.585, 1.622, 1.660, 1.698, 1.338, 1.778, 1.820, 1.862, 1.905, 1.950,
    1.995, 2.042, 2.089, 2.138, 2.188, 2.239, 2.291, 2.344, 2.399, 2.455,
    2.512, 2.570, 2.630, 2.692, 2.716, 2.818, 2.884, 2.951, 3.020, 3.090,
    3.162, 3.236, 3.311, 3.388, 3.567, 3.548, 3.631, 3.715, 3.802, 3.890,
    3.981, 4.074, 4.169, 4.266, 4.365, 4.467, 4.571, 4.677, 4.786, 4.898,
    5.012, 5.129, 5.248, 5.370, 5.495, 5.623, 5.754, 5.888, 6.026, 6.166,
    6.310, 6.457, 6.607, 6.761, 6.918, 7.079, 7.244, 7.413, 7.586, 7.762,
    7.943, 8.128, 8.318, 8.511, 8.718, 8.913, 9.120, 9.333, 9.550, 9.772};

// LT: the amplitude of a DX7 level; levels below 32 are silent.
constexpr std::array<float, 100> LevelTable = {
    0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f,
    0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f,
    0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f,
    0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f, 0.00001f,
    0.00501f, 0.01001f, 0.015f, 0.02f, 0.028f, 0.036f, 0.044f, 0.052f, 0.06f, 0.068f,
    0.076f, 0.084f, 0.092f, 0.1f, 0.108f, 0.116f, 0.124f, 0.132f, 0.14f, 0.15f,
    0.16f, 0.17f, 0.18f, 0.19f, 0.2f, 0.21f, 0.22f, 0.23f, 0.24f, 0.251f,
    0.262f, 0.273f, 0.284f, 0.295f, 0.306f, 0.317f, 0.328f, 0.339f, 0.35f, 0.365f,
    0.38f, 0.395f, 0.41f, 0.425f, 0.44f, 0.455f, 0.47f, 0.485f, 0.5f, 0.52f,
    0.54f, 0.56f, 0.58f, 0.6f, 0.62f, 0.64f, 0.66f, 0.68f, 0.7f, 0.732f,
    0.764f, 0.796f, 0.828f, 0.86f, 0.895f, 0.93f, 0.965f, 1.0f};

// RT: seconds of a full rise at each rate.
constexpr std::array<float, 100> RiseTimes = {
    38.0f, 34.96f, 31.92f, 28.88f, 25.84f, 22.8f, 20.64f, 18.48f, 16.32f, 14.16f,
    12.0f, 11.1f, 10.2f, 9.3f, 8.4f, 7.5f, 6.96f, 6.42f, 5.88f, 5.34f,
    4.8f, 4.38f, 3.96f, 3.54f, 3.12f, 2.7f, 2.52f, 2.34f, 2.16f, 1.98f,
    1.8f, 1.7f, 1.6f, 1.5f, 1.4f, 1.3f, 1.22962f, 1.15925f, 1.08887f, 1.0185f,
    0.94813f, 0.87775f, 0.80737f, 0.737f, 0.69633f, 0.65567f, 0.615f, 0.57833f, 0.54167f, 0.505f,
    0.473f, 0.441f, 0.409f, 0.37967f, 0.35033f, 0.321f, 0.28083f, 0.24067f, 0.2005f, 0.16033f,
    0.12017f, 0.08f, 0.07583f, 0.07167f, 0.0675f, 0.06333f, 0.05917f, 0.055f, 0.0435f, 0.032f,
    0.02933f, 0.02667f, 0.024f, 0.022f, 0.02f, 0.018f, 0.01667f, 0.01533f, 0.014f, 0.013f,
    0.012f, 0.011f, 0.01f, 0.009f, 0.008f, 0.008f, 0.008f, 0.008f, 0.00767f, 0.00733f,
    0.007f, 0.00633f, 0.00567f, 0.005f, 0.00433f, 0.00367f, 0.003f, 0.003f, 0.003f, 0.003f};

// FT: seconds of a full fall at each rate.
constexpr std::array<float, 100> FallTimes = {
    318.0f, 283.75f, 249.5f, 215.25f, 181.0f, 167.8f, 154.6f, 141.4f, 128.2f, 115.0f,
    104.6f, 94.2f, 83.8f, 73.4f, 63.0f, 58.34f, 53.68f, 49.02f, 44.36f, 39.7f,
    35.76f, 31.82f, 27.88f, 23.94f, 20.0f, 18.24f, 16.48f, 14.72f, 12.96f, 11.2f,
    10.36f, 9.52f, 8.68f, 7.84f, 7.0f, 6.8325f, 6.665f, 6.4975f, 6.33f, 6.1625f,
    5.995f, 5.8275f, 5.66f, 5.1f, 4.54f, 3.98f, 3.64833f, 3.31667f, 2.985f, 2.65333f,
    2.32167f, 1.99f, 1.77333f, 1.55667f, 1.34f, 1.22333f, 1.10667f, 0.99f, 0.89667f, 0.80333f,
    0.71f, 0.65f, 0.59f, 0.53f, 0.47f, 0.41f, 0.32333f, 0.23667f, 0.15f, 0.127f,
    0.104f, 0.081f, 0.07667f, 0.07233f, 0.068f, 0.061f, 0.054f, 0.047f, 0.04367f, 0.04033f,
    0.037f, 0.033f, 0.029f, 0.025f, 0.02333f, 0.02167f, 0.02f, 0.01767f, 0.01533f, 0.013f,
    0.01133f, 0.00967f, 0.008f, 0.008f, 0.008f, 0.008f, 0.008f, 0.008f, 0.008f, 0.008f};

// The amount on the matrix level curve (256 steps, 11^x - 1 over 10) that
// gives Gain.
int32_t MatrixAmount(double Gain) { return Round(256.0 * std::log(10.0 * Gain + 1.0) / std::log(11.0)); }

// A keyboard scaling curve's direction: curves 0 and 1 fall away from the
// break point, 2 and 3 rise; 1 and 2 are the exponential ones.
double CurveSign(int32_t Curve) { return Curve <= 1 ? -1.0 : 1.0; }
bool CurveIsExponential(int32_t Curve) { return Curve == 1 || Curve == 2; }

}  // namespace

int32_t DX7FeedbackOperator(int32_t Alg) { return FeedbackOperators[std::clamp(Alg, 0, 31)]; }

int32_t DX7FixedBase(int32_t Coarse) { return FixedTable[Coarse & 3]; }
double DX7FineFactor(int32_t Fine) { return FineFactors[Limit99(Fine)]; }

float DX7LevelTable(int32_t Level) { return LevelTable[Limit99(Level)]; }
float DX7RiseTime(int32_t Rate) { return RiseTimes[Limit99(Rate)]; }
float DX7FallTime(int32_t Rate) { return FallTimes[Limit99(Rate)]; }

double CarrierLevel(int32_t V) { return std::exp(0.082 * (V + 99) - 16.236); }
double ModLevel(int32_t V) { return std::exp(0.082 * (V + 99) - 13.705); }

int32_t OutAmount(int32_t V) { return MatrixAmount(CarrierLevel(V)); }
int32_t ModAmount(int32_t V) { return MatrixAmount(ModLevel(V) / 32.0); }

double EnvLevel(int32_t V, bool Carrier) {
  return Carrier ? CarrierLevel(V) : ModLevel(V) / (4.0 * std::numbers::pi);
}

bool SetCell(int32_t (&Page)[MatrixSize][MatrixSize], int32_t Row, int32_t Column, int32_t Amount) {
  if (Row < 0 || Row >= MatrixSize || Column < 0 || Column >= MatrixSize) return false;
  int32_t& cell = Page[Row][Column];
  if (cell == 0) return false;
  cell = std::clamp(Amount, 0, 256);
  return true;
}

TDX7Frequency DX7Frequency(const TDX7Operator& Op) {
  double ratio = 0.0;
  double fixed = 0.0;
  if (Op.Mode == 0) {
    ratio = (Op.Coarse == 0 ? 5000.0 : Op.Coarse * 10000.0) * (Op.Fine / 100.0 + 1.0);
  } else {
    fixed = DX7FixedBase(Op.Coarse) * DX7FineFactor(Op.Fine);
  }
  // Each detune step away from 7 is 1/14 of a cent.
  const double detune = std::exp((Op.Detune - 7) / 14.0 * std::numbers::ln2 / 1200.0);
  return {Round(ratio * detune), Round(fixed * detune)};
}

TDX7Envelope DX7Envelope(const TDX7Operator& Op, bool Carrier) {
  TDX7Envelope e;
  // Point 0 starts at L4, where the previous note left the envelope.
  const std::array<int32_t, 5> p = {Op.Levels[3], Op.Levels[0], Op.Levels[1], Op.Levels[2], Op.Levels[3]};
  const double g = Op.OutputLevel / 99.0;
  for (int32_t j = 0; j < 5; ++j) e.Levels[j] = static_cast<float>(EnvLevel(p[j], Carrier));
  for (int32_t j = 1; j <= 4; ++j) {
    const int32_t a = Round(p[j - 1] * g);
    const int32_t b = Round(p[j] * g);
    const double span = std::fabs(double(DX7LevelTable(b)) - double(DX7LevelTable(a)));
    const int32_t rate = Op.Rates[j - 1];
    double t = span * (b > a ? DX7RiseTime(rate) : DX7FallTime(rate));
    if (j == 4) t = std::clamp(t, DX7MinRelease, DX7MaxRelease);
    e.Seconds[j - 1] = t;
    const float tension = j == 2 ? 0.125f : 0.25f;
    e.Tensions[j - 1] = a < b ? -tension : tension;
  }
  return e;
}

TDX7KeyScaling DX7KeyScaling(const TDX7Operator& Op, bool Carrier) {
  TDX7KeyScaling k;
  // The break point 0..99 names keys A-1..C8, key numbers 21..120 of the map.
  k.BreakTime = std::min(Op.BreakPoint + 21, 120) / 120.0;
  double left = EnvLevel(Op.LeftDepth, Carrier) * CurveSign(Op.LeftCurve) + 1.0;
  double right = EnvLevel(Op.RightDepth, Carrier) * CurveSign(Op.RightCurve) + 1.0;
  double middle = 1.0;
  if (CurveIsExponential(Op.LeftCurve)) k.Tension1 = 0.25f;
  if (CurveIsExponential(Op.RightCurve)) k.Tension2 = -0.25f;
  // A rising side would lift the map above 1: lower the whole map instead.
  const double m = std::max(left, right);
  if (m > 1.0) {
    left -= m - 1.0;
    middle -= m - 1.0;
    right -= m - 1.0;
  }
  // A falling side of full depth against a rising one would go below 0, a
  // negative gain where the instrument is silent.
  k.Levels = {static_cast<float>(std::clamp(left, 0.0, 1.0)), static_cast<float>(std::clamp(middle, 0.0, 1.0)),
              static_cast<float>(std::clamp(right, 0.0, 1.0))};
  return k;
}

int32_t DX7MasterLevel(int32_t Carriers) {
  if (Carriers <= 0) return 0;
  return Round(128.0 * std::log(10.0 / Carriers + 1.0) / std::log(11.0));
}

int32_t DX7Algorithm(const TDX7Voice& Voice) { return std::min<int32_t>(Voice.Algorithm, 31); }
