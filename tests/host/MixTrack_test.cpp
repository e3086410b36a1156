// The effects send to a host mixer track, through the host library and the
// plugin itself: the chosen track gets the send times the send level, written
// inside the mix lock, and a track the host does not offer is skipped and
// changes nothing else.
#include "HostTestSupport.h"
#include "PluginHost.h"
#include "PluginLibrary.h"
#include "StateBody.h"
#include "StateStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Saved states with some fields changed. A state is the version (4 bytes)
// and the zlib-packed body; the offsets below are the body's.

int32_t BodyInt(const std::string& body, size_t at) {
  int32_t v;
  std::memcpy(&v, body.data() + at, 4);  // little-endian, as the host is
  return v;
}
void SetBodyInt(std::string& body, size_t at, int32_t v) { std::memcpy(body.data() + at, &v, 4); }

// Body offsets: the settings block first, then the soften amount, the option
// bytes and the three delay records.
constexpr size_t MatrixCell(int32_t row, int32_t column) { return 12 + 4 * size_t(row * 9 + column); }
constexpr size_t Filter1ToEffects = MatrixCell(6, 7);
constexpr size_t Filter1ToOutput = MatrixCell(6, 8);
constexpr size_t ChorusOrder = 720 + 4;  // effect parameter 1
constexpr size_t SendTrackField = 756;
constexpr size_t Delay0 = 978;           // feedback, time, offset, volume, mode, then 3 bytes
constexpr size_t Delay0Feedback = Delay0, Delay0Time = Delay0 + 4, Delay0Volume = Delay0 + 12,
                 Delay0On = Delay0 + 22;

// The fixture patch: filter 1 feeds only the effects, no chorus, and delay 0
// echoes the send unchanged (feedback 0, volume 1.0) after a sixth of a beat,
// 3675 frames at 120 BPM and 44.1 kHz. The main output is then the send
// delayed, which shows what the send was. The defaults are checked first, so
// that a moved field cannot pass unseen.
bool PatchState(const std::string& saved, int32_t sendTrack, std::string& patched) {
  if (saved.size() < 4 || std::memcmp(saved.data(), "\x13\0\0\0", 4) != 0) return false;
  std::string body = Inflate(saved.substr(4));
  if (body.size() < Delay0 + 23) return false;
  const bool defaults = BodyInt(body, Filter1ToOutput) == 256 && BodyInt(body, Filter1ToEffects) == 0 &&
                        BodyInt(body, ChorusOrder) == 4 && BodyInt(body, SendTrackField) == -1 &&
                        BodyInt(body, Delay0Feedback) == 64 && BodyInt(body, Delay0Time) == 144 &&
                        BodyInt(body, Delay0Volume) == 64 && body[Delay0On] == 0;
  if (!defaults) return false;
  SetBodyInt(body, Filter1ToOutput, 0);
  SetBodyInt(body, Filter1ToEffects, 256);
  SetBodyInt(body, ChorusOrder, 0);
  SetBodyInt(body, SendTrackField, sendTrack);
  SetBodyInt(body, Delay0Feedback, 0);
  SetBodyInt(body, Delay0Time, 32);
  SetBodyInt(body, Delay0Volume, 128);
  body[Delay0On] = 1;
  patched = saved.substr(0, 4) + Deflate(body);
  return true;
}

constexpr int32_t EchoFrames = 3675;

// ---------------------------------------------------------------------------
// A spy between the plugin and the host's mix operations. It forwards them,
// and at each LockMix and UnlockMix compares the output and the tracks with
// what they held at the last unlock: a change seen at a lock, or after the
// render, was written outside the mix lock.

class TMixSpy {
 public:
  TMixSpy(TPluginHost& host, int32_t tracks) : host_(host), tracks_(tracks), trackWrites_(tracks, 0) {
    original_ = host.HostRecord()->Table;
    table_ = *original_;
    table_.GetMixBuffer = [](TVanticHostRecord* h, int32_t track) VANTIC_CALL {
      float* buffer = Active->original_->GetMixBuffer(h, track);
      (buffer ? Active->offered_ : Active->refused_)++;
      return buffer;
    };
    table_.LockMix = [](TVanticHostRecord* h) VANTIC_CALL {
      TMixSpy& s = *Active;
      // The host's mix lock is not recursive: a nested call would hang.
      if (s.depth_++ > 0) {
        ++s.nested_;
        return;
      }
      s.original_->LockMix(h);
      if (s.Snapshot() != s.seen_) ++s.outside_;
    };
    table_.UnlockMix = [](TVanticHostRecord* h) VANTIC_CALL {
      TMixSpy& s = *Active;
      if (--s.depth_ > 0) return;
      const std::vector<float> now = s.Snapshot();
      const size_t frame = s.FrameValues();
      if (!std::equal(now.begin(), now.begin() + frame, s.seen_.begin())) ++s.outputWrites_;
      for (int32_t t = 0; t < s.tracks_; ++t)
        if (!std::equal(now.begin() + frame * (t + 1), now.begin() + frame * (t + 2), s.seen_.begin() + frame * (t + 1)))
          ++s.trackWrites_[t];
      s.seen_ = now;
      s.original_->UnlockMix(h);
    };
    Active = this;
    host.HostRecord()->Table = &table_;
  }
  ~TMixSpy() {
    host_.HostRecord()->Table = original_;
    Active = nullptr;
  }
  TMixSpy(const TMixSpy&) = delete;
  TMixSpy& operator=(const TMixSpy&) = delete;

  // One block through the host, which zeroes the output and the tracks first.
  void RenderBlock() {
    seen_.assign(FrameValues() * (1 + tracks_), 0.0f);
    host_.RenderBlock();
    if (Snapshot() != seen_) ++outside_;
  }

  int64_t Offered() const { return offered_; }
  int64_t Refused() const { return refused_; }
  int32_t Nested() const { return nested_; }
  int32_t OutsideWrites() const { return outside_; }
  int32_t OutputWrites() const { return outputWrites_; }
  int32_t TrackWrites(int32_t track) const { return trackWrites_[track]; }

 private:
  static inline TMixSpy* Active = nullptr;

  size_t FrameValues() const { return 2 * static_cast<size_t>(host_.Settings().BlockLength); }
  std::vector<float> Snapshot() const {
    std::vector<float> all(host_.Output(), host_.Output() + FrameValues());
    for (int32_t t = 0; t < tracks_; ++t) all.insert(all.end(), host_.MixTrack(t), host_.MixTrack(t) + FrameValues());
    return all;
  }

  TPluginHost& host_;
  const int32_t tracks_;
  const TVanticHostTable* original_;
  TVanticHostTable table_;
  std::vector<float> seen_;
  int32_t depth_ = 0, nested_ = 0, outside_ = 0, outputWrites_ = 0;
  std::vector<int32_t> trackWrites_;
  int64_t offered_ = 0, refused_ = 0;
};

// ---------------------------------------------------------------------------

constexpr int32_t Blocks = 40;  // 10240 frames, the echo starts in block 14

struct TSendRun {
  std::vector<float> Output;               // all blocks, interleaved stereo
  std::vector<std::vector<float>> Tracks;  // each offered track, all blocks
  int32_t OutputWrites = 0, OutsideWrites = 0, Nested = 0;
  std::vector<int32_t> TrackWrites;
  int64_t Offered = 0, Refused = 0, MixLocks = 0, MixUnlocks = 0;
  int32_t LockErrors = 0;
};

// Offers Tracks mixer tracks, loads the fixture state with SendTrack, sets the
// send level and renders a held note.
bool RenderWithSend(const TPluginLibrary& library, bool renderQuality, int32_t tracks,
                    int32_t sendTrack, int32_t sendLevel, TSendRun& run) {
  TPluginHost host(library);
  THostSettings settings;
  settings.RenderQuality = renderQuality;
  if (!host.Start(settings)) return false;
  host.SetMixTracks(tracks);
  std::string saved, patched, loaded;
  if (!SaveInstanceState(host, saved) || !PatchState(saved, sendTrack, patched)) return false;
  if (!LoadInstanceState(host, patched) || !SaveInstanceState(host, loaded)) return false;
  if (BodyInt(Inflate(loaded.substr(4)), SendTrackField) != sendTrack) return false;
  host.Param(555, sendLevel, 1);  // the effects module's send level

  TMixSpy spy(host, tracks);
  run.Tracks.assign(tracks, {});
  if (!host.StartNote(60, 100)) return false;
  for (int32_t b = 0; b < Blocks; ++b) {
    spy.RenderBlock();
    const size_t values = 2 * static_cast<size_t>(settings.BlockLength);
    run.Output.insert(run.Output.end(), host.Output(), host.Output() + values);
    for (int32_t t = 0; t < tracks; ++t)
      run.Tracks[t].insert(run.Tracks[t].end(), host.MixTrack(t), host.MixTrack(t) + values);
  }
  run.OutputWrites = spy.OutputWrites();
  run.OutsideWrites = spy.OutsideWrites();
  run.Nested = spy.Nested();
  for (int32_t t = 0; t < tracks; ++t) run.TrackWrites.push_back(spy.TrackWrites(t));
  run.Offered = spy.Offered();
  run.Refused = spy.Refused();
  run.MixLocks = host.MixLockCalls();
  run.MixUnlocks = host.MixUnlockCalls();
  run.LockErrors = host.LockErrors();
  return true;
}

float Peak(const std::vector<float>& v) {
  float peak = 0.0f;
  for (float x : v) peak = std::max(peak, std::fabs(x));
  return peak;
}

class MixTrackSend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HavePlugin) GTEST_SKIP() << "Tavmir.so is not part of this build yet";
    ASSERT_TRUE(library.Open(TavmirFile)) << library.Error();
  }
  TPluginLibrary library;
};

TEST_F(MixTrackSend, ChosenTrackGetsTheSendTimesItsLevelInsideTheMixLock) {
  // The send level's curve: (11^(v/128) - 1) / 10.
  const float level64 = static_cast<float>((std::sqrt(11.0) - 1.0) / 10.0);
  struct TCase {
    const char* Name;
    bool RenderQuality;
    int32_t Tracks, SendTrack, Level;
    int32_t Receiver;  // -1: the host offers no such track
    float Gain;
  };
  const TCase cases[] = {
      {"track 1 of 2", false, 2, 1, 128, 1, 1.0f},
      {"track 0 of 2 at level 64", false, 2, 0, 64, 0, level64},
      {"render quality, at the host rate", true, 1, 0, 128, 0, 1.0f},
      {"no tracks offered", false, 0, 0, 128, -1, 0.0f},
      {"a track above the offered ones", false, 1, 3, 128, -1, 0.0f},
  };
  TSendRun plainDraft, plainRender;
  ASSERT_TRUE(RenderWithSend(library, false, 0, -1, 128, plainDraft));
  ASSERT_TRUE(RenderWithSend(library, true, 0, -1, 128, plainRender));
  ASSERT_GT(Peak(plainDraft.Output), 0.01f) << "the echo of the send is heard";
  ASSERT_GT(Peak(plainRender.Output), 0.01f);

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSendRun run;
    ASSERT_TRUE(RenderWithSend(library, c.RenderQuality, c.Tracks, c.SendTrack, c.Level, run));
    // The send never touches the main output.
    const TSendRun& plain = c.RenderQuality ? plainRender : plainDraft;
    EXPECT_TRUE(run.Output == plain.Output);
    EXPECT_EQ(run.OutsideWrites, 0);
    EXPECT_EQ(run.Nested, 0);
    EXPECT_EQ(run.LockErrors, 0);
    EXPECT_EQ(run.MixLocks, run.MixUnlocks);
    EXPECT_EQ(run.OutputWrites, Blocks - EchoFrames / 256) << "the echo reaches the output from block 14";

    for (int32_t t = 0; t < c.Tracks; ++t) {
      if (t != c.Receiver) {
        EXPECT_EQ(Peak(run.Tracks[t]), 0.0f) << "track " << t;
        EXPECT_EQ(run.TrackWrites[t], 0) << "track " << t;
      }
    }
    if (c.Receiver < 0) {
      // Asked for every block, answered nil, skipped: only the output locks.
      EXPECT_EQ(run.Offered, 0);
      EXPECT_EQ(run.Refused, Blocks);
      EXPECT_EQ(run.MixLocks, Blocks);
      continue;
    }
    EXPECT_EQ(run.Offered, Blocks);
    EXPECT_EQ(run.MixLocks, 2 * Blocks);
    EXPECT_EQ(run.TrackWrites[c.Receiver], Blocks) << "each block's send is written inside its own lock";
    // The track holds the send: the output EchoFrames later, times the gain.
    const std::vector<float>& track = run.Tracks[c.Receiver];
    const size_t shift = 2 * static_cast<size_t>(EchoFrames);
    const float tolerance = 1e-6f * Peak(plain.Output);
    size_t bad = 0, first = 0;
    for (size_t i = 0; i + shift < track.size(); ++i) {
      if (std::fabs(track[i] - c.Gain * plain.Output[i + shift]) > tolerance && bad++ == 0) first = i;
    }
    EXPECT_EQ(bad, 0u) << "first at value " << first << ": " << track[first] << " against "
                       << c.Gain * plain.Output[first + shift];
    EXPECT_GT(Peak(track), 0.01f * c.Gain);
  }
}

// Tracks announced after the send track was chosen: the last offered track
// stays chosen, one above the offered ones is lowered to the last.
TEST_F(MixTrackSend, AnnouncingTracksKeepsAnOfferedSendTrack) {
  struct TCase {
    int32_t SendTrack, Tracks, Kept;
  };
  for (const TCase& c : {TCase{1, 2, 1}, TCase{0, 1, 0}, TCase{3, 2, 1}}) {
    SCOPED_TRACE(c.SendTrack);
    TPluginHost host(library);
    ASSERT_TRUE(host.Start(THostSettings{}));
    std::string saved, patched, after;
    ASSERT_TRUE(SaveInstanceState(host, saved) && PatchState(saved, c.SendTrack, patched));
    ASSERT_TRUE(LoadInstanceState(host, patched));
    host.SetMixTracks(c.Tracks);
    ASSERT_TRUE(SaveInstanceState(host, after));
    EXPECT_EQ(BodyInt(Inflate(after.substr(4)), SendTrackField), c.Kept);
  }
}

}  // namespace
