// Regions and markers of a buffer: naming, sorting, the consistency check,
// search, delete and the downbeat marker. Index -1 addresses the loop.
#include <algorithm>
#include <numeric>
#include <tuple>

#include "WAV.h"

const uint32_t RegionKindColors[RegionKindCount] = {0xFF0000, 0x71B8FF, 0xFFB870, 0xB8FF71,
                                                    0xED71FF, 0x71FFF1, 0xC0C0C0};
const char* const RegionKindCodes[RegionKindCount] = {"loop", "rgn ", "beat", "dwnb", "trak", "indx", "none"};

void InitWAVRegion(TWAVRegion& R) { R = TWAVRegion{}; }

namespace {

bool IsMarker(const TWAVRegion& r) { return r.End == MaxInt; }

bool InKinds(TRegionKinds kinds, uint8_t kind) { return kind < 8 && (kinds & (1u << kind)); }

}  // namespace

uint8_t TWAVSample::RegionKindAt(int32_t Index) const {
  if (!IsValidRegionIndex(Index)) return RegionKindNone;
  return Index < 0 ? Loop.Kind : Regions[Index].Kind;
}

TWAVRegion* TWAVSample::GetRegion(int32_t Index) {
  if (Index == LoopRegionIndex) return &Loop;
  if (Index >= 0 && Index < static_cast<int32_t>(Regions.size())) return &Regions[Index];
  return nullptr;
}

bool TWAVSample::IsValidRegionIndex(int32_t Index) const {
  return Index >= (Loop.Start >= 0 ? -1 : 0) && Index < static_cast<int32_t>(Regions.size());
}

void TWAVSample::SetLoop(int32_t Start, int32_t End) {
  Loop.Start = Start;
  Loop.End = End;
}

std::string TWAVSample::GetRegionName(int32_t Index) const {
  if (!IsValidRegionIndex(Index)) return {};
  if (Index < 0) return Loop.Name.empty() ? "Loop" : Loop.Name;
  const TWAVRegion& r = Regions[Index];
  if (!r.Name.empty()) return r.Name;
  return std::string(IsMarker(r) ? "Marker" : "Region") + " #" + std::to_string(Index + 1);
}

int32_t TWAVSample::GetRegionEnd(int32_t Index) const {
  if (Index < 0) return Loop.End;
  if (Index >= static_cast<int32_t>(Regions.size())) return Length - 1;
  const TWAVRegion& r = Regions[Index];
  if (!IsMarker(r)) return r.End;
  // A marker reaches up to the next region that starts later.
  for (size_t j = Index + 1; j < Regions.size(); ++j)
    if (Regions[j].Start > r.Start) return Regions[j].Start - 1;
  return Length - 1;
}

int32_t TWAVSample::AddRegion(const std::string& Name, int32_t Start, int32_t End) {
  TWAVRegion r;
  r.Name = Name;
  r.End = End == MaxInt ? MaxInt : std::min(End, Length - 1);
  r.Start = std::min(Start, r.End);
  Regions.push_back(std::move(r));
  int32_t index = static_cast<int32_t>(Regions.size()) - 1;
  SortRegions(index);
  return index;
}

void TWAVSample::DeleteRegion(int32_t Index) {
  if (Index < 0) {
    InitWAVRegion(Loop);
    Loop.Kind = RegionKindLoop;
    return;
  }
  if (Index >= static_cast<int32_t>(Regions.size())) return;
  if (Index != static_cast<int32_t>(Regions.size()) - 1) Regions[Index] = std::move(Regions.back());
  Regions.pop_back();
  int32_t none = -1;
  SortRegions(none);
}

void TWAVSample::DeleteRegionsIn(int32_t Start, int32_t End, TRegionKinds Kinds) {
  auto inRange = [&](int32_t p) { return p >= Start && p <= End; };
  for (int32_t i = -1; i < static_cast<int32_t>(Regions.size()); ++i) {
    if (!InKinds(Kinds, RegionKindAt(i))) continue;
    TWAVRegion& r = i < 0 ? Loop : Regions[i];
    if (r.Start < 0) continue;
    const int32_t last = IsMarker(r) ? r.Start : r.End;
    if (inRange(r.Start) || inRange(last)) {
      InitWAVRegion(r);
      if (i < 0) r.Kind = RegionKindLoop;
    }
  }
  CheckRegions(false, false, 127);
}

void TWAVSample::DeleteRegionKinds(TRegionKinds Kinds) { DeleteRegionsIn(0, Length - 1, Kinds); }

void TWAVSample::SortRegions(int32_t& Index) {
  const size_t n = Regions.size();
  if (n < 2) return;
  bool sorted = true;
  for (size_t i = 1; i < n && sorted; ++i) sorted = Regions[i - 1].Start <= Regions[i].Start;
  if (sorted) return;
  // A stable sort by Start; Index follows the region it designates.
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return Regions[a].Start < Regions[b].Start; });
  TWAVRegions sortedRegions;
  sortedRegions.reserve(n);
  int32_t newIndex = Index;
  for (size_t k = 0; k < n; ++k) {
    if (order[k] == Index) newIndex = static_cast<int32_t>(k);
    sortedRegions.push_back(std::move(Regions[order[k]]));
  }
  Regions = std::move(sortedRegions);
  Index = newIndex;
}

void TWAVSample::CheckRegions(bool SetMarkerEnds, bool RemoveTwins, uint8_t What) {
  if ((What & 1) && Loop.Start >= 0) {
    Loop.End = std::min(Loop.End, Length - 1);
    Loop.Start = std::min(Loop.Start, Loop.End);
  }
  if (!(What & 0x7E)) return;
  // Twins are regions equal in Start, End, Key, Kind, Name and Note. Number
  // the groups of twins once; while walking, a region is dropped as a twin
  // exactly when another member of its group is still in the list, which is
  // then always a later one.
  std::vector<int32_t> group;
  std::vector<int32_t> remaining;
  if (RemoveTwins && Regions.size() > 1) {
    const size_t n = Regions.size();
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto key = [&](int32_t i) {
      const TWAVRegion& r = Regions[i];
      return std::tie(r.Start, r.End, r.Key, r.Kind, r.Name, r.Note);
    };
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
    group.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
      if (k > 0 && key(order[k]) != key(order[k - 1])) remaining.push_back(0);
      if (k == 0) remaining.push_back(0);
      group[order[k]] = static_cast<int32_t>(remaining.size()) - 1;
      ++remaining.back();
    }
  }
  size_t i = 0;
  while (i < Regions.size()) {
    TWAVRegion& r = Regions[i];
    if (!group.empty()) {
      int32_t& left = remaining[group[i]];
      if (left > 1) r.Start = -1;
      --left;
    }
    if (r.Start >= 0 && r.Start < r.End && r.Start < Length) {
      // Kept: it stays in its group's count until the walk ends.
      if (!group.empty()) ++remaining[group[i]];
      ++i;
      continue;
    }
    if (i != Regions.size() - 1) {
      Regions[i] = std::move(Regions.back());
      if (!group.empty()) group[i] = group.back();
    }
    Regions.pop_back();
    if (!group.empty()) group.pop_back();
  }
  int32_t none = -1;
  SortRegions(none);
  for (size_t k = 0; k < Regions.size(); ++k) {
    TWAVRegion& r = Regions[k];
    if (r.End < Length) continue;
    if (!IsMarker(r)) {
      r.End = Length - 1;
    } else if (SetMarkerEnds) {
      // The regions are sorted: the next later start is found by halving.
      auto next = std::upper_bound(Regions.begin() + k + 1, Regions.end(), r.Start,
                                   [](int32_t s, const TWAVRegion& x) { return s < x.Start; });
      r.End = next == Regions.end() ? Length - 1 : next->Start - 1;
    }
  }
}

void TWAVSample::CheckRegionsAll() { CheckRegions(false, false, 127); }

bool TWAVSample::IsRegionTwin(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(Regions.size())) return false;
  const TWAVRegion& r = Regions[Index];
  if (IsMarker(r)) return false;
  for (int32_t j = Index - 1; j >= 0 && Regions[j].Start == r.Start; --j)
    if (Regions[j].End == r.End) return true;
  return false;
}

int32_t TWAVSample::FindRegionByRange(int32_t Start, int32_t End, std::string& Name, TRegionKinds Kinds) const {
  for (int32_t i = -1; i < static_cast<int32_t>(Regions.size()); ++i) {
    if (!IsValidRegionIndex(i) || !InKinds(Kinds, RegionKindAt(i))) continue;
    const int32_t start = i < 0 ? Loop.Start : Regions[i].Start;
    if (start == Start && GetRegionEnd(i) == End) {
      Name = GetRegionName(i);
      return i;
    }
  }
  Name.clear();
  return MaxInt;
}

int32_t TWAVSample::FindRegionAt(int32_t Pos, TRegionKinds Kinds) const {
  int32_t found = MaxInt;
  // Only existing entries count: without a loop the scan starts at region 0.
  for (int32_t i = Loop.Start >= 0 ? -1 : 0; i < static_cast<int32_t>(Regions.size()); ++i) {
    if (!InKinds(Kinds, RegionKindAt(i))) continue;
    const int32_t start = i < 0 ? Loop.Start : Regions[i].Start;
    if (start > Pos) break;
    found = i;
  }
  return found;
}

int32_t TWAVSample::GetFirstRegionNote() const {
  const int32_t n = static_cast<int32_t>(Regions.size()) - 1 - 64;
  if (n < 1) return 60;
  return std::max(0, 60 - 12 * ((n + 11) / 12));
}

int32_t TWAVSample::GetRegionNote(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(Regions.size())) return -1;
  const int32_t key = Regions[Index].Key;
  return key >= 0 ? key : GetFirstRegionNote() + Index;
}

int32_t TWAVSample::GetDownbeatIndex() const {
  for (size_t i = 0; i < Regions.size(); ++i)
    if (Regions[i].Kind == RegionKindDownbeat) return static_cast<int32_t>(i);
  return MaxInt;
}

int32_t TWAVSample::GetDownbeat() const {
  const int32_t i = GetDownbeatIndex();
  return i == MaxInt ? 0 : Regions[i].Start;
}

void TWAVSample::SetDownbeat(int32_t Pos) {
  const int32_t i = GetDownbeatIndex();
  if (i != MaxInt) {
    Regions[i].Start = Pos;
    Regions[i].End = MaxInt;
    int32_t none = -1;
    SortRegions(none);
    return;
  }
  const int32_t added = AddRegion("Downbeat", Pos, MaxInt);
  Regions[added].Kind = RegionKindDownbeat;
}
