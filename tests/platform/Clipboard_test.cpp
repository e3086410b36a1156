#include "Clipboard.h"

#include <gtest/gtest.h>

#include "headless/HeadlessClipboard.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Clipboard, OneNumberPerRegisteredName) {
  const TClipboardFormat a = RegisterClipboardFormat("Clipboard test A");
  const TClipboardFormat b = RegisterClipboardFormat("Clipboard test B");
  EXPECT_GE(a, FirstRegisteredFormat);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterClipboardFormat("Clipboard test A"), a);
  EXPECT_EQ(ClipboardFormatName(b), "Clipboard test B");
  EXPECT_EQ(ClipboardFormatName(CF_WAVE), "audio/wav");
  EXPECT_EQ(ClipboardFormatName(CF_TEXT), "text/plain;charset=utf-8");
}

TEST(Clipboard, BracketsShareOneEmptying) {
  THeadlessClipboard clip;
  TClipboardFormat other = RegisterClipboardFormat("Clipboard test A");
  clip.Open();
  clip.Open();  // nested: still the same bracket
  EXPECT_TRUE(clip.Put(CF_TEXT, Bytes("one")));
  clip.Close();
  EXPECT_TRUE(clip.Put(other, Bytes("two")));
  clip.Close();
  EXPECT_TRUE(clip.Has(CF_TEXT));
  EXPECT_TRUE(clip.Has(other));

  clip.Open();
  EXPECT_TRUE(clip.Put(CF_WAVE, Bytes("three")));
  clip.Close();
  EXPECT_FALSE(clip.Has(CF_TEXT));
  EXPECT_FALSE(clip.Has(other));
  std::vector<uint8_t> got;
  EXPECT_TRUE(clip.Get(CF_WAVE, got));
  EXPECT_EQ(got, Bytes("three"));
  EXPECT_FALSE(clip.Get(CF_TEXT, got));
}

TEST(Clipboard, RefusedPutKeepsTheOldContents) {
  THeadlessClipboard clip;
  EXPECT_TRUE(clip.Put(CF_TEXT, Bytes("kept")));
  clip.SetSizeLimit(3);
  clip.Open();
  EXPECT_FALSE(clip.Put(CF_WAVE, Bytes("toolong")));
  clip.Close();
  clip.SetSizeLimit(-1);
  clip.SetRefuse(true);
  EXPECT_FALSE(clip.Put(CF_WAVE, Bytes("x")));
  std::vector<uint8_t> got;
  EXPECT_TRUE(clip.Get(CF_TEXT, got));
  EXPECT_EQ(got, Bytes("kept"));
  EXPECT_FALSE(clip.Has(CF_WAVE));
}

TEST(Clipboard, InstalledBackendReplacesTheDefault) {
  THeadlessClipboard mine;
  IClipboard* previous = SetClipboard(&mine);
  EXPECT_EQ(&Clipboard(), &mine);
  SetClipboard(previous);
  EXPECT_EQ(&Clipboard(), previous ? previous : &HeadlessClipboard());
}

}  // namespace
