#include "core/ValueTexts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "core/LogConstants.h"

namespace {

// Every case runs under a German locale, whose C library writes "0,50": the
// texts must still carry ".".
class ValueTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLogConstants();
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    char check[16];
    std::snprintf(check, sizeof check, "%.2f", 0.5);
    ASSERT_STREQ(check, "0,50");
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(ValueTextsTest, PanAndSeparation) {
  struct Case {
    double v;
    const char* pan;
    const char* sep;
  } const cases[] = {
      {0.0, "Centered", "Original"},
      {0.004, "Centered", "Original"},
      {-0.004, "Centered", "Original"},
      {0.005, "Centered", "Original"},  // 0.5 rounds to the even 0
      {0.015, "2% right", "2% merged"},
      {0.025, "2% right", "2% merged"},
      {-0.25, "25% left", "25% separated"},
      {0.3, "30% right", "30% merged"},
      {-1.0, "100% left", "100% separated"},
      {1.0, "100% right", "100% merged"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PanToText(c.v), c.pan) << c.v;
    EXPECT_EQ(SepToText(c.v), c.sep) << c.v;
  }
}

TEST_F(ValueTextsTest, Percent) {
  EXPECT_EQ(PercentToText(0.125), "12%");
  EXPECT_EQ(PercentToText(0.375), "38%");
  EXPECT_EQ(PercentToText(0.0), "0%");
  EXPECT_EQ(PercentToText(-0.5), "-50%");
  EXPECT_EQ(PercentToText(12.0), "1200%");
}

TEST_F(ValueTextsTest, GainAndLevel) {
  EXPECT_EQ(GainToText(0.5), "-6.02dB  0.50");
  EXPECT_EQ(GainToText(1.0), "0.00dB  1.00");
  EXPECT_EQ(GainToText(-2.0), "6.02dB  -2.00");
  EXPECT_EQ(GainToText(0.0), "-INFdB  0.00");
  EXPECT_EQ(GainToText(-0.0), "-INFdB  0.00");
  EXPECT_EQ(GainToText(1e-60), "-INFdB  0.00");  // 0 as a Single
  EXPECT_EQ(GainToText(1e-30), "-600.00dB  0.00");
  EXPECT_EQ(DBToText(-6.0), "-6.00dB  0.50");
  EXPECT_EQ(DBToText(0.0), "0.00dB  1.00");
  EXPECT_EQ(DBToText(20.0), "20.00dB  10.00");
}

TEST_F(ValueTextsTest, Pitch) {
  struct Case {
    int32_t unit, digits;
    float value;
    const char* text;
  } const cases[] = {
      {PitchUnitSemitone, 2, 0.0f, "+0.00 semitone"},
      {PitchUnitSemitone, 2, 12.0f, "+12.00 semitones"},
      {PitchUnitSemitone, 2, 1.0f, "+1.00 semitone"},
      {PitchUnitSemitone, 1, -1.5f, "-1.5 semitones"},
      {PitchUnitCent, 0, -3.0f, "-3 cents"},
      {PitchUnitCent, 0, 1.0f, "+1 cent"},
      {PitchUnitOctave, 1, 2.0f, "+2.0 octaves"},
      {PitchUnitOctave, 1, -1.0f, "-1.0 octave"},
      {PitchUnitHz, 0, 100.0f, "+100 Hz"},
      {PitchUnitHz, 1, 440.0f, "+440.0 Hz"},
      {PitchUnitSemitone, 0, 2.5f, "+2 semitones"},  // ties to even
      {7, 2, 5.0f, "+5.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PitchToText(c.unit, c.digits, c.value), c.text)
        << c.unit << " " << c.digits << " " << c.value;
}

}  // namespace
