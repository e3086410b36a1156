#include "core/LogConstants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class LogConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitLogConstants(); }
};

TEST_F(LogConstantsTest, Table) {
  EXPECT_DOUBLE_EQ(LnTwo, 0.6931471805599453);
  EXPECT_DOUBLE_EQ(InvLnTwo, 1.4426950408889634);
  EXPECT_DOUBLE_EQ(HalfLnTwo, 0.34657359027997264);
  EXPECT_DOUBLE_EQ(LnSemitone, 0.057762265046662105);
  EXPECT_DOUBLE_EQ(LnCent, 0.0005776226504666211);
  EXPECT_DOUBLE_EQ(InvLnSemitone, 17.312340490667562);
  EXPECT_FLOAT_EQ(LnEleven, 2.3978952727983707f);
  EXPECT_FLOAT_EQ(InvLnEleven, 0.4170323914242463f);
  EXPECT_FLOAT_EQ(LnThree, 1.0986122886681098f);
  EXPECT_FLOAT_EQ(DBToNeper, 0.11512925464970229f);
  // The uses the names promise.
  EXPECT_NEAR(std::exp(12 * LnSemitone), 2.0, 1e-15);
  EXPECT_NEAR(std::exp(-6.0 * DBToNeper), 0.501187, 1e-6);
}

TEST_F(LogConstantsTest, NoteToFreqAndLog2) {
  EXPECT_DOUBLE_EQ(NoteToFreq(57), 440.0);
  EXPECT_DOUBLE_EQ(NoteToFreq(69), 880.0);
  EXPECT_DOUBLE_EQ(NoteToFreq(45), 220.0);
  EXPECT_NEAR(NoteToFreq(48), 261.6255653005986, 1e-9);
  EXPECT_DOUBLE_EQ(Log2(8.0), 3.0);
  EXPECT_DOUBLE_EQ(Log2(0.5), -1.0);
  EXPECT_EQ(Log2(0.0), -INFINITY);
}

}  // namespace
