#include "plughost/AbcStringList.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Texts(const TAbcStringlist& l) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < l.Count(); ++i) r.push_back(l.Strings(i));
  return r;
}

struct TTagged : TAbcObject {
  explicit TTagged(int v) : Value(v) {}
  int Value;
};

}  // namespace

TEST(AbcStringlist, BothFlagsStoreUpperCasedInOrder) {
  TAbcStringlist l;
  EXPECT_EQ(l.Add("beta"), 0);
  EXPECT_EQ(l.Add("Alpha"), 0);
  EXPECT_EQ(l.Add("GAMMA"), 2);
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));
  EXPECT_EQ(l.Find("gamma"), 2);
  EXPECT_EQ(l.Find("delta"), -1);
}

TEST(AbcStringlist, FoldCaseOnlyKeepsTheTexts) {
  TAbcStringlist l;
  l.SetStoreFolded(false);
  l.Add("b");
  l.Add("A");
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"A", "b"}));
  EXPECT_EQ(l.Find("a"), 0);
  // Storing folded from now on upper-cases what is there.
  l.SetStoreFolded(true);
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"A", "B"}));
}

TEST(AbcStringlist, WithoutFoldingKeysCompareByBytes) {
  TAbcStringlist l;
  l.FoldCase = false;
  l.SetStoreFolded(false);
  for (const char* s : {"b", "B", "a", "A", "c"}) l.Add(s);
  EXPECT_EQ(Texts(l), (std::vector<std::string>{"A", "B", "a", "b", "c"}));
  EXPECT_EQ(l.Find("a"), 2);
}

TEST(AbcStringlist, Duplicates) {
  TAbcStringlist l;
  l.AddObject("one", std::make_unique<TTagged>(1));
  // Ignored: -1, and the object given is not taken.
  EXPECT_EQ(l.AddObject("ONE", std::make_unique<TTagged>(2)), -1);
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(static_cast<TTagged*>(l.Objects(0))->Value, 1);
  l.Duplicates = TDuplicates::dupAccept;
  EXPECT_GE(l.Add("One"), 0);
  EXPECT_EQ(l.Count(), 2);
  l.Duplicates = TDuplicates::dupError;
  try {
    l.Add("one");
    FAIL() << "no error";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "An attempt was made to add a duplicate item to the list");
  }
  EXPECT_EQ(l.Count(), 2);
}

TEST(AbcStringlist, EmptyTextIsNeverAddedOrFound) {
  TAbcStringlist l;
  l.Add("x");
  EXPECT_EQ(l.Add(""), -1);
  EXPECT_EQ(l.Find(""), -1);
  EXPECT_EQ(l.Count(), 1);
}

TEST(AbcStringlist, ManyItemsStaySorted) {
  TAbcStringlist l;
  for (int i = 0; i < 200; ++i) l.Add("k" + std::to_string((i * 37) % 200));
  ASSERT_EQ(l.Count(), 200);
  for (int32_t i = 1; i < l.Count(); ++i) EXPECT_LT(l.Strings(i - 1), l.Strings(i));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(l.Strings(l.Find("K" + std::to_string(i))), "K" + std::to_string(i));
}

TEST(FormatVersion, ShortestForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"2.4.0.0", "2.4"}, {"2.4.1.0", "2.4.1"}, {"2.4.0.3", "2.4.0.3"}, {"1", "1.0"},
      {"x.5", "0.5"},     {"1.2.3.4.5", "1.2.3.4"}, {"65537.2", "1.2"}, {"", "0.0"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(FormatVersion(in), out) << in;
}
