#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumberText, FloatToStrFixed) {
  struct Case {
    double value;
    int32_t decimals;
    const char* want;
  } const cases[] = {
      {1234.5, 2, "1234.50"},   {0.5, 2, "0.50"},      {-6.0206, 2, "-6.02"},
      {0.125, 2, "0.12"},       {0.375, 2, "0.38"},    {2.5, 0, "2"},
      {3.5, 0, "4"},            {440.0, 1, "440.0"},   {1e6, 0, "1000000"},
      {-0.001, 2, "0.00"},      {-0.0, 1, "0.0"},      {12.0, -3, "12"},
      {-kInf, 2, "-INF"},       {kInf, 2, "INF"},      {kNaN, 2, "NAN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrFixed(c.value, c.decimals), c.want) << c.value << " / " << c.decimals;
}

TEST(NumberText, FloatToStrGeneral) {
  struct Case {
    double value;
    const char* want;
  } const cases[] = {
      {0.0, "0"},           {44100.0, "44100"},     {0.1, "0.1"},
      {-2.5, "-2.5"},       {1.0 / 3.0, "0.333333333333333"},
      {120.0, "120"},       {0.00001, "0.00001"},   {1.5e-7, "1.5E-7"},
      {1e20, "1E20"},       {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},  {-kInf, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrGeneral(c.value), c.want) << c.value;
}

TEST(NumberText, StrToInt) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } const cases[] = {
      {"12", true, 12},          {" -12", true, -12},        {"+7", true, 7},
      {"2147483647", true, INT32_MAX},                        {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},  {"99999999999", false, 0},   {"12x", false, 0},
      {"", false, 0},            {"-", false, 0},             {"12 ", false, 0},
      {"--5", false, 0},         {"$1F", false, 0},           {"1.0", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99) << '"' << c.text << '"';
  }
}

TEST(NumberText, StrToFloat) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } const cases[] = {
      {"0.25", true, 0.25},   {" -1.5 ", true, -1.5},  {"+440", true, 440.0},
      {".5", true, 0.5},      {"3.", true, 3.0},       {"1e3", true, 1000.0},
      {"2.5E-1", true, 0.25}, {"0,25", false, 0},      {"1,000", false, 0},
      {"", false, 0},         {".", false, 0},         {"1e", false, 0},
      {"INF", false, 0},      {"nan", false, 0},       {"0x10", false, 0},
      {"1.2.3", false, 0},    {"1e999", false, 0},     {"5%", false, 0},
  };
  for (const auto& c : cases) {
    double v = -99.0;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.ok ? c.value : -99.0) << '"' << c.text << '"';
    EXPECT_EQ(StrToFloatDef(c.text, 7.0), c.ok ? c.value : 7.0) << '"' << c.text << '"';
  }
}

// A German locale writes "1234,50" through the C library; these routines
// never ask it.
TEST(NumberText, IgnoresTheCLocale) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  char check[32];
  std::snprintf(check, sizeof check, "%.2f", 1234.5);
  const std::string cLibrary = check;
  const std::string fixed = FloatToStrFixed(1234.5, 2);
  const std::string general = FloatToStrGeneral(0.25);
  double parsed = 0;
  const bool ok = TryStrToFloat("0.25", parsed);
  const bool comma = TryStrToFloat("0,25", parsed);
  std::setlocale(LC_ALL, "C");

  EXPECT_EQ(cLibrary, "1234,50");  // the locale really is in force
  EXPECT_EQ(fixed, "1234.50");
  EXPECT_EQ(general, "0.25");
  EXPECT_TRUE(ok);
  EXPECT_FALSE(comma);
  EXPECT_EQ(parsed, 0.25);
}

}  // namespace
