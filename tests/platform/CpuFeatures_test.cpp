#include "CpuFeatures.h"

#include <gtest/gtest.h>

#include "GeometryMath.h"

#include <cmath>

TEST(CpuFeatures, X86_64BaselineAndStableRecord) {
  const TCpuFeatures& f = CpuFeatures();
  EXPECT_EQ(f.Vendor.size(), 12u);
  EXPECT_TRUE(f.SSE);
  EXPECT_TRUE(f.SSE2);
  EXPECT_NE(f.MXCSRMask, 0u);
  EXPECT_EQ(f.DAZ, ((f.MXCSRMask >> 6) & 1) != 0);
  EXPECT_EQ(&CpuFeatures(), &CpuFeatures());
  const TCpuFeatures again = DetectCpuFeatures();
  EXPECT_EQ(again.Vendor, f.Vendor);
  EXPECT_EQ(again.AVX, f.AVX);
}

TEST(GeometryMath, ValuesAndDomainErrors) {
  EXPECT_DOUBLE_EQ(Log10(1000.0), 3.0);
  EXPECT_DOUBLE_EQ(Power(2.0, 10.0), 1024.0);
  EXPECT_DOUBLE_EQ(Power(-2.0, 3.0), -8.0);
  EXPECT_TRUE(std::isnan(Power(-8.0, 1.0 / 3.0)));
  EXPECT_TRUE(std::isnan(Power(-8.0f, 0.5f)));
  EXPECT_TRUE(std::isnan(ArcSin(1.5)));
  EXPECT_TRUE(std::isnan(ArcSin(-1.0001f)));
  EXPECT_DOUBLE_EQ(ArcSin(1.0), M_PI / 2);
  double s, c;
  SinCos(M_PI / 6, s, c);
  EXPECT_NEAR(s, 0.5, 1e-15);
  EXPECT_NEAR(c, std::sqrt(3.0) / 2, 1e-15);
  float sf, cf;
  SinCos(0.0f, sf, cf);
  EXPECT_EQ(sf, 0.0f);
  EXPECT_EQ(cf, 1.0f);
  EXPECT_NEAR(Tan(M_PI / 4), 1.0, 1e-15);
  EXPECT_NEAR(Sinh(1.0), (M_E - 1 / M_E) / 2, 1e-15);
  EXPECT_TRUE(std::isinf(Log10(0.0)));
}
