#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SampleTests.h"
#include "headless/HeadlessClipboard.h"

namespace {

using WAVEditing = SampleTest;

// Frame f of channel c holds f + c / 4 (float) or f (16-bit), so moves show.
std::unique_ptr<TWAVSample> Counting(uint8_t channels, uint8_t format, int32_t length) {
  auto s = std::make_unique<TWAVSample>(channels, format, length, true);
  for (int32_t f = 0; f < length; ++f)
    for (int32_t c = 0; c < channels; ++c) {
      if (format == 0)
        reinterpret_cast<int16_t*>(s->Data)[f * channels + c] = static_cast<int16_t>(f + 100 * c);
      else
        s->SetValue(f, c, static_cast<float>(f + c * 0.25));
    }
  return s;
}

double At(TWAVSample& s, int32_t f, int32_t c = 0) {
  if (s.SampleFormat == 0) return reinterpret_cast<int16_t*>(s.Data)[f * s.Channels + c];
  return s.GetValue(f, c);
}

const TWAVRegion* Named(TWAVSample& s, const std::string& name) {
  for (const TWAVRegion& r : s.Regions)
    if (r.Name == name && r.Start >= 0) return &r;
  return nullptr;
}

TEST_F(WAVEditing, InsertAndDeleteMoveRegionsUnlessLocked) {
  for (bool lock : {false, true}) {
    auto s = Counting(1, 1, 1000);
    s->LockRegions = lock;
    s->SetLoop(600, 900);
    s->AddRegion("inside", 210, 220);
    s->AddRegion("across", 150, 250);
    s->AddRegion("after", 400, 500);
    s->DeleteRange(200, 299, false);
    EXPECT_EQ(s->Length, 900);
    EXPECT_EQ(At(*s, 200), 300);
    if (!lock) {
      EXPECT_EQ(Named(*s, "inside"), nullptr);
      ASSERT_NE(Named(*s, "across"), nullptr);
      EXPECT_EQ(Named(*s, "across")->End, 200);  // an End inside becomes Pos
      EXPECT_EQ(Named(*s, "after")->Start, 300);
      EXPECT_EQ(s->Loop.Start, 500);
      EXPECT_EQ(s->Loop.End, 800);
    } else {
      ASSERT_NE(Named(*s, "inside"), nullptr);
      EXPECT_EQ(Named(*s, "inside")->Start, 210);
      EXPECT_EQ(Named(*s, "after")->Start, 400);
      EXPECT_EQ(s->Loop.Start, 600);
    }
    s->InsertSilence(100, 149);
    EXPECT_EQ(s->Length, 950);
    EXPECT_EQ(At(*s, 100), 0);
    EXPECT_EQ(At(*s, 150), 100);
    EXPECT_EQ(Named(*s, "after")->Start, lock ? 400 : 350);
  }
}

TEST_F(WAVEditing, HostileRangesAreCutToTheData) {
  struct Row {
    int32_t Start, End, Length;
  };
  for (const Row& r : {Row{-50, 9, 90}, Row{90, 500, 90}, Row{50, 20, 100}, Row{-10, -5, 100}, Row{100, 200, 100},
                       Row{-5, 200, 0}}) {
    auto s = Counting(2, 0, 100);
    s->DeleteRange(r.Start, r.End, false);
    EXPECT_EQ(s->Length, r.Length) << r.Start << ".." << r.End;
    auto t = Counting(2, 1, 100);
    t->Silence(r.Start, r.End);
    t->Reverse(r.Start, r.End);
    t->InvertPolarity(r.Start, r.End);
    t->Amplify(r.Start, r.End, 2.0f);
    t->FillNoise(r.Start, r.End, true, 0.1f, 5);
    t->Fade(r.Start, r.End, 0.0f, 1.0f, 4, 0);
    EXPECT_EQ(t->Length, 100);
  }
  auto s = Counting(1, 1, 100);
  s->InsertFrames(-20, 5, true);
  EXPECT_EQ(At(*s, 5), 0);
  s->InsertFrames(500, 5, true);
  EXPECT_EQ(s->Length, 110);
  s->InsertFrames(108, -50, true);
  EXPECT_EQ(s->Length, 108);
  EXPECT_THROW(s->InsertFrames(0, MaxInt, true), std::range_error);
  EXPECT_EQ(s->Length, 108);
}

TEST_F(WAVEditing, CutKeepsEverythingWhenTheClipboardRefuses) {
  THeadlessClipboard refusing;
  refusing.SetRefuse(true);
  IClipboard* previous = SetClipboard(&refusing);
  auto s = Counting(2, 0, 100);
  const std::string before = Snapshot(*s);
  s->DeleteRange(10, 20, true);
  SetClipboard(previous);
  EXPECT_EQ(Snapshot(*s), before);
}

TEST_F(WAVEditing, CropTrimAndAppend) {
  auto s = Counting(1, 1, 100);
  s->Crop(10, 19);
  ASSERT_EQ(s->Length, 10);
  EXPECT_EQ(At(*s, 0), 10);
  // Appending keeps the overview's levels; another edit drops them.
  s->GetOverviewLevel(4, 0);
  s->InsertFrames(s->Length, 6, true);
  EXPECT_EQ(s->Overview.size(), 1u);
  s->InsertFrames(0, 1, true);
  EXPECT_TRUE(s->Overview.empty());

  auto t = std::make_unique<TWAVSample>(1, 1, 100, true);
  for (int32_t f = 30; f <= 60; ++f) t->SetValue(f, 0, 0.5f);
  int32_t start = 0, end = 99;
  t->TrimSilence(start, end, 0.0f);
  EXPECT_EQ(start, 30);
  EXPECT_EQ(end, 60);
  EXPECT_EQ(t->Length, 31);
  auto z = std::make_unique<TWAVSample>(2, 0, 50, true);
  start = 0;
  end = 49;
  z->TrimSilence(start, end, 0.0f);
  EXPECT_EQ(z->Length, 1);
}

TEST_F(WAVEditing, PastingInAllModes) {
  struct Row {
    int32_t Mode, Start, End;
    int32_t Length;  // after
    int32_t At;      // the first pasted frame
  };
  const Row rows[] = {{0, 40, -1, 110, 40}, {1, 40, -1, 100, 40}, {2, 40, -1, 100, 40},
                      {0, 100, -1, 110, 100}, {1, 95, -1, 105, 95}, {0, 500, -1, 110, 100}};
  for (const Row& r : rows) {
    auto s = Counting(1, 1, 100);
    auto src = Counting(1, 1, 10);
    for (int32_t f = 0; f < 10; ++f) src->SetValue(f, 0, 1000.0f + f);
    int32_t start = r.Start, end = r.End;
    s->PasteSample(*src, 0, start, end, r.Mode, false);
    EXPECT_EQ(s->Length, r.Length) << r.Mode << " " << r.Start;
    EXPECT_EQ(start, r.At);
    const double base = r.Mode == 2 ? r.At : 0;
    EXPECT_EQ(At(*s, r.At), 1000 + base);
    EXPECT_EQ(At(*s, r.At + 9), 1009 + (r.Mode == 2 ? r.At + 9 : 0));
  }
  // A SourceStart past the source pastes zeros; End bounds the paste.
  auto s = Counting(1, 1, 100);
  auto src = Counting(1, 1, 10);
  int32_t start = 20, end = 24;
  s->PasteSample(*src, 8, start, end, 1, false);
  EXPECT_EQ(At(*s, 20), 8);
  EXPECT_EQ(At(*s, 21), 9);
  EXPECT_EQ(At(*s, 22), 0);
  EXPECT_EQ(At(*s, 25), 25);
  // Regions come along shifted; the loop only when there is none; twins go.
  auto t = Counting(1, 1, 100);
  t->AddRegion("own", 50, 52);
  auto u = Counting(1, 1, 20);
  u->AddRegion("r", 2, 5);
  u->AddRegion("m", 3, MaxInt);
  u->SetLoop(4, 9);
  start = 50;
  end = -1;
  t->PasteSample(*u, 0, start, end, 1, true);
  ASSERT_NE(Named(*t, "r"), nullptr);
  EXPECT_EQ(Named(*t, "r")->Start, 52);
  EXPECT_EQ(Named(*t, "r")->End, 55);
  EXPECT_EQ(Named(*t, "m")->End, MaxInt);
  EXPECT_EQ(t->Loop.Start, 54);
  t->PasteSample(*u, 0, start, end, 1, true);
  int twins = 0;
  for (const TWAVRegion& r : t->Regions) twins += r.Name == "r";
  EXPECT_EQ(twins, 1);
  // 48 kHz into 44.1 kHz: both at 48 kHz, the positions rescaled.
  auto low = Counting(1, 1, 44100);
  auto high = Counting(1, 1, 4800);
  high->SampleRate = 48000;
  start = 4410;
  end = -1;
  low->PasteSample(*high, 0, start, end, 2, false);
  EXPECT_EQ(low->SampleRate, 48000);
  EXPECT_EQ(start, 4800);
  EXPECT_EQ(low->Length, 48000);
}

TEST_F(WAVEditing, ReverseMovesFramesOfEverySize) {
  for (uint8_t format : {0, 1, 2})
    for (uint8_t channels : {1, 2}) {
      auto s = std::make_unique<TWAVSample>(channels, format, 10, true);
      for (int32_t i = 0; i < int32_t(s->DataBytes()); ++i) s->Data[i] = static_cast<uint8_t>(i * 37 + 1);
      const std::string before(reinterpret_cast<char*>(s->Data), size_t(s->DataBytes()));
      s->Reverse(2, 7);
      const int32_t frame = s->BytesPerFrame();
      for (int32_t f = 0; f < 10; ++f) {
        const int32_t from = f >= 2 && f <= 7 ? 9 - f : f;
        EXPECT_EQ(std::memcmp(s->FramePtr(f), before.data() + from * frame, size_t(frame)), 0)
            << int(format) << "/" << int(channels) << " frame " << f;
      }
    }
  // 16-bit frames whose bits read as float NaNs move bit for bit.
  auto nan = std::make_unique<TWAVSample>(2, 0, 4, true);
  auto* v = reinterpret_cast<uint16_t*>(nan->Data);
  const uint16_t bits[8] = {0x0001, 0x7FC0, 0x0000, 0x0001, 0xFFFF, 0x7F80, 0x1234, 0x8000};
  std::copy(bits, bits + 8, v);
  nan->Reverse(0, 3);
  EXPECT_EQ(v[0], 0x1234);
  EXPECT_EQ(v[1], 0x8000);
  EXPECT_EQ(v[6], 0x0001);
  EXPECT_EQ(v[7], 0x7FC0);
  for (bool lock : {false, true}) {
    auto s = Counting(1, 1, 100);
    s->LockRegions = lock;
    s->AddRegion("r", 20, 30);
    s->Reverse(10, 89);
    EXPECT_EQ(Named(*s, "r")->Start, lock ? 20 : 69);
    EXPECT_EQ(Named(*s, "r")->End, lock ? 30 : 79);
  }
}

TEST_F(WAVEditing, ChannelsAndPolarity) {
  auto p = std::make_unique<TWAVSample>(1, 0, 3, true);
  auto* v = reinterpret_cast<int16_t*>(p->Data);
  v[0] = -32768;
  v[1] = 5;
  v[2] = 32767;
  p->InvertPolarity(0, 2);
  EXPECT_EQ(v[0], 32767);
  EXPECT_EQ(v[1], -5);
  EXPECT_EQ(v[2], -32767);

  auto s = Counting(2, 1, 10);
  s->SwapChannels(0, 9);
  EXPECT_EQ(At(*s, 3, 0), 3.25);
  EXPECT_EQ(At(*s, 3, 1), 3.0);
  EXPECT_FALSE(s->IsMonoSignal());
  s->ChannelToMono(2, 4, 1);
  EXPECT_EQ(At(*s, 3, 0), 3.0);
  EXPECT_EQ(At(*s, 5, 0), 5.25);
  s->ChannelToMono(0, 9, 0);
  EXPECT_EQ(s->Channels, 1);
  EXPECT_EQ(At(*s, 3), 3.0);
  EXPECT_EQ(At(*s, 5), 5.25);
  EXPECT_TRUE(s->IsMonoSignal());
  auto twin = std::make_unique<TWAVSample>(2, 0, 100, true);
  EXPECT_TRUE(twin->IsMonoSignal());
}

}  // namespace
