// DX7 conversion values, from the measured behaviour of the instrument: its
// fine-frequency steps in fixed mode, the speed of its envelope segments,
// its detune steps and its keyboard level scaling curves.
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

// One DX7 level or output-level step as a factor of amplitude: e^0.082.
constexpr double LevelSlope = 0.082;

// A DX7 detune step is 1.2 cents.
constexpr double DetuneCents = 1.2;

// A segment at rate R runs at u(q) = (4 + q mod 4) 2^(q div 4) x 2.69
// internal units a second, q = min(63, 41 R div 64), and one DX7 level is
// 32 internal units.
constexpr double UnitsPerLevel = 32.0;
constexpr double UnitsPerSecond = 2.69;

// Keyboard level scaling: a linear curve moves the level by 0.24 dB per
// octave and unit of depth, an exponential one by a step count that doubles
// with every octave, 9 steps at depth 50 three octaves from the break
// point. One output-level step is 0.75 dB on the instrument.
constexpr double LinearStepsPerOctave = 0.24 / 0.75;
constexpr double ExponentialSteps = 9.0 / (50.0 * 7.0);

// A curve point's tension t bends its segment with (1000001^|t| - 1).
const double TensionBase = std::log(1000001.0);

// The amount on the matrix level curve (256 steps, 11^x - 1 over 10) that
// gives Gain.
int32_t MatrixAmount(double Gain) { return Round(256.0 * std::log(10.0 * Gain + 1.0) / std::log(11.0)); }

// A keyboard scaling curve's direction: curves 0 and 1 fall away from the
// break point, 2 and 3 rise; 1 and 2 are the exponential ones.
double CurveSign(int32_t Curve) { return Curve <= 1 ? -1.0 : 1.0; }
bool CurveIsExponential(int32_t Curve) { return Curve == 1 || Curve == 2; }

// The amplitude factor of one side of the scaling, Keys away from the break
// point; a raising side is held at 1.
double ScalingFactor(int32_t Curve, int32_t Depth, double Keys) {
  return std::min(std::exp(LevelSlope * CurveSign(Curve) * DX7ScalingSteps(Curve, Depth, Keys)), 1.0);
}

// The tension of a map segment between level 1 at the break point and End
// at the map's end that passes Middle, the curve's factor halfway between.
// Halfway, a segment of tension t has covered y = r / (1 + r) of its span,
// r = 1000001^(t / 2), so t = 2 ln(y / (1 - y)) / ln(1000001); for a straight
// decibel line (End and Middle = End^(1/2)) this is the exact exponential.
// A segment that rises from End to the break point (Rising) has covered
// 1 - y there and takes the opposite sign.
float SideTension(double End, double Middle, bool Rising) {
  if (End >= 1.0 || Middle >= 1.0) return 0.0f;
  const double y = std::clamp((1.0 - Middle) / (1.0 - End), 1e-6, 1.0 - 1e-6);
  const double t = std::clamp(2.0 * std::log(y / (1.0 - y)) / TensionBase, -1.0, 1.0);
  return static_cast<float>(Rising ? -t : t);
}

}  // namespace

int32_t DX7FeedbackOperator(int32_t Alg) { return FeedbackOperators[std::clamp(Alg, 0, 31)]; }

int32_t DX7FixedBase(int32_t Coarse) { return FixedTable[Coarse & 3]; }
double DX7FineFactor(int32_t Fine) { return FineFactors[Limit99(Fine)]; }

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
  const double detune = std::exp2((Op.Detune - 7) * DetuneCents / 1200.0);
  return {Round(ratio * detune), Round(fixed * detune)};
}

double DX7SegmentSeconds(int32_t From, int32_t To, int32_t Rate) {
  const int32_t q = std::min(63, 41 * Limit99(Rate) / 64);
  const double speed = (4 + q % 4) * std::ldexp(UnitsPerSecond, q / 4);
  return UnitsPerLevel * std::abs(Limit99(From) - Limit99(To)) / speed;
}

// A segment falling from amplitude A to B is exponential when the curve's
// bend 1000001^t - 1 equals A / B - 1: t = ln(A / B) / ln(1000001).
float DX7FallTension(double Span) {
  return static_cast<float>(std::min(LevelSlope * std::max(Span, 0.0) / TensionBase, 1.0));
}

TDX7Envelope DX7Envelope(const TDX7Operator& Op, bool Carrier) {
  TDX7Envelope e;
  // Point 0 starts at L4, where the previous note left the envelope.
  const std::array<int32_t, 5> p = {Op.Levels[3], Op.Levels[0], Op.Levels[1], Op.Levels[2], Op.Levels[3]};
  for (int32_t j = 0; j < 5; ++j) e.Levels[j] = static_cast<float>(EnvLevel(p[j], Carrier));
  for (int32_t j = 1; j <= 4; ++j) {
    int32_t from = p[j - 1];
    if (j == 4) {
      // The release runs from whatever level the key-off finds, at its own
      // speed: its time is that of the widest span it can have.
      const auto [low, high] = std::minmax({p[1], p[2], p[3]});
      from = high > p[4] ? high : low;
    }
    double t = DX7SegmentSeconds(from, p[j], Op.Rates[j - 1]);
    if (j == 4) t = std::clamp(t, DX7MinRelease, DX7MaxRelease);
    e.Seconds[j - 1] = t;
    if (from < p[j]) {
      e.Tensions[j - 1] = j == 2 ? -0.125f : -0.25f;
    } else {
      e.Tensions[j - 1] = DX7FallTension(from - p[j]);
    }
  }
  return e;
}

double DX7ScalingSteps(int32_t Curve, int32_t Depth, double Keys) {
  const double octaves = std::max(Keys, 0.0) / 12.0;
  const double depth = Limit99(Depth);
  if (CurveIsExponential(Curve)) return depth * ExponentialSteps * (std::exp2(octaves) - 1.0);
  return depth * LinearStepsPerOctave * octaves;
}

TDX7KeyScaling DX7KeyScaling(const TDX7Operator& Op) {
  TDX7KeyScaling k;
  // The break point 0..99 names keys A-1..C8, key numbers 21..120 of the map.
  const int32_t breakKey = std::min(Op.BreakPoint + 21, 120);
  k.BreakTime = breakKey / 120.0;
  const double left = breakKey, right = 120 - breakKey;
  const double leftEnd = ScalingFactor(Op.LeftCurve, Op.LeftDepth, left);
  const double rightEnd = ScalingFactor(Op.RightCurve, Op.RightDepth, right);
  k.Levels = {static_cast<float>(leftEnd), 1.0f, static_cast<float>(rightEnd)};
  k.Tension1 = SideTension(leftEnd, ScalingFactor(Op.LeftCurve, Op.LeftDepth, left / 2), true);
  k.Tension2 = SideTension(rightEnd, ScalingFactor(Op.RightCurve, Op.RightDepth, right / 2), false);
  return k;
}

int32_t DX7MasterLevel(int32_t Carriers) {
  if (Carriers <= 0) return 0;
  return Round(128.0 * std::log(10.0 / Carriers + 1.0) / std::log(11.0));
}

int32_t DX7Algorithm(const TDX7Voice& Voice) { return std::min<int32_t>(Voice.Algorithm, 31); }
