#pragma once
// The texts the editor shows for pan, stereo separation, gain, percentages and
// pitch amounts. Numbers always use the decimal point "." whatever the locale,
// and every rounding is to nearest with ties to even.
#include <cstdint>
#include <string>

// "Centered" when Round(V * 100) is 0, else "25% left" / "25% right".
std::string PanToText(double V);
// "Original" when Round(V * 100) is 0, else "30% merged" / "30% separated".
std::string SepToText(double V);
// The level of G in dB and G itself, both with two decimals: 0.5 gives
// "-6.02dB  0.50"; a G that is 0 as a Single gives "-INFdB  0.00".
std::string GainToText(double G);
// The same text for a level in dB: -6 gives "-6.00dB  0.50".
std::string DBToText(double DB);
// Round(V * 100) followed by "%".
std::string PercentToText(double V);

// Unit kinds of PitchToText.
enum : int32_t {
  PitchUnitOctave = -1,
  PitchUnitSemitone = 0,
  PitchUnitCent = 1,
  PitchUnitHz = 2,
};

// Value with Digits decimals and the unit name: "+12.00 semitones",
// "+1.00 semitone", "-3 cents", "+440.0 Hz". A value of 0 or more gets a "+";
// octaves, semitones and cents take a plural "s" above a magnitude of 1. An
// unknown UnitKind writes the number alone.
std::string PitchToText(int32_t UnitKind, int32_t Digits, float Value);
