#include "ValueTexts.h"

#include <cmath>

#include "LogConstants.h"
#include "NumberText.h"
#include "Rounding.h"

namespace {

// Shared by the pan and separation texts. The magnitude is taken in 64 bits
// so that the integer indefinite value of a NaN stays printable.
std::string SideText(double V, const char* Neutral, const char* Positive, const char* Negative) {
  const int32_t r = Round(V * 100.0);
  if (r == 0) return Neutral;
  const int64_t magnitude = r < 0 ? -static_cast<int64_t>(r) : r;
  return std::to_string(magnitude) + "% " + (r > 0 ? Positive : Negative);
}

// A level and its gain, both with two decimals, joined by "dB" and two blanks.
std::string LevelAndGainText(double DB, double G) {
  return FloatToStrFixed(DB, 2) + "dB  " + FloatToStrFixed(G, 2);
}

const char* PitchUnitName(int32_t UnitKind) {
  switch (UnitKind) {
    case PitchUnitOctave: return " octave";
    case PitchUnitSemitone: return " semitone";
    case PitchUnitCent: return " cent";
    case PitchUnitHz: return " Hz";
    default: return "";
  }
}

}  // namespace

std::string PanToText(double V) { return SideText(V, "Centered", "right", "left"); }

std::string SepToText(double V) { return SideText(V, "Original", "merged", "separated"); }

std::string GainToText(double G) {
  // Minus infinity when G vanishes as a Single (the first test keeps the
  // narrowing conversion inside the Single range).
  const double magnitude = std::fabs(G);
  const bool silent = magnitude < 1.0 && static_cast<float>(magnitude) == 0.0f;
  const double db = silent ? -INFINITY : 20.0 * std::log10(magnitude);
  return LevelAndGainText(db, G);
}

std::string DBToText(double DB) { return LevelAndGainText(DB, std::exp(DB * DBToNeper)); }

std::string PercentToText(double V) { return std::to_string(Round(V * 100.0)) + "%"; }

std::string PitchToText(int32_t UnitKind, int32_t Digits, float Value) {
  std::string text = FloatToStrFixed(Value, Digits);
  if (Value >= 0.0f) text.insert(0, "+");
  text += PitchUnitName(UnitKind);
  const bool countable = UnitKind >= PitchUnitOctave && UnitKind <= PitchUnitCent;
  if (countable && std::fabs(Value) > 1.0f) text += 's';
  return text;
}
