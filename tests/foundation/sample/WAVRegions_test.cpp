#include <gtest/gtest.h>

#include <chrono>

#include "SampleTests.h"

namespace {

class Regions : public SampleTest {};

constexpr TRegionKinds Kind(int k) { return static_cast<TRegionKinds>(1u << k); }

TEST_F(Regions, AddNameAndEnd) {
  TWAVSample s(1, 0, 1000, true);
  const int32_t span = s.AddRegion("", 100, 50);
  EXPECT_EQ(s.Regions[span].Start, 50);
  EXPECT_EQ(s.Regions[span].End, 50);
  s.CheckRegions(false, false, 127);
  EXPECT_TRUE(s.Regions.empty());  // a one-frame span is dropped

  s.AddRegion("", 10, MaxInt);
  s.AddRegion("", 10, MaxInt);
  s.AddRegion("", 500, 700);
  EXPECT_EQ(s.GetRegionName(1), "Marker #2");
  EXPECT_EQ(s.GetRegionName(2), "Region #3");
  EXPECT_EQ(s.GetRegionEnd(0), 499);
  EXPECT_EQ(s.GetRegionEnd(2), 700);

  EXPECT_EQ(s.GetRegionName(-1), "");
  s.SetLoop(0, 99);
  EXPECT_EQ(s.GetRegionName(-1), "Loop");
  EXPECT_EQ(s.GetRegion(-1), &s.Loop);
  EXPECT_EQ(s.GetRegion(3), nullptr);
}

TEST_F(Regions, FirstRegionNote) {
  const std::pair<int, int> cases[] = {{65, 60}, {66, 48}, {77, 48}, {78, 36}, {125, 0}, {200, 0}};
  for (auto [count, note] : cases) {
    TWAVSample s(1, 0, 1000, true);
    s.Regions.resize(count);
    EXPECT_EQ(s.GetFirstRegionNote(), note) << count;
  }
  TWAVSample s(1, 0, 1000, true);
  s.AddRegion("a", 1, 5);
  s.AddRegion("b", 7, 9);
  s.Regions[1].Key = 70;
  EXPECT_EQ(s.GetRegionNote(0), 60);
  EXPECT_EQ(s.GetRegionNote(1), 70);
  EXPECT_EQ(s.GetRegionNote(2), -1);
}

TEST_F(Regions, Downbeat) {
  TWAVSample s(1, 0, 1000, true);
  EXPECT_EQ(s.GetDownbeat(), 0);
  s.SetDownbeat(100);
  s.SetDownbeat(40);
  ASSERT_EQ(s.Regions.size(), 1u);
  EXPECT_EQ(s.Regions[0].Kind, RegionKindDownbeat);
  EXPECT_EQ(s.GetDownbeat(), 40);
  EXPECT_EQ(s.Regions[0].Name, "Downbeat");
}

TEST_F(Regions, CheckRegionsTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> regions;
    bool setMarkerEnds, removeTwins;
    std::vector<std::pair<int32_t, int32_t>> expected;
  };
  const Case cases[] = {
      {"one-frame span removed, marker stays", {{5, 5}, {7, MaxInt}}, false, false, {{7, MaxInt}}},
      {"twins stay without RemoveTwins", {{1, 9}, {1, 9}}, false, false, {{1, 9}, {1, 9}}},
      {"twins go with RemoveTwins", {{1, 9}, {3, 4}, {1, 9}, {1, 9}}, false, true, {{1, 9}, {3, 4}}},
      {"span past the end clamped", {{90, 500}}, false, false, {{90, 99}}},
      {"start past the end removed", {{100, 200}}, false, false, {}},
      {"SetMarkerEnds turns markers into spans", {{50, MaxInt}, {10, MaxInt}}, true, false, {{10, 49}, {50, 99}}},
      {"sorted by start", {{30, 40}, {10, 20}}, false, false, {{10, 20}, {30, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWAVSample s(1, 0, 100, true);
    for (auto [a, b] : c.regions) {
      TWAVRegion r;
      r.Start = a;
      r.End = b;
      s.Regions.push_back(r);
    }
    s.CheckRegions(c.setMarkerEnds, c.removeTwins, 127);
    ASSERT_EQ(s.Regions.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(s.Regions[i].Start, c.expected[i].first);
      EXPECT_EQ(s.Regions[i].End, c.expected[i].second);
    }
  }
}

TEST_F(Regions, StableSortCarriesTheIndex) {
  TWAVSample s(1, 0, 1000, true);
  for (const char* n : {"c", "a1", "b", "a2"}) {
    TWAVRegion r;
    r.Name = n;
    r.Start = n[0] == 'a' ? 1 : n[0] == 'b' ? 2 : 3;
    s.Regions.push_back(r);
  }
  int32_t index = 0;  // "c"
  s.SortRegions(index);
  EXPECT_EQ(s.Regions[0].Name, "a1");
  EXPECT_EQ(s.Regions[1].Name, "a2");
  EXPECT_EQ(s.Regions[2].Name, "b");
  EXPECT_EQ(index, 3);
  EXPECT_EQ(s.Regions[index].Name, "c");
}

TEST_F(Regions, DeleteAndFind) {
  TWAVSample s(1, 0, 1000, true);
  s.SetLoop(100, 200);
  s.AddRegion("span", 150, 300);
  s.AddRegion("m", 600, MaxInt);
  s.DeleteRegionsIn(100, 200, Kind(RegionKindBeat));  // only kind 2 goes
  EXPECT_EQ(s.Loop.Start, 100);
  EXPECT_EQ(s.Regions.size(), 1u);
  s.DeleteRegionKinds(Kind(RegionKindLoop));
  EXPECT_EQ(s.Loop.Start, -1);
  EXPECT_EQ(s.Loop.Kind, RegionKindLoop);

  s.AddRegion("late", 700, 800);
  std::string name;
  EXPECT_EQ(s.FindRegionByRange(700, 800, name, AllRegionKinds), 1);
  EXPECT_EQ(name, "late");
  EXPECT_EQ(s.FindRegionByRange(1, 2, name, AllRegionKinds), MaxInt);
  EXPECT_EQ(name, "");
  EXPECT_EQ(s.FindRegionAt(750, AllRegionKinds), 1);
  // A loop that starts after Pos ends the scan before the regions.
  s.SetLoop(900, 950);
  EXPECT_EQ(s.FindRegionAt(750, AllRegionKinds), MaxInt);
  s.Regions[1].Kind = RegionKindRegion;
  EXPECT_EQ(s.FindRegionAt(750, Kind(RegionKindBeat)), 0);
  EXPECT_TRUE(s.IsValidRegionIndex(-1));
  s.DeleteRegion(-1);
  EXPECT_FALSE(s.IsValidRegionIndex(-1));
  s.DeleteRegion(0);
  ASSERT_EQ(s.Regions.size(), 1u);
  EXPECT_EQ(s.Regions[0].Name, "late");
}

TEST_F(Regions, TwinsAreSpansWithTheSameEnd) {
  TWAVSample s(1, 0, 1000, true);
  s.AddRegion("a", 10, 20);
  s.AddRegion("b", 10, 20);
  s.AddRegion("c", 10, MaxInt);
  s.AddRegion("d", 10, MaxInt);
  EXPECT_FALSE(s.IsRegionTwin(0));
  EXPECT_TRUE(s.IsRegionTwin(1));
  EXPECT_FALSE(s.IsRegionTwin(3));
}

// Counts that a file sets must not make the check quadratic.
TEST_F(Regions, ManyRegionsSortAndCheckQuickly) {
  TWAVSample s(1, 0, 1000000, false);
  const int32_t n = 200000;
  s.Regions.resize(n);
  for (int32_t i = 0; i < n; ++i) {
    s.Regions[i].Start = (n - i) % 5000;
    s.Regions[i].End = (i % 3 == 0) ? MaxInt : s.Regions[i].Start + 10;
  }
  const auto t0 = std::chrono::steady_clock::now();
  s.CheckRegions(true, true, 127);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(seconds, 5.0);
  for (size_t i = 1; i < s.Regions.size(); ++i) ASSERT_LE(s.Regions[i - 1].Start, s.Regions[i].Start);
  EXPECT_LE(s.Regions.size(), 15000u);  // twins gone: at most three kinds of entry per start
}

}  // namespace
