#include "core/ClipboardTools.h"

#include <gtest/gtest.h>

#include <string>

#include "headless/HeadlessClipboard.h"

namespace {

class ClipboardTools : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetClipboard(&clip_); }
  void TearDown() override { SetClipboard(previous_); }
  void PutText(const std::string& s) { clip_.SetFormat(CF_TEXT, {s.begin(), s.end()}); }
  std::string Text() {
    std::vector<uint8_t> b;
    clip_.Get(CF_TEXT, b);
    return {b.begin(), b.end()};
  }
  THeadlessClipboard clip_;
  IClipboard* previous_ = nullptr;
};

TEST_F(ClipboardTools, PasteNumberTable) {
  struct Case {
    std::string text;
    bool ok;
    double value;  // the value after the paste (start 7)
  } const cases[] = {
      {"abc", false, NotANumberMarker},
      {"abc%", false, NotANumberMarker},
      {"3/0", true, 3.0},
      {"1/3", true, 1.0 / 3.0},
      {"x/3", false, NotANumberMarker},
      {"6/x", true, 6.0},
      {"50%", true, 0.5},
      {"440", true, 440.0},
      {"1,5", false, NotANumberMarker},
      {std::string("12\0" "99", 5), true, 12.0},  // cut at the first zero byte
      {"1" + std::string(62, '0'), true, 1e62},
      {"1" + std::string(63, '0'), false, 7.0},  // 64 characters: not taken
  };
  for (const auto& c : cases) {
    PutText(c.text);
    double value = 7.0;
    EXPECT_EQ(PasteNumberFromClipboard(value), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
  clip_.RemoveAll();
  double value = 7.0;
  EXPECT_FALSE(PasteNumberFromClipboard(value));
  EXPECT_EQ(value, 7.0);
}

TEST_F(ClipboardTools, PasteUnitNumberClamps) {
  double value = 0.5;
  PutText("150%");
  EXPECT_TRUE(PasteUnitNumberFromClipboard(value));
  EXPECT_EQ(value, 1.0);
  PutText("-20%");
  EXPECT_TRUE(PasteUnitNumberFromClipboard(value));
  EXPECT_EQ(value, 0.0);
}

TEST_F(ClipboardTools, CopyNumberPutsGeneralText) {
  CopyNumberToClipboard(1.0 / 3.0);
  EXPECT_EQ(Text(), "0.333333333333333");
  CopyNumberToClipboard(1e20);
  EXPECT_EQ(Text(), "1E20");
  clip_.SetRefuse(true);
  CopyNumberToClipboard(5.0);  // swallowed
  EXPECT_EQ(Text(), "1E20");
}

TEST_F(ClipboardTools, StreamRoundTrip) {
  TMemoryStream in;
  in.WriteBuffer("abcdef", 6);
  EXPECT_TRUE(StreamToClipboard(CF_WAVE, in));

  TMemoryStream out;
  out.WriteBuffer("xy", 2);
  ClipboardToStream(CF_TEXT, out);  // absent: untouched
  EXPECT_EQ(out.Size(), 2);
  EXPECT_EQ(out.Position(), 2);
  ClipboardToStream(CF_WAVE, out);
  EXPECT_EQ(out.Position(), 0);
  ASSERT_EQ(out.Size(), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.Memory()), 8), "xyabcdef");

  clip_.SetSizeLimit(5);
  EXPECT_FALSE(StreamToClipboard(CF_TEXT, in));
  EXPECT_TRUE(clip_.Has(CF_WAVE));
}

}  // namespace
