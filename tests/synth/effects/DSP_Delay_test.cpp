#include "effects/DSP_Delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "AllocCounter.h"
#include "dsp/AudioRenderer.h"

namespace {

// WritePtr - ReadPtr in frames, taken round the ring.
int32_t Distance(const TBaseDelayLine& d) {
  const int64_t bytes = (d.WritePtr - d.ReadPtr + d.Size) % d.Size;
  return static_cast<int32_t>(bytes / d.FrameBytes);
}

// A ring position that may lie past EndPtr, formed without pointer overflow.
const uint8_t* PastRing(const TBaseDelayLine& d, int64_t bytes) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(d.Buffer) + bytes);
}

const float* Ring(const TBaseDelayLine& d) { return reinterpret_cast<const float*>(d.Buffer); }

// What the block render does with one line and one slice: the send into both
// channels at their offsets (bytes), then the echoes out.
void RenderSlice(TDelay_32FS& d, int32_t mode, const float* send, float* out, int32_t n,
                 int32_t offsetL, int32_t offsetR) {
  d.MixChannel(send, n, d.RingPos(d.WritePtr, offsetL));
  d.MixChannel(send + 1, n, d.RingPos(d.WritePtr, 4 + offsetR));
  d.Process(mode, out, n);
}

// Frames of output from a send of Input at frame 0, in blocks of Block.
std::vector<float> Echoes(TDelay_32FS& d, int32_t mode, std::pair<float, float> input,
                          int32_t frames, int32_t block) {
  std::vector<float> send(2 * static_cast<size_t>(frames), 0.0f), out(send.size());
  send[0] = input.first;
  send[1] = input.second;
  for (int32_t pos = 0; pos < frames; pos += block) {
    const int32_t n = std::min(block, frames - pos);
    RenderSlice(d, mode, send.data() + 2 * pos, out.data() + 2 * pos, n, 0, 0);
  }
  return out;
}

class DelayLineTest : public ::testing::Test {
 protected:
  TAudioRenderer renderer;
};

TEST_F(DelayLineTest, SetDelaySizesTheRing) {
  struct Case {
    int32_t extra, delay;
    int32_t frames, distance;  // ring size; WritePtr - ReadPtr round the ring
    int32_t firstEcho;         // of a click, in blocks of one frame
  };
  for (const Case& c : {Case{4, 0, 5, 1, 1},       // delay 0 is one frame
                        Case{256, 100, 356, 100, 100},
                        Case{1, 7, 8, 7, 7},
                        Case{0, 5, 5, 0, 0},       // no room: WritePtr wraps to the start
                        Case{0, 0, 1, 0, 0},
                        Case{-10, 5, 5, 0, 0}}) {  // negative room is none
    TDelay_32FS d(renderer);
    d.Feedback = 1.0f;
    EXPECT_TRUE(d.SetDelay(c.extra, c.delay));
    EXPECT_EQ(d.Size, c.frames * 8);
    EXPECT_EQ(d.EndPtr, d.Buffer + d.Size);
    EXPECT_EQ(d.ReadPtr, d.Buffer);
    EXPECT_TRUE(d.WritePtr >= d.Buffer && d.WritePtr < d.EndPtr);
    EXPECT_EQ(Distance(d), c.distance);
    // With full feedback the click returns every d frames, room or not.
    const int32_t d1 = std::max(c.delay, 1);
    const std::vector<float> out = Echoes(d, 0, {1.0f, 0.0f}, c.firstEcho + 4 * d1 + 1, 1);
    for (size_t f = 0; f < out.size() / 2; ++f) {
      const bool echo = static_cast<int32_t>(f) >= c.firstEcho && (f - c.firstEcho) % d1 == 0;
      EXPECT_EQ(out[2 * f], echo ? 1.0f : 0.0f) << c.extra << "," << c.delay << " frame " << f;
    }
  }
}

TEST_F(DelayLineTest, SameTotalKeepsTheEchoes) {
  TDelay_32FS d(renderer);
  d.Feedback = 0.0f;
  ASSERT_TRUE(d.SetDelay(64, 100));
  std::vector<float> send(2 * 64, 0.0f), out(2 * 64);
  send[0] = 0.75f;
  RenderSlice(d, 0, send.data(), out.data(), 64, 0, 0);  // the echo is pending
  EXPECT_FALSE(d.SetDelay(64, 100));
  send[0] = 0.0f;
  RenderSlice(d, 0, send.data(), out.data(), 64, 0, 0);
  EXPECT_EQ(out[2 * 36], 0.75f);  // frame 100 of the run

  // Another total rebuilds the ring and drops what was pending.
  send[0] = 0.75f;
  RenderSlice(d, 0, send.data(), out.data(), 64, 0, 0);
  EXPECT_TRUE(d.SetDelay(64, 101));
  EXPECT_EQ(Distance(d), 101);
  for (int32_t i = 0; i < d.Size / 4; ++i) ASSERT_EQ(Ring(d)[i], 0.0f);
}

TEST_F(DelayLineTest, MixChannelWrapsAndTakesPosModuloSize) {
  struct Case {
    int64_t posFrame;  // from Buffer, may lie past the end
    int channel;
    int32_t count;
    std::vector<int32_t> frames;  // the ring frames that get Src values 1, 2, 3, ...
  };
  const std::vector<Case> cases = {
      {7, 0, 3, {7, 0, 1}},  // one sample at the end, two at the start
      {7, 1, 3, {7, 0, 1}},
      {8, 0, 3, {0, 1, 2}},  // at EndPtr
      {19, 1, 2, {3, 4}},    // more than one ring past
      {6, 0, 10, {6, 7, 0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    TDelay_32FS d(renderer);
    d.SetLength(8);
    std::vector<float> src;
    for (int32_t i = 0; i < c.count; ++i) src.insert(src.end(), {float(i + 1), -100.0f});
    d.MixChannel(src.data(), c.count, PastRing(d, c.posFrame * 8 + 4 * c.channel));
    std::vector<float> expected(16, 0.0f);
    for (size_t i = 0; i < c.frames.size(); ++i)
      expected[2 * c.frames[i] + c.channel] += float(i + 1);
    for (int32_t i = 0; i < 16; ++i)
      EXPECT_EQ(Ring(d)[i], expected[i]) << "pos " << c.posFrame << " value " << i;
  }
}

TEST_F(DelayLineTest, ModesFeedbackAndFlush) {
  // A click at frame 0 and the echoes every 10 frames after it.
  using Frame = std::pair<float, float>;
  struct Case {
    int32_t mode;
    float feedback;
    Frame input;
    std::vector<Frame> first;  // the first echoes
    int32_t echoes;            // how many are non-zero in the run; -1 all of them
  };
  const float tiny = 1.0f / 16777216.0f;  // 2^-24 is kept, half of it is flushed
  const std::vector<Case> cases = {
      {0, 0.0f, {1.0f, -0.5f}, {{1.0f, -0.5f}}, 1},  // each frame comes out once
      {1, 0.0f, {1.0f, -0.5f}, {{-0.5f, 1.0f}}, 1},
      {2, 0.0f, {1.0f, -0.5f}, {{-0.5f, 1.0f}}, 1},
      {0, 1.0f, {1.0f, -0.5f}, {{1.0f, -0.5f}, {1.0f, -0.5f}}, -1},
      {1, 1.0f, {1.0f, -0.5f}, {{-0.5f, 1.0f}, {-0.5f, 1.0f}}, -1},
      {2, 1.0f, {1.0f, 0.0f}, {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}}, -1},
      {2, 0.5f, {1.0f, 0.0f}, {{0.0f, 1.0f}, {0.5f, 0.0f}, {0.0f, 0.25f}}, 25},
      {0, 0.5f, {1.0f, -1.0f}, {{1.0f, -1.0f}, {0.5f, -0.5f}, {0.25f, -0.25f}}, 25},
      {7, 0.5f, {1.0f, -1.0f}, {{1.0f, -1.0f}, {0.5f, -0.5f}}, 25},  // plays as mode 0
      {-1, 0.0f, {1.0f, -0.5f}, {{1.0f, -0.5f}}, 1},
  };
  constexpr int32_t kDelay = 10, kEchoesInRun = 40;
  for (const Case& c : cases) {
    TDelay_32FS d(renderer);
    d.Feedback = c.feedback;
    d.SetDelay(16, kDelay);
    const std::vector<float> out = Echoes(d, c.mode, c.input, kDelay * kEchoesInRun + 5, 16);
    int32_t nonZero = 0, lastEcho = -1;
    for (size_t f = 0; f < out.size() / 2; ++f) {
      const Frame y{out[2 * f], out[2 * f + 1]};
      if (f % kDelay != 0 || f == 0) {
        ASSERT_EQ(y, Frame(0.0f, 0.0f)) << "mode " << c.mode << " frame " << f;
        continue;
      }
      const size_t k = f / kDelay - 1;
      if (k < c.first.size()) {
        EXPECT_EQ(y, c.first[k]) << "mode " << c.mode << " echo " << k;
      }
      if (y != Frame(0.0f, 0.0f)) ++nonZero, lastEcho = static_cast<int32_t>(k);
    }
    EXPECT_EQ(nonZero, c.echoes < 0 ? kEchoesInRun : c.echoes) << "mode " << c.mode;
    if (c.feedback == 0.5f) {
      // The last echo before the flush is 2^-24 itself.
      const size_t f = static_cast<size_t>(lastEcho + 1) * kDelay;
      EXPECT_EQ(std::max(std::fabs(out[2 * f]), std::fabs(out[2 * f + 1])), tiny);
    }
  }
}

TEST_F(DelayLineTest, FeedbackMovesAtTheSmoothingStep) {
  // From 0 to 1 the gain needs 1/step frames, whatever the blocks; at a
  // higher rate the step is smaller and the move takes longer.
  for (int32_t rate : {44100, 176400}) {
    for (int32_t block : {1, 64}) {
      renderer.SetSampleRate(rate);
      TDelay_32FS d(renderer);
      d.Feedback = 0.0f;
      d.SetDelay(block, 500);
      d.Feedback = 1.0f;
      const float step = renderer.SmoothStep;
      std::vector<float> out(2 * static_cast<size_t>(block));
      int32_t frames = 0;
      while (d.CurFeedback != 1.0f) {
        d.ProcessStraight(out.data(), block);
        frames += block;
        ASSERT_LE(d.CurFeedback, 1.0f);
        ASSERT_NEAR(d.CurFeedback, std::min(1.0, double{step} * frames), 1e-4);
        ASSERT_LT(frames, 100000);
      }
      const int32_t expected = static_cast<int32_t>(std::ceil(1.0 / step));
      EXPECT_GE(frames, expected - 1) << rate << " in blocks of " << block;
      EXPECT_LE(frames, expected + block) << rate << " in blocks of " << block;
      // And back down to exactly 0, with no rest left.
      d.Feedback = 0.0f;
      for (int32_t i = 0; i * block <= expected + block; ++i) d.ProcessStraight(out.data(), block);
      EXPECT_EQ(d.CurFeedback, 0.0f);
    }
  }
}

TEST_F(DelayLineTest, StereoOffsetsEchoOnTheExactFrame) {
  // The lines as the engine sizes them: base length L, the offset channel o
  // frames more, a room of the announced block (at least 256) times the
  // effects factor plus o, and host calls sliced to the room.
  struct Case {
    int32_t announced, hostCall, factor, offsetSign;
  };
  for (const Case& c : {Case{64, 64, 1, -1}, Case{64, 64, 1, 1}, Case{4096, 4096, 1, -1},
                        Case{4096, 4096, 1, 1}, Case{64, 1000, 1, 1}, Case{0, 777, 1, -1},
                        Case{64, 64, 4, 1}, Case{4096, 4096, 4, -1}, Case{64, 1000, 4, -1}}) {
    const int32_t rate = 44100 * c.factor;
    const int32_t L = 16538 * c.factor;  // a time of 144 at the effects rate
    const int32_t o = rate / 2;          // 500 ms
    const int32_t room = EffectsRoom(c.announced, c.factor);
    const int32_t offL = c.offsetSign < 0 ? o * 8 : 0, offR = c.offsetSign > 0 ? o * 8 : 0;
    renderer.SetSampleRate(rate);
    TDelay_32FS d(renderer);
    d.Feedback = 0.5f;
    ASSERT_TRUE(d.SetDelay(room + o, L));

    const int32_t click = 5, frames = click + 2 * L + o + 2 * room;
    std::vector<float> send(2 * static_cast<size_t>(frames), 0.0f), out(send.size(), 0.0f);
    send[2 * click] = send[2 * click + 1] = 1.0f;
    const int32_t call = c.hostCall * c.factor;
    for (int32_t pos = 0; pos < frames; pos += call) {
      const int32_t end = std::min(frames, pos + call);
      for (int32_t s = pos; s < end; s += room) {
        const int32_t n = std::min(room, end - s);
        RenderSlice(d, 0, send.data() + 2 * s, out.data() + 2 * s, n, offL, offR);
      }
    }
    for (int ch = 0; ch < 2; ++ch) {
      const int32_t extra = (ch == 0 ? offL : offR) / 8;
      std::vector<std::pair<int32_t, float>> echoes;
      for (int32_t f = 0; f < frames; ++f)
        if (out[2 * f + ch] != 0.0f) echoes.emplace_back(f, out[2 * f + ch]);
      // Every echo in the run, one base length apart, halving.
      std::vector<std::pair<int32_t, float>> expected;
      float gain = 1.0f;
      for (int32_t f = click + L + extra; f < frames; f += L, gain *= 0.5f)
        expected.emplace_back(f, gain);
      ASSERT_GE(expected.size(), 2u);
      EXPECT_EQ(echoes, expected) << "block " << c.announced << ", call " << c.hostCall
                                  << ", factor " << c.factor << ", channel " << ch;
    }
  }
}

// The vector form against the per-frame one: the same output bits, ring and
// feedback, for every mode, with the feedback ramping, sends of noise and of
// values about 2^-24, blocks that end at odd frames and wrap the ring, and a
// delay as long as the whole ring (the read and the write frame one).
TEST_F(DelayLineTest, VectorFramesGiveThePerFrameBits) {
  struct Case {
    int32_t extra, delay, block;
  };
  const Case cases[] = {{16, 10, 16}, {64, 37, 61}, {0, 23, 23}, {5, 300, 5}, {256, 1, 255}, {300, 700, 299}};
  const bool saved = DelayFramesSSE2;
  for (const Case& c : cases) {
    for (int32_t mode = 0; mode < 3; ++mode) {
      std::vector<float> result[2], ring[2];
      float feedback[2];
      for (int32_t form = 0; form < 2; ++form) {
        DelayFramesSSE2 = form == 1;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> level(-1.0f, 1.0f);
        TDelay_32FS d(renderer);
        d.Feedback = 0.9f;
        d.SetDelay(c.extra, c.delay);
        std::vector<float> send(2 * static_cast<size_t>(c.block)), out(send.size());
        for (int32_t b = 0; b < 40; ++b) {
          if (b == 10) d.Feedback = -0.7f;  // a ramp from here
          for (float& x : send) x = b % 3 == 2 ? level(random) * 3e-8f : b % 5 == 4 ? 0.0f : level(random);
          RenderSlice(d, mode, send.data(), out.data(), c.block, 0, 8);
          result[form].insert(result[form].end(), out.begin(), out.end());
        }
        ring[form].assign(Ring(d), Ring(d) + d.Size / 4);
        feedback[form] = d.CurFeedback;
      }
      const auto sameBits = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
      };
      EXPECT_TRUE(sameBits(result[0], result[1])) << "delay " << c.delay << " mode " << mode;
      EXPECT_TRUE(sameBits(ring[0], ring[1])) << "delay " << c.delay << " mode " << mode;
      EXPECT_EQ(std::bit_cast<uint32_t>(feedback[0]), std::bit_cast<uint32_t>(feedback[1]));
    }
  }
  DelayFramesSSE2 = saved;
}

TEST_F(DelayLineTest, EmptyLineIsSilent) {
  TDelay_32FS d(renderer);
  EXPECT_EQ(d.Size, 0);
  std::vector<float> send(8, 1.0f), out(8, 9.0f);
  d.MixChannel(send.data(), 4, d.WritePtr);
  d.ProcessPingPong(out.data(), 4);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
  d.SetLength(0);
  EXPECT_EQ(d.Buffer, nullptr);
  EXPECT_EQ(d.RingPos(d.Buffer, 8), nullptr);
  d.Process(1, out.data(), 4);
  EXPECT_THROW(d.SetDelay(INT32_MAX, 10), std::length_error);
  EXPECT_EQ(d.Size, 0);
}

TEST_F(DelayLineTest, WarmBlocksAllocateNothing) {
  REQUIRE_ALLOC_COUNTER();
  TDelay_32FS d(renderer);
  d.SetDelay(EffectsRoom(256, 1) + 1000, 3000);
  std::vector<float> send(2 * 256, 0.25f), out(send.size());
  RenderSlice(d, 0, send.data(), out.data(), 256, 0, 0);
  AllocCountScope scope;
  for (int32_t mode = 0; mode < 3; ++mode)
    for (int i = 0; i < 20; ++i) RenderSlice(d, mode, send.data(), out.data(), 256, 8000, 0);
  EXPECT_EQ(scope.Count(), 0);
}

}  // namespace
