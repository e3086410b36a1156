#include "plugin/QuickLFLists.h"

#include <gtest/gtest.h>

#include <vector>

#include "AllocCounter.h"

namespace {

struct Msg {
  int32_t Kind, Index, Value;
  bool operator==(const Msg&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Msg& m) {
  return os << "{" << m.Kind << ", " << m.Index << ", " << m.Value << "}";
}

void Post(TMLFMsgHandler& q, const Msg& m) { q.PostFIFOMsg(m.Kind, m.Index, m.Value); }

std::vector<Msg> Drain(TMLFMsgHandler& q) {
  std::vector<Msg> out;
  while (const TLFFIFOMsg* item = q.ReadFIFOItem()) out.push_back({item->Kind, item->Index, item->Value});
  return out;
}

// Only classes derived from the ring item make a queue.
struct NotAnItem {
  TLFFIFOItem* Next = nullptr;
};
template <class T>
concept Queueable = requires { typename TLFFIFO<T>; };
static_assert(LFFIFOItemClass<TLFFIFOMsg>);
static_assert(!LFFIFOItemClass<NotAnItem>);
static_assert(!Queueable<NotAnItem>);
static_assert(!Queueable<int>);

TEST(QuickLFLists, ThreePostsFitTheFourthGrows) {
  TMLFMsgHandler q(4);
  EXPECT_EQ(q.ReadFIFOItem(), nullptr);
  const std::vector<Msg> sent{{0, 60, 1}, {0, 64, 1}, {0, 60, 0}, {0, 67, 1}};
  for (int i = 0; i < 3; ++i) Post(q, sent[i]);
  EXPECT_EQ(q.FIFOCount(), 4);  // one item is always the reader's
  Post(q, sent[3]);
  EXPECT_EQ(q.FIFOCount(), 5);
  EXPECT_EQ(Drain(q), sent);
  EXPECT_EQ(q.FIFOCount(), 5);  // the ring never shrinks
}

TEST(QuickLFLists, GrowthAheadOfTheReaderKeepsOrder) {
  // The reader stands inside the ring (not at its first item) when the
  // writer catches up with it; the new item goes in ahead of the reader.
  TMLFMsgHandler q(4);
  Post(q, {0, 1, 1});
  Post(q, {0, 2, 1});
  EXPECT_EQ(Drain(q), (std::vector<Msg>{{0, 1, 1}, {0, 2, 1}}));
  std::vector<Msg> sent;
  for (int32_t i = 3; i <= 9; ++i) {
    sent.push_back({0, i, i % 2});
    Post(q, sent.back());
  }
  EXPECT_EQ(q.FIFOCount(), 8);
  // Read part of it, then post again so the writer laps the ring once more.
  std::vector<Msg> got;
  for (int i = 0; i < 2; ++i) {
    const TLFFIFOMsg* m = q.ReadFIFOItem();
    ASSERT_NE(m, nullptr);
    got.push_back({m->Kind, m->Index, m->Value});
  }
  for (int32_t i = 10; i <= 13; ++i) {
    sent.push_back({1, i, -i});
    Post(q, sent.back());
  }
  for (const Msg& m : Drain(q)) got.push_back(m);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(q.FIFOCount(), 10);
}

TEST(QuickLFLists, EmptyReadChangesNothing) {
  TMLFMsgHandler q(4);
  Post(q, {0, 60, 1});
  ASSERT_EQ(Drain(q).size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(q.ReadFIFOItem(), nullptr);
  EXPECT_EQ(q.FIFOCount(), 4);
  // Three posts still fit without growth after the empty reads.
  for (int32_t i = 0; i < 3; ++i) Post(q, {0, i, 1});
  EXPECT_EQ(q.FIFOCount(), 4);
  EXPECT_EQ(Drain(q), (std::vector<Msg>{{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}));
}

TEST(QuickLFLists, ClearDropsUnreadAndKeepsTheRing) {
  TMLFMsgHandler q(4);
  for (int32_t i = 0; i < 6; ++i) Post(q, {0, i, 1});
  ASSERT_EQ(q.FIFOCount(), 7);
  q.ClearFIFO();
  EXPECT_EQ(q.ReadFIFOItem(), nullptr);
  EXPECT_EQ(q.FIFOCount(), 7);
  for (int32_t i = 0; i < 6; ++i) Post(q, {0, i, 0});
  EXPECT_EQ(q.FIFOCount(), 7);
  EXPECT_EQ(Drain(q).size(), 6u);
}

TEST(QuickLFLists, CountsBelowTwoGiveOneItem) {
  for (int32_t count : {-1, 0, 1}) {
    TMLFMsgHandler q(4);
    Post(q, {0, 99, 1});
    q.SetFIFOCount(count);
    EXPECT_EQ(q.FIFOCount(), 1) << count;
    EXPECT_EQ(q.ReadFIFOItem(), nullptr) << count;
    Post(q, {0, 60, 1});  // the single item is the reader's: the first post grows
    EXPECT_EQ(q.FIFOCount(), 2) << count;
    Post(q, {0, 61, 0});
    EXPECT_EQ(q.FIFOCount(), 3) << count;
    EXPECT_EQ(Drain(q), (std::vector<Msg>{{0, 60, 1}, {0, 61, 0}})) << count;
  }
  TMLFMsgHandler fresh(0);
  EXPECT_EQ(fresh.FIFOCount(), 1);
}

TEST(QuickLFLists, SetFIFOCountRebuildsEmpty) {
  TMLFMsgHandler q(4);
  for (int32_t i = 0; i < 5; ++i) Post(q, {0, i, 1});
  q.SetFIFOCount(3);
  EXPECT_EQ(q.FIFOCount(), 3);
  EXPECT_EQ(q.ReadFIFOItem(), nullptr);
  Post(q, {0, 7, 1});
  Post(q, {0, 8, 1});
  EXPECT_EQ(q.FIFOCount(), 3);
  EXPECT_EQ(Drain(q), (std::vector<Msg>{{0, 7, 1}, {0, 8, 1}}));
}

TEST(QuickLFLists, SteadyPostingAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  TMLFMsgHandler q(4);
  AllocCountScope scope;
  int32_t read = 0;
  for (int32_t round = 0; round < 1000; ++round) {
    for (int32_t i = 0; i < 3; ++i) q.PostFIFOMsg(0, i, 1);
    while (q.ReadFIFOItem() != nullptr) ++read;
  }
  EXPECT_EQ(scope.Count(), 0);
  EXPECT_EQ(read, 3000);
}

}  // namespace
