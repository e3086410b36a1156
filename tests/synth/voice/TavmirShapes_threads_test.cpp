#include "voice/TavmirShapes.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CpuFeatures.h"
#include "dsp/DSP_IPP.h"
#include "dsp/SoundKernels.h"
#include "core/SysTools.h"

namespace {

struct TBand {
  int32_t First, Last;
};
constexpr TBand Bands[] = {{20, 22}, {40, 45}, {100, 200}, {300, 400}, {1000, 1100}, {2048, 2048}};
constexpr int32_t BandCount = static_cast<int32_t>(std::size(Bands));

TShapeDescription Saw(float Phase) {
  TShapeDescription d{};
  d.Shape = 256;
  d.PreFilter = 128;
  d.Magnitudes[0] = 1.0f;
  d.Phases[0] = Phase;
  return d;
}

TShapeOptions Quality(bool High) {
  TShapeOptions o{};
  o.HighQuality = High ? 1 : 0;
  o.AttenuateRinging = High ? 1 : 0;
  return o;
}

class ShapeCacheThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IPPLibraryName = std::string(TAVMIR_DIST_DIR) + "/DSP_IPP.so";
    LoadIPPLibrary();
    InitSysTools(CpuFeatures());
    InitSoundKernels(CpuFeatures());
  }
  void SetUp() override {
    ASSERT_TRUE(IPPLibraryComplete()) << ResolvedIPPLibraryPath();
    InitShapeModule();  // two engine instances
    InitShapeModule();
  }
  void TearDown() override {
    DoneShapeModule();
    DoneShapeModule();
  }
};

// Every band of Shape built once, on this thread.
std::vector<std::vector<float>> ReferenceTables(TTavmirShape* Shape) {
  auto work = std::make_unique<TShapeTableWork>();
  std::vector<std::vector<float>> tables;
  for (const TBand& b : Bands) {
    int32_t size = 0;
    float* table = nullptr;
    TShapeTableRec* rec = GetShapeTable(Shape, b.First, b.Last, size, table, *work);
    tables.emplace_back(table, table + size + 1);
    ReleaseShapeTable(Shape, rec);
  }
  return tables;
}

// Two instances' audio threads ask for and release pitch tables of the two
// shapes they share, holding a few at a time, while the GUI thread builds
// and drops other shapes (transforms on the same FFT objects), finds the
// shared shapes again and refreshes tables of them. Every table an audio
// thread gets holds what a lone build gives.
TEST_F(ShapeCacheThreads, AudioThreadsShareTablesWhileTheGUIRebuilds) {
  TTavmirShape* shared[2] = {FindOrCreateShape(Saw(0.0f), Quality(false)),
                             FindOrCreateShape(Saw(0.0f), Quality(true))};
  ASSERT_TRUE(shared[0] && shared[1]);
  for (TTavmirShape* s : shared) FindOrCreateShape(s->Description, s->Options);  // the second instance
  // Enough blocks for every table the three threads may hold or build at once.
  constexpr int32_t Held = 3;
  AddShapeTableBlocks(ShapeSmallOrder, 2 * Held + 1);
  AddShapeTableBlocks(ShapeBigOrder, 2 * Held + 1);
  const std::vector<std::vector<float>> reference[2] = {ReferenceTables(shared[0]),
                                                        ReferenceTables(shared[1])};

  constexpr int32_t Requests = 2000;
  std::atomic<int32_t> wrong{0};
  std::atomic<bool> audioDone{false};
  auto audio = [&](int32_t seed) {
    auto work = std::make_unique<TShapeTableWork>();
    struct TSlot {
      int32_t shape = 0;
      TShapeTableRec* rec = nullptr;
    };
    std::array<TSlot, Held> slots{};
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1u;
    for (int32_t i = 0; i < Requests; ++i) {
      TSlot& slot = slots[static_cast<size_t>(i % Held)];
      if (slot.rec) ReleaseShapeTable(shared[slot.shape], slot.rec);
      x = x * 1664525u + 1013904223u;
      const int32_t s = static_cast<int32_t>((x >> 28) & 1u);
      const int32_t b = static_cast<int32_t>((x >> 16) % BandCount);
      int32_t size = 0;
      float* table = nullptr;
      slot = {s, GetShapeTable(shared[s], Bands[b].First, Bands[b].Last, size, table, *work)};
      const std::vector<float>& want = reference[s][static_cast<size_t>(b)];
      if (slot.rec == nullptr || static_cast<size_t>(size) + 1 != want.size() ||
          std::memcmp(table, want.data(), want.size() * sizeof(float)) != 0)
        wrong.fetch_add(1);
    }
    for (TSlot& slot : slots)
      if (slot.rec) ReleaseShapeTable(shared[slot.shape], slot.rec);
  };
  auto gui = [&] {
    auto work = std::make_unique<TShapeTableWork>();
    for (int32_t i = 0; !audioDone.load() || i < 4; ++i) {
      const bool high = i % 2 != 0;
      TTavmirShape* other = FindOrCreateShape(Saw(0.01f * static_cast<float>(i + 1)), Quality(high));
      TTavmirShape* again = FindOrCreateShape(shared[i % 2]->Description, shared[i % 2]->Options);
      if (again != shared[i % 2]) wrong.fetch_add(1);
      int32_t size = 0;
      float* table = nullptr;
      const TBand& b = Bands[static_cast<size_t>(i % BandCount)];
      ReleaseShapeTable(again, GetShapeTable(again, b.First, b.Last, size, table, *work));
      ReleaseShape(again);
      ReleaseShape(other);
    }
  };

  std::thread guiThread(gui);
  std::thread a(audio, 1), b(audio, 2);
  a.join();
  b.join();
  audioDone.store(true);
  guiThread.join();

  EXPECT_EQ(wrong.load(), 0);
  for (TTavmirShape* s : shared) {
    EXPECT_EQ(s->Tables, nullptr);
    EXPECT_EQ(s->RefCount.load(), 2);
  }
  EXPECT_EQ(ShapeList->Count(), 2);
  // Every block came back; none had to come from the heap.
  EXPECT_EQ(RemoveShapeTableBlocks(ShapeSmallOrder, 100), 2 * Held + 1);
  EXPECT_EQ(RemoveShapeTableBlocks(ShapeBigOrder, 100), 2 * Held + 1);
  for (TTavmirShape* s : shared) {
    EXPECT_FALSE(ReleaseShape(s));
    EXPECT_TRUE(ReleaseShape(s));
  }
}

// Two threads asking for the same new band at once may both build it; the
// one that comes second takes the record already listed and gives its block
// back, so both hold one record with count 2.
TEST_F(ShapeCacheThreads, SimultaneousBuildsOfOneBandEndInOneRecord) {
  TTavmirShape* shape = FindOrCreateShape(Saw(0.0f), Quality(false));
  ASSERT_NE(shape, nullptr);
  AddShapeTableBlocks(ShapeSmallOrder, 2);
  constexpr int32_t Rounds = 40;
  std::array<std::array<TShapeTableRec*, Rounds>, 2> got{};
  std::array<std::array<int32_t, Rounds>, 2> counts{};
  std::barrier sync(2);
  auto run = [&](int32_t t) {
    auto work = std::make_unique<TShapeTableWork>();
    for (int32_t r = 0; r < Rounds; ++r) {
      sync.arrive_and_wait();
      int32_t size = 0;
      float* table = nullptr;
      got[t][r] = GetShapeTable(shape, 10 + r, 30 + r, size, table, *work);
      sync.arrive_and_wait();
      counts[t][r] = got[t][r]->RefCount.load();
      sync.arrive_and_wait();
      ReleaseShapeTable(shape, got[t][r]);
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  for (int32_t r = 0; r < Rounds; ++r) {
    EXPECT_EQ(got[0][r], got[1][r]) << r;
    EXPECT_EQ(counts[0][r], 2) << r;
  }
  EXPECT_EQ(shape->Tables, nullptr);
  EXPECT_EQ(RemoveShapeTableBlocks(ShapeSmallOrder, 100), 2);
  EXPECT_TRUE(ReleaseShape(shape));
}

}  // namespace
