// A file dragged from another program (the GTK peer, over XDND) onto a
// control base that takes dropped files: the handler hears the whole path,
// however long and whatever it holds, at the client point of the drop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DIBTestSupport.h"
#include "QuickControls.h"
#include "vcl/Forms.h"

#include "X11ToolkitFixture.h"

namespace {

class TDropPanel : public TExtraQuickCustomControl {
 public:
  using TExtraQuickCustomControl::TExtraQuickCustomControl;
};

struct TDrops {
  std::vector<std::string> Lines;
  void Drop(TStringList* files, TPoint p) {
    std::string line = "drop";
    for (int32_t i = 0; i < files->Count(); ++i) line += " " + files->Strings(i);
    Lines.push_back(line + " @" + std::to_string(p.X) + "," + std::to_string(p.Y));
  }
};

// Characters, not bytes, of a UTF-8 text.
size_t Characters(const std::string& text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A file in the peer's folder whose full path is Length characters long,
// with a space and an "ä" in each part; folders nest where one name would
// pass the file system's limit.
std::string LongPath(const TDndPeer& peer, size_t length) {
  const std::string folder = "folder \xC3\xA4 " + std::string(100, 'f');
  const std::string stem = "dropped \xC3\xA4 ";
  const std::string extension = ".wav";
  std::filesystem::path relative;
  for (;;) {
    const size_t used = Characters((peer.Dir() / relative).string()) + 1;  // and the separator
    if (used + Characters(stem) + extension.size() > length) return "";  // the folder alone is too long
    if (length - used <= 200) {
      std::filesystem::create_directories(peer.Dir() / relative);
      const std::string name =
          stem + std::string(length - used - Characters(stem) - extension.size(), 'n') + extension;
      return peer.File((relative / name).string());
    }
    relative /= folder;
  }
}

}  // namespace

TEST_F(X11Toolkit, ALongPathDroppedFromAnotherProgramArrivesWhole) {
  if (!HasDndPeer()) GTEST_SKIP() << "python3-gi with GTK 3 is not installed";
  StartImageCode();
  auto form = ShownForm({100, 100, 400, 300}, clGray);
  TDropPanel panel(form.get());
  panel.SetBounds(50, 50, 200, 100);
  panel.SetParent(form.get());
  TDrops drops;
  panel.SetOnDropFiles(TOnDropFilesEvent::Of<&TDrops::Drop>(&drops));  // before the form has a window
  ASSERT_TRUE(Show(*form));
  TDndPeer peer;
  const std::string path = LongPath(peer, 300);
  ASSERT_EQ(Characters(path), 300u) << path;
  ASSERT_TRUE(std::filesystem::exists(path));
  // Let go at screen (240, 220): the panel's client point (90, 70).
  ASSERT_TRUE(DragFromPeer(peer, {path})) << peer.Errors();
  EXPECT_EQ(drops.Lines, (std::vector<std::string>{"drop " + path + " @90,70"}));
  EXPECT_FALSE(peer.Said("failed")) << peer.Output();
}
