#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// The texts the number formatting writes for values that have no digits.
const char* NonFiniteText(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  return nullptr;
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

std::string_view SkipLeadingBlanks(std::string_view S) {
  while (!S.empty() && S.front() == ' ') S.remove_prefix(1);
  return S;
}

std::string_view TrimBlanks(std::string_view S) {
  S = SkipLeadingBlanks(S);
  while (!S.empty() && S.back() == ' ') S.remove_suffix(1);
  return S;
}

// Length of the run of decimal digits at the start of S.
size_t DigitRun(std::string_view S) {
  size_t n = 0;
  while (n < S.size() && IsDigit(S[n])) ++n;
  return n;
}

// True when S (without blanks) is digits with at most one point, at least
// one digit, and an optional exponent; the sign is already gone.
bool IsPlainDecimal(std::string_view S) {
  const size_t whole = DigitRun(S);
  S.remove_prefix(whole);
  size_t fraction = 0;
  if (!S.empty() && S.front() == '.') {
    S.remove_prefix(1);
    fraction = DigitRun(S);
    S.remove_prefix(fraction);
  }
  if (whole + fraction == 0) return false;
  if (S.empty()) return true;
  if (S.front() != 'e' && S.front() != 'E') return false;
  S.remove_prefix(1);
  if (!S.empty() && (S.front() == '+' || S.front() == '-')) S.remove_prefix(1);
  const size_t exponent = DigitRun(S);
  return exponent > 0 && exponent == S.size();
}

}  // namespace

std::string FloatToStrFixed(double Value, int32_t Decimals) {
  if (const char* text = NonFiniteText(Value)) return text;
  const int32_t decimals = Decimals > 0 ? Decimals : 0;
  // Room for the 309 integer digits of the largest double, sign and point.
  std::string out(330 + static_cast<size_t>(decimals), '\0');
  const auto result = std::to_chars(out.data(), out.data() + out.size(), Value,
                                    std::chars_format::fixed, decimals);
  out.resize(static_cast<size_t>(result.ptr - out.data()));
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string FloatToStrGeneral(double Value) {
  constexpr int kPrecision = 15;
  if (const char* text = NonFiniteText(Value)) return text;
  if (Value == 0.0) return "0";

  // "d.dddddddddddddde+XX": the value rounded to 15 significant digits.
  char buf[40];
  const auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(Value),
                                    std::chars_format::scientific, kPrecision - 1);
  const std::string_view text(buf, static_cast<size_t>(result.ptr - buf));
  const size_t e = text.find('e');
  std::string digits = std::string(1, text[0]) + std::string(text.substr(2, e - 2));
  digits.erase(digits.find_last_not_of('0') + 1);  // the first digit is never 0
  // The exponent is written "+XX" or "-XX"; the parser takes no "+".
  std::string_view exponentText = text.substr(e + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  std::string out = Value < 0 ? "-" : "";
  if (exponent >= kPrecision || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent >= 0) {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole)
      out += digits + std::string(whole - digits.size(), '0');
    else
      out += digits.substr(0, whole) + "." + digits.substr(whole);
  } else {
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  return out;
}

bool TryStrToInt(std::string_view S, int32_t& Value) {
  S = SkipLeadingBlanks(S);
  bool negative = false;
  if (!S.empty() && (S.front() == '+' || S.front() == '-')) {
    negative = S.front() == '-';
    S.remove_prefix(1);
  }
  if (S.empty() || DigitRun(S) != S.size()) return false;
  uint64_t magnitude = 0;
  const auto result = std::from_chars(S.data(), S.data() + S.size(), magnitude);
  if (result.ec != std::errc()) return false;
  if (magnitude > (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) return false;
  Value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                   : static_cast<int32_t>(magnitude);
  return true;
}

int32_t StrToIntDef(std::string_view S, int32_t Default) {
  int32_t v;
  return TryStrToInt(S, v) ? v : Default;
}

bool TryStrToFloat(std::string_view S, double& Value) {
  S = TrimBlanks(S);
  // The parser takes a leading "-" but no "+".
  std::string_view unsigned_part = S;
  if (!S.empty() && (S.front() == '+' || S.front() == '-')) unsigned_part.remove_prefix(1);
  if (!IsPlainDecimal(unsigned_part)) return false;
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  double v;
  const auto result = std::from_chars(S.data(), S.data() + S.size(), v, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != S.data() + S.size()) return false;
  Value = v;
  return true;
}

double StrToFloatDef(std::string_view S, double Default) {
  double v;
  return TryStrToFloat(S, v) ? v : Default;
}
