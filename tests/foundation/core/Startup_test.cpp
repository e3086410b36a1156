#include "core/Startup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <xmmintrin.h>

#include "core/AllTools.h"
#include "core/SysTools.h"

// Runs in a process of its own, so the first call here is the first call.
TEST(Startup, FirstCallSetsTablesAndStateSecondChangesNothing) {
  _mm_setcsr(0x1F80);
  StartFoundation();
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, uint32_t(DefaultMXCSR) & 0xFFC0u);
  EXPECT_EQ(InvSqrt2, 1.0 / std::sqrt(2.0));
  EXPECT_EQ(InvSqrt3, 1.0 / std::sqrt(3.0));
  EXPECT_EQ(ClampTable[-256], 0);
  EXPECT_EQ(ClampTable[128], 128);
  EXPECT_EQ(ClampTable[512], 255);

  _mm_setcsr(0x1F80);
  StartFoundation();
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x1F80u);
}

#include "dsp/DSP_FiltersEx.h"
#include "dsp/DSP_Smoothing.h"
#include "core/LogConstants.h"
#include "dsp/SoundKernels.h"

TEST(Startup, KernelsAndConstantsAreInPlace) {
  StartFoundation();
  EXPECT_NE(BiquadMono, nullptr);
  EXPECT_NE(BiquadStereo, nullptr);
  EXPECT_NE(FollowBlockMono, nullptr);
  EXPECT_EQ(LnCent, std::log(2.0) / 1200);
  EXPECT_EQ(SqrtTwo, std::sqrt(2.0f));
}
