/*
 * Runs StripHostTextCodes over a table that pairs each text with what should remain of it.
 */
#include "HostTexts.h"

#include <gtest/gtest.h>

TEST(HostTexts, StripsLeadingCodes) {
  // A leading caret takes the next character with it, so ^Text leaves ext; a lone caret stays.
  const struct {
    const char* Text;
    const char* Shown;
  } cases[] = {
      {"^a^bText", "Text"},      {"^_skip^Text", "Text"}, {"^Text", "ext"},
      {"x^aText", "x^aText"},    {"^", "^"},              {"^^ab", "ab"},
      {"^.kLoading", "Loading"}, {"^.u", ""},             {"^.a^bDone", "Done"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripHostTextCodes(c.Text), c.Shown) << c.Text;
}
