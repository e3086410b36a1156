#include "core/SysTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <xmmintrin.h>

#include "Rounding.h"

namespace {

constexpr int32_t kIndef = INT32_MIN;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The x87 reads bit 6 of its control word back as 1 on these processors.
uint16_t MaskedCW() { return GetX87ControlWord() & 0xFFBF; }

class SysToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSysTools(CpuFeatures()); }
  void TearDown() override { InitSysTools(CpuFeatures()); ResetX87(); }
};

struct ConversionCase {
  double x;
  int32_t truncSingle, fastTrunc, fastFloor, fastCeil;
};

TEST_F(SysToolsTest, ConversionTable) {
  const ConversionCase cases[] = {
      {-0.5, 0, 0, -1, 0},
      {-1.7, -1, -1, -2, -1},
      {2.0, 2, 2, 2, 2},
      {-2.9, -2, -2, -3, -2},
      {3.75, 3, 3, 3, 4},
      {0.0, 0, 0, 0, 0},
      {-0.0, 0, 0, 0, 0},
      {3.0e9, kIndef, kIndef, kIndef, kIndef},
      {-3.0e9, kIndef, kIndef, kIndef, kIndef},
      {kNaN, kIndef, kIndef, kIndef, kIndef},
      {kInf, kIndef, kIndef, kIndef, kIndef},
      {-kInf, kIndef, kIndef, kIndef, kIndef},
      {-2147483648.0, kIndef, kIndef, kIndef, kIndef},
  };
  for (const auto& c : cases) {
    const float f = static_cast<float>(c.x);
    SCOPED_TRACE(c.x);
    // -2^31 itself is in range and happens to equal the indefinite value.
    EXPECT_EQ(TruncSingle(f), c.truncSingle);
    EXPECT_EQ(FastTrunc(c.x), c.fastTrunc);
    EXPECT_EQ(FastFloor(f), c.fastFloor);
    EXPECT_EQ(FastCeil(f), c.fastCeil);
  }
}

TEST_F(SysToolsTest, FracAndRound64) {
  EXPECT_EQ(FastFrac(3.75f), 0.75);
  EXPECT_EQ(FastFrac(-3.75f), -0.75);
  EXPECT_EQ(FastFrac(-1.25f), -0.25);
  EXPECT_EQ(FastFrac(0.1f), double(0.1f));  // exact for a Single input
  EXPECT_TRUE(std::isnan(FastFrac(std::numeric_limits<float>::quiet_NaN())));
  ResetX87();
  EXPECT_EQ(FastRound64(2.5), 2);
  EXPECT_EQ(FastRound64(3.5), 4);
  EXPECT_EQ(FastRound64(-2.5), -2);
  EXPECT_EQ(FastRound64(6e9), 6000000000LL);
  EXPECT_EQ(FastRound64(kNaN), INT64_MIN);
  EXPECT_EQ(FastRound64(1e19), INT64_MIN);
  EXPECT_EQ(FastRound64(-kInf), INT64_MIN);
}

TEST_F(SysToolsTest, RoundIsTiesToEven) {
  const struct { double x; int32_t r; } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-0.5, 0}, {0.49999999999999994, 0},
      {2147483647.0, 2147483647}, {kNaN, kIndef}, {3e9, kIndef}, {-3e9, kIndef}, {kInf, kIndef}};
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.x), c.r) << c.x;
    if (std::fabs(c.x) < 1e7 || std::isnan(c.x)) {
      EXPECT_EQ(Round(static_cast<float>(c.x)), c.r) << c.x;
    }
  }
  EXPECT_EQ(Round64(2.5), 2);
  EXPECT_EQ(Round64(kNaN), INT64_MIN);
}

TEST_F(SysToolsTest, ConversionsLeaveNearestControlWord) {
  SetX87RoundDown();
  EXPECT_EQ(MaskedCW(), X87DownCW & 0xFFBF);
  FastTrunc(1.5);
  EXPECT_EQ(MaskedCW(), X87NearestCW & 0xFFBF);
  for (auto conv : {+[] { FastFloor(1.5f); }, +[] { FastCeil(1.5f); }, +[] { FastFrac(1.5f); }}) {
    SetX87ControlWord(X87UpCW);
    conv();
    EXPECT_EQ(MaskedCW(), X87NearestCW & 0xFFBF);
  }
}

TEST_F(SysToolsTest, DefaultMXCSRFromRecord) {
  const TCpuFeatures& real = CpuFeatures();
  EXPECT_EQ(DefaultMXCSR, real.DAZ ? 0x9FC0 : 0x9F80);
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, uint32_t(DefaultMXCSR) & 0xFFC0u);

  TCpuFeatures noDaz = real;
  noDaz.DAZ = false;
  InitSysTools(noDaz);
  EXPECT_EQ(DefaultMXCSR, 0x9F80);
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x9F80u);

  TCpuFeatures with3DNow = noDaz;
  with3DNow.Has3DNow = true;
  InitSysTools(with3DNow);
  EXPECT_EQ(DefaultMXCSR, 0x9F80);

  _mm_setcsr(0x1F80);
  TCpuFeatures noSse;
  InitSysTools(noSse);
  EXPECT_EQ(DefaultMXCSR, -1);
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x1F80u);  // never written
  ApplyDefaultMXCSR();
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x1F80u);
}

TEST_F(SysToolsTest, DenormalsFlushUnderDefaultState) {
  if (!CpuFeatures().DAZ) GTEST_SKIP() << "processor without denormals-are-zero";
  ApplyDefaultMXCSR();
  volatile float tiny = 1e-40f, one = 1.0f, a = 1e-30f, b = 1e-10f;
  EXPECT_EQ(tiny * one, 0.0f);
  EXPECT_EQ(a * b, 0.0f);
}

TEST_F(SysToolsTest, GuardRestoresCallerState) {
  const uint32_t dirty = 0x5F80;
  const uint16_t dirtyCW = 0x027F;
  _mm_setcsr(dirty);
  SetX87ControlWord(dirtyCW);
  {
    TFPGuard guard(true, true);
    EXPECT_EQ(_mm_getcsr() & 0xFFC0u, uint32_t(DefaultMXCSR) & 0xFFC0u);
    EXPECT_EQ(MaskedCW(), X87NearestCW & 0xFFBF);
  }
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, dirty);
  EXPECT_EQ(MaskedCW(), dirtyCW & 0xFFBF);

  try {
    TFPGuard guard(true, true);
    throw std::runtime_error("inside the guard");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, dirty);
  EXPECT_EQ(MaskedCW(), dirtyCW & 0xFFBF);

  {
    TFPGuard guard(false, true);  // leaves the x87 word alone
    EXPECT_EQ(MaskedCW(), dirtyCW & 0xFFBF);
  }
}

TEST(Heap, BlocksAreSixteenByteAligned) {
  for (size_t n : {1, 3, 8, 17, 100, 4096, 100000}) {
    void* p = std::malloc(n);
    auto q = std::make_unique<char[]>(n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q.get()) % 16, 0u) << n;
    std::free(p);
  }
}

}  // namespace
