#pragma once
// Numbers as text: always the decimal point ".", never a thousands separator,
// whatever locale the process runs under. Every number the system writes into
// a text, a file or the clipboard, and every one it parses, goes through here.
#include <cstdint>
#include <string>
#include <string_view>

// Fixed notation with Decimals digits after the point (none for Decimals <= 0),
// rounded to nearest with ties to even on the exact binary value: 1234.5 with
// 2 gives "1234.50". A value that rounds to zero has no minus sign. NaN and
// the infinities give "NAN", "INF" and "-INF".
std::string FloatToStrFixed(double Value, int32_t Decimals);

// The general format: the shortest text of Value rounded to 15 significant
// digits, without trailing zeros ("0.1", "44100", "2.5"); scientific with a
// bare exponent ("1.5E-7", "1E20") when Value is below 0.00001 in magnitude or
// has more than 15 digits before the point.
std::string FloatToStrGeneral(double Value);

// Leading blanks, an optional sign and decimal digits within 32 bits; nothing
// else (no trailing blanks, no hex).
bool TryStrToInt(std::string_view S, int32_t& Value);
int32_t StrToIntDef(std::string_view S, int32_t Default);

// Blanks around an optional sign, decimal digits with at most one ".", and an
// optional exponent ("E" or "e", optional sign, digits). A value outside the
// range of a Double, "INF", "NAN" and a "," are not numbers. Value is left
// unchanged when the answer is false.
bool TryStrToFloat(std::string_view S, double& Value);
double StrToFloatDef(std::string_view S, double Default);
