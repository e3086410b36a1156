// The control entry points switch the calling thread's SSE modes.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "dsp_ipp.h"

namespace {

// Calls ippSetFlushToZero and ippSetDenormAreZeros and reads the SSE control register back with
// _mm_getcsr to see which bits changed. The fixture saves the register before each test and
// restores it afterwards, so a mode left on cannot alter float results in later tests.
constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
constexpr unsigned kUnderflowMask = 0x0800;

class DspIppControl : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = _mm_getcsr(); }
  void TearDown() override { _mm_setcsr(saved_); }
  unsigned saved_ = 0;
};

TEST_F(DspIppControl, FlushToZeroSetsAndClearsTheMode) {
  ASSERT_EQ(ippSetFlushToZero(1, nullptr), ippStsNoErr);
  EXPECT_NE(_mm_getcsr() & kFlushToZero, 0u);
  // The volatile variables force the multiplication to run under the new mode. The product 1e-40
  // is below the smallest normal float, about 1.18e-38.
  volatile float tiny = 1e-30f;
  volatile float product = tiny * 1e-10f;  // a denormal result flushes to 0
  EXPECT_EQ(product, 0.0f);
  ASSERT_EQ(ippSetFlushToZero(0, nullptr), ippStsNoErr);
  EXPECT_EQ(_mm_getcsr() & kFlushToZero, 0u);
}

TEST_F(DspIppControl, FlushToZeroSavesAndRestoresTheUnderflowMask) {
  _mm_setcsr(_mm_getcsr() & ~kUnderflowMask);
  // The 7 is neither a clear nor a set mask, so reading 0 afterwards proves that the call stored
  // the old state.
  unsigned mask = 7;
  ASSERT_EQ(ippSetFlushToZero(1, &mask), ippStsNoErr);
  EXPECT_EQ(mask, 0u);
  EXPECT_NE(_mm_getcsr() & kUnderflowMask, 0u);
  // Switching off with the saved 0 must clear the underflow mask again along with the mode.
  ASSERT_EQ(ippSetFlushToZero(0, &mask), ippStsNoErr);
  EXPECT_EQ(_mm_getcsr() & (kUnderflowMask | kFlushToZero), 0u);
}

TEST_F(DspIppControl, DenormalsAreZeroSetsAndClearsTheMode) {
  ASSERT_EQ(ippSetDenormAreZeros(1), ippStsNoErr);
  EXPECT_NE(_mm_getcsr() & kDenormalsAreZero, 0u);  // every x86-64 processor in use has the mode
  ASSERT_EQ(ippSetDenormAreZeros(0), ippStsNoErr);
  EXPECT_EQ(_mm_getcsr() & kDenormalsAreZero, 0u);
}

}  // namespace
