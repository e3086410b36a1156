#include "core/QuickLists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AllocCounter.h"

namespace {

char a, b, c, d, e;
void* const A = &a;
void* const B = &b;
void* const C = &c;
void* const D = &d;
void* const E = &e;

std::vector<void*> ItemsOf(const TCustomQuickList& list) {
  std::vector<void*> items;
  for (int32_t i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
  return items;
}

struct DeleteCase {
  bool ordered;
  int32_t index;
  std::vector<void*> want;
};

TEST(QuickList, DeleteTable) {
  const DeleteCase cases[] = {
      {true, 0, {B, C, D}},  {true, 1, {A, C, D}},  {true, 3, {A, B, C}},
      {false, 0, {D, B, C}}, {false, 1, {A, D, C}}, {false, 3, {A, B, C}},
  };
  for (const auto& t : cases) {
    TQuickList list(t.ordered);
    for (void* p : {A, B, C, D}) list.Add(p);
    list.Delete(t.index);
    EXPECT_EQ(ItemsOf(list), t.want) << (t.ordered ? "ordered" : "unordered") << " delete "
                                     << t.index;
  }
}

TEST(QuickList, IndexOfAndRemove) {
  TQuickList list(true);
  for (void* p : {A, B, C, B}) list.Add(p);
  EXPECT_EQ(list.IndexOf(B), 1);
  EXPECT_EQ(list.Remove(E), -1);
  EXPECT_EQ(ItemsOf(list), (std::vector<void*>{A, B, C, B}));
  EXPECT_EQ(list.Remove(B), 1);  // the first occurrence only
  EXPECT_EQ(ItemsOf(list), (std::vector<void*>{A, C, B}));
}

// 16, 32, 48, 64, 80, then a quarter more each time.
const std::vector<int32_t> kGrowth{16, 32, 48, 64, 80, 100, 125, 156, 195};

TEST(QuickList, GrowthSequence) {
  TQuickList list(false);
  std::vector<int32_t> seen;
  for (int i = 0; i < 195; ++i) {
    list.Add(A);
    if (seen.empty() || seen.back() != list.Capacity()) seen.push_back(list.Capacity());
  }
  EXPECT_EQ(seen, kGrowth);

  TBufList buffers(8, false);
  seen.clear();
  for (int i = 0; i < 195; ++i) {
    buffers.AddRecord();
    if (seen.empty() || seen.back() != buffers.Capacity()) seen.push_back(buffers.Capacity());
  }
  EXPECT_EQ(seen, kGrowth);
}

TEST(QuickList, CountAndCapacity) {
  TQuickList list(false);
  for (void* p : {A, B, C, D, E}) list.Add(p);
  list.SetCapacity(2);  // the caller lowers the count first; the list does not
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Capacity(), 2);
  list.SetCount(0);
  list.SetCount(40);  // grows the array; the new slots are not cleared
  EXPECT_EQ(list.Count(), 40);
  EXPECT_EQ(list.Capacity(), 40);
  list.ResetCount();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 40);
  list.Clear();
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(BufList, DeletedBufferComesBackWithItsContents) {
  for (bool ordered : {false, true}) {
    TBufList list(24, ordered);
    void* p1 = list.AddRecord();
    void* p2 = list.AddRecord();
    ASSERT_NE(p1, p2);
    std::memcpy(p1, "first", 6);
    list.Delete(0);
    void* again = list.AddRecord();
    EXPECT_EQ(again, p1);
    EXPECT_STREQ(static_cast<const char*>(again), "first");
    EXPECT_EQ(ItemsOf(list), (std::vector<void*>{p2, p1}));
  }
}

TEST(BufList, DeleteKeepsTheBufferBehindCount) {
  for (bool ordered : {false, true}) {
    TBufList list(8, ordered);
    void* p[4];
    for (auto& q : p) q = list.AddRecord();
    list.Delete(1);
    const std::vector<void*> want =
        ordered ? std::vector<void*>{p[0], p[2], p[3]} : std::vector<void*>{p[0], p[3], p[2]};
    EXPECT_EQ(ItemsOf(list), want) << (ordered ? "ordered" : "unordered");
    EXPECT_EQ(list.AddRecord(), p[1]) << (ordered ? "ordered" : "unordered");
  }
}

TEST(BufList, ResetCountReusesClearFrees) {
  TBufList list(32, false);
  void* first = list.AddRecord();
  list.AddRecord();
  list.ResetCount();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.AddRecord(), first);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  AllocCountScope scope;
  void* fresh = list.AddRecord();
  const int64_t allocations = scope.Count();
  EXPECT_NE(fresh, nullptr);
  if (AllocCounterAvailable()) {
    EXPECT_EQ(allocations, 2);  // the array and a new buffer
  }
}

TEST(BufList, SetCountReusesHeldBuffersAndFillsEmptySlots) {
  TBufList list(16, false);
  void* held[3];
  for (auto& q : held) q = list.AddRecord();
  list.ResetCount();
  AllocCountScope scope;
  list.SetCount(5);
  const int64_t allocations = scope.Count();
  if (AllocCounterAvailable()) {
    EXPECT_EQ(allocations, 2);  // only the two empty slots
  }
  ASSERT_EQ(list.Count(), 5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.Items(i), held[i]);
  EXPECT_NE(list.Items(3), nullptr);
  EXPECT_NE(list.Items(4), nullptr);
  EXPECT_NE(list.Items(3), list.Items(4));
}

TEST(BufList, WarmAddDeleteCycleAllocatesNothing) {
  REQUIRE_ALLOC_COUNTER();
  for (bool ordered : {false, true}) {
    TBufList list(32, ordered);
    for (int i = 0; i < 8; ++i) list.AddRecord();
    list.ResetCount();
    AllocCountScope scope;
    for (int round = 0; round < 1000; ++round) {
      for (int i = 0; i < 8; ++i) std::memset(list.AddRecord(), round & 0xFF, 32);
      for (int i = 0; i < 4; ++i) list.Delete(round % 2 == 0 ? 0 : list.Count() / 2);
      list.ResetCount();
    }
    EXPECT_EQ(scope.Count(), 0) << (ordered ? "ordered" : "unordered");
  }
}

}  // namespace
