// A TDIB through the X11 CLIPBOARD selection: xclip and ImageMagick read what
// we copy and hand us what they hold.
#include <gtest/gtest.h>

#include "DIBTestSupport.h"
#include "X11Fixture.h"
#include "x11/X11Clipboard.h"

namespace {

class DIBClipboardX11 : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    StartImageCode();
    clipboard_ = backend_->Clipboard(ClipboardFormatName);
    ASSERT_NE(clipboard_, nullptr);
    previous_ = SetClipboard(clipboard_);
    dir_ = ::testing::TempDir();
  }
  void TearDown() override {
    if (clipboard_ != nullptr) SetClipboard(previous_);
    X11Test::TearDown();
  }
  IClipboard* clipboard_ = nullptr;
  IClipboard* previous_ = nullptr;
  std::string dir_;
};

TEST_F(DIBClipboardX11, PeersReadOurCopyAndWePasteTheirs) {
  TDIB d(37, 13, 24, true);
  FillPattern(d, 5);
  ASSERT_TRUE(d.CopyToClipboard());
  EXPECT_EQ(ShellPumping("xclip -selection clipboard -t image/bmp -o | /usr/bin/identify -format '%w %h' -"), "37 13");

  // ImageMagick's BMP3 file, handed over by xclip, pastes with its pixels.
  const std::string file = dir_ + "/peer.bmp";
  Shell("/usr/bin/convert -size 9x5 gradient:red-blue BMP3:" + file);
  const Atom selection = XInternAtom(peer_, "CLIPBOARD", False);
  const Window before = XGetSelectionOwner(peer_, selection);
  Shell("xclip -selection clipboard -t image/bmp -i " + file + " >/dev/null 2>&1");
  ASSERT_TRUE(PumpUntil([&] {
    const Window now = XGetSelectionOwner(peer_, selection);
    return now != None && now != before;
  }));
  TDIB pasted;
  ASSERT_TRUE(pasted.PasteFromClipboard());
  ASSERT_EQ(pasted.Width(), 9);
  ASSERT_EQ(pasted.Height(), 5);
  TDIB fromFile;
  fromFile.LoadFromFile(file);
  EXPECT_EQ(AllPixels(pasted), AllPixels(fromFile));
  // The file's pixels are ImageMagick's own: the top-left is red.
  EXPECT_EQ(pasted.Pixels(0, 4), 0x0000FFu);
}

}  // namespace
