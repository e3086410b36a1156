#include "core/SpanReader.h"

#include <gtest/gtest.h>

namespace {

TEST(SpanReader, FieldsOnlyInsideTheSpan) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  const TSpanReader r(bytes, sizeof bytes);
  uint32_t v = 77;
  EXPECT_TRUE(r.GetU32LE(2, v));
  EXPECT_EQ(v, 0x06050403u);
  v = 77;
  EXPECT_FALSE(r.GetU32LE(3, v));
  EXPECT_FALSE(r.GetU32LE(-1, v));
  EXPECT_FALSE(r.GetU32LE(INT64_MAX - 1, v));
  EXPECT_EQ(v, 77u);
  EXPECT_FALSE(r.Has(0, 7));
  EXPECT_TRUE(r.Has(6, 0));
  const TSpanReader sub = r.Sub(4, 100);
  EXPECT_EQ(sub.Size(), 2);
  EXPECT_EQ(r.Sub(7, 1).Size(), 0);
  EXPECT_EQ(TSpanReader(nullptr, 10).Size(), 0);
}

TEST(SpanReader, TextsAreUTF8) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {std::string("abc\0def", 7), "abc"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                   // valid UTF-8 stays
      {"caf\xE9", "caf\xC3\xA9"},                       // Windows-1252
      {"\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},             // the euro sign and Y with diaeresis
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                 // an overlong form is no UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"}, // nor is a surrogate
      {"", ""},
  };
  for (const Case& c : cases) {
    const TSpanReader r(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(r.Text(0), c.text) << c.bytes;
  }
}

}  // namespace
