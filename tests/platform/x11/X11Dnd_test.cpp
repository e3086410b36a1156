// File drags through XDND against an independent implementation: a small
// GTK 3 program (dnd_peer.py) on the same display, moved by xdotool.
#include "DndPeer.h"
#include "X11Fixture.h"
#include "x11/X11Dnd.h"

namespace {

class X11Dnd : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    if (!HasDndPeer()) GTEST_SKIP() << "python3-gi with GTK 3 is not installed";
    peer = std::make_unique<TDndPeer>();
  }
  void TearDown() override {
    peer.reset();
    X11Test::TearDown();
  }
  void StartPeer(const std::string& mode, int x, int y, const std::vector<std::string>& files = {}) {
    ASSERT_TRUE(peer->Start(mode, x, y, files, [&](const std::function<bool()>& done, int ms) {
      return PumpUntil(done, ms);
    })) << peer->Errors();
  }
  bool PeerSaid(const std::string& text) { return peer->Said(text); }
  std::string File(const std::string& name) { return peer->File(name); }

  std::unique_ptr<TDndPeer> peer;
};

}  // namespace

TEST(X11UriList, EncodesAndDecodes) {
  const std::vector<std::string> paths{"/tmp/a b/\xC3\xA4.wav", "/tmp/50%.txt"};
  const std::string list = EncodeUriList(paths);
  EXPECT_EQ(list, "file:///tmp/a%20b/%C3%A4.wav\r\nfile:///tmp/50%25.txt\r\n");
  EXPECT_EQ(DecodeUriList(list), paths);
  EXPECT_EQ(DecodeUriList("# comment\r\nfile://localhost/x\nhttp://example.org/y\r\nfile://elsewhere/z\r\n"
                          "file:///bad%2\r\nfile:///nul%00\r\n"),
            (std::vector<std::string>{"/x"}));
  EXPECT_EQ(ChooseEffect(DROPEFFECT_COPY | DROPEFFECT_MOVE, 0), DROPEFFECT_MOVE);
  EXPECT_EQ(ChooseEffect(DROPEFFECT_COPY | DROPEFFECT_MOVE, ModControl), DROPEFFECT_COPY);
  EXPECT_EQ(ChooseEffect(DROPEFFECT_COPY | DROPEFFECT_LINK, ModControl | ModShift), DROPEFFECT_LINK);
  EXPECT_EQ(ChooseEffect(DROPEFFECT_COPY, ModShift), DROPEFFECT_COPY);
}

TEST_F(X11Dnd, OurDragDeliversBothPathsToThePeer) {
  const std::string spaced = File("with space \xC3\xA4.wav");
  const std::string longName = File(std::string(300 - peer->Dir().string().size() - 5, 'n') + ".wav");
  ASSERT_EQ(longName.size(), 300u);
  StartPeer("target", 700, 100);
  ShellPumping("xdotool mousemove 200 200 mousedown 1");
  std::thread mover([] {
    Shell("sleep 0.3; xdotool mousemove 750 150 sleep 0.2 mousemove 760 160 sleep 0.3 mousemove 765 165 "
          "sleep 0.3 mouseup 1");
  });
  bool asked = false;
  TDragHooks hooks;
  hooks.Data = [&] { asked = true; };
  const TDragResult result = backend_->DoDragDrop({spaced, longName}, DROPEFFECT_COPY, hooks);
  mover.join();
  EXPECT_TRUE(result.Dropped);
  EXPECT_EQ(result.Effect, DROPEFFECT_COPY);
  EXPECT_TRUE(asked);
  ASSERT_TRUE(PumpUntil([&] { return PeerSaid("action"); }, 3000));
  const std::string said = peer->Output();
  EXPECT_NE(said.find("uri " + EncodeUriList({spaced}).substr(0, EncodeUriList({spaced}).size() - 2) + "\n"),
            std::string::npos) << said;
  EXPECT_NE(said.find("uri " + EncodeUriList({longName}).substr(0, EncodeUriList({longName}).size() - 2) + "\n"),
            std::string::npos);
  EXPECT_NE(said.find("action copy"), std::string::npos);
}

TEST_F(X11Dnd, EscapeCancelsOurDrag) {
  StartPeer("target", 700, 100);
  ShellPumping("xdotool mousemove 200 200 mousedown 1");
  std::thread mover([] { Shell("sleep 0.3; xdotool mousemove 750 150 sleep 0.3 key Escape sleep 0.2 mouseup 1"); });
  const TDragResult result = backend_->DoDragDrop({File("a.wav")}, DROPEFFECT_COPY, {});
  mover.join();
  EXPECT_FALSE(result.Dropped);
  Pump(300);
  EXPECT_FALSE(PeerSaid("uri"));
}

class X11DndTarget : public X11Dnd {
 protected:
  void TearDown() override {
    window_.reset();
    X11Dnd::TearDown();
  }
  void Drag(uint32_t answer) {
    TWindowParams p;
    p.Bounds = {100, 100, 400, 300};
    window_ = Shown(p, sink_);
    ASSERT_TRUE(window_);
    window_->AcceptDrops(true);
    sink_.DropAnswer = answer;
    path_ = File("dropped file \xC3\xA4.wav");
    StartPeer("source", 700, 100, {path_});
    ShellPumping("xdotool mousemove 750 150 mousedown 1 sleep 0.1 mousemove 760 160 sleep 0.1 mousemove 780 170 "
                 "sleep 0.2 mousemove 300 200 sleep 0.2 mousemove 250 210 sleep 0.2 mousemove 240 220 sleep 0.3 "
                 "mouseup 1");
    PumpUntil([&] { return PeerSaid("end"); }, 5000);
  }
  TRecordingSink sink_;
  std::unique_ptr<INativeWindow> window_;
  std::string path_;
};

TEST_F(X11DndTarget, ThePeersDragDropsOntoOurWindow) {
  Drag(DROPEFFECT_COPY);
  EXPECT_EQ(sink_.Log, (std::vector<std::string>{"enter", "over", "drop"}));
  EXPECT_EQ(sink_.DropPaths, std::vector<std::string>{path_});
  EXPECT_FALSE(PeerSaid("failed"));
}

TEST_F(X11DndTarget, OurRefusalReachesThePeer) {
  Drag(DROPEFFECT_NONE);
  EXPECT_TRUE(PeerSaid("failed")) << peer->Output();
  EXPECT_TRUE(sink_.Log.empty() || sink_.Log.back() == "leave");
}

TEST_F(X11Test, OurDragOverOurOwnWindowIsServedInProcess) {
  TRecordingSink sink;
  TWindowParams p;
  p.Bounds = {500, 500, 700, 650};
  auto w = Shown(p, sink);
  ASSERT_TRUE(w);
  w->AcceptDrops(true);
  sink.DropAnswer = DROPEFFECT_MOVE;
  ShellPumping("xdotool mousemove 100 100 mousedown 1");
  std::thread mover([] { Shell("sleep 0.3; xdotool mousemove 550 550 sleep 0.2 mousemove 560 560 sleep 0.2 mouseup 1"); });
  std::vector<uint32_t> feedback;
  TDragHooks hooks;
  hooks.Feedback = [&](uint32_t effect) { feedback.push_back(effect); };
  const TDragResult result = backend_->DoDragDrop({"/tmp/x.wav"}, DROPEFFECT_COPY | DROPEFFECT_MOVE, hooks);
  mover.join();
  EXPECT_TRUE(result.Dropped);
  EXPECT_EQ(result.Effect, DROPEFFECT_MOVE);
  EXPECT_EQ(sink.Log, (std::vector<std::string>{"enter", "over", "drop"}));
  EXPECT_EQ(sink.DropPaths, std::vector<std::string>{"/tmp/x.wav"});
  ASSERT_FALSE(feedback.empty());
  EXPECT_EQ(feedback.back(), DROPEFFECT_MOVE);
}
