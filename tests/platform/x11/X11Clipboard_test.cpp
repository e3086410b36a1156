// The CLIPBOARD selection against xclip, an independent peer: our targets,
// large data both ways through INCR, text encodings, pictures and refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "X11Fixture.h"
#include "x11/X11Clipboard.h"

namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 12345;
  for (auto& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A 2 x 2 DIB at 24 bits, bottom-up, rows padded to four bytes.
std::vector<uint8_t> SmallDib() {
  std::vector<uint8_t> dib(40 + 16, 0);
  const uint8_t header[] = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  std::copy(std::begin(header), std::end(header), dib.begin());
  for (size_t i = 40; i < dib.size(); ++i) dib[i] = static_cast<uint8_t>(i * 7);
  return dib;
}

class X11ClipboardTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    clipboard_ = backend_->Clipboard(ClipboardFormatName);
    ASSERT_NE(clipboard_, nullptr);
    dir_ = ::testing::TempDir();
  }
  // Hands the selection to an xclip that serves it in the background.
  void PeerOwns(const std::string& command) {
    const Atom selection = XInternAtom(peer_, "CLIPBOARD", False);
    const Window before = XGetSelectionOwner(peer_, selection);
    Shell(command + " >/dev/null 2>&1");
    ASSERT_TRUE(PumpUntil([&] {
      const Window now = XGetSelectionOwner(peer_, selection);
      return now != None && now != before;
    }));
  }
  void XclipOwns(const std::string& file, const std::string& target) {
    PeerOwns("xclip -selection clipboard -t '" + target + "' -i " + file);
  }
  IClipboard* clipboard_ = nullptr;
  std::string dir_;
};

TEST_F(X11ClipboardTest, OffersEveryFormatToXclipIncludingIncrData) {
  const TClipboardFormat preset = RegisterClipboardFormat("Tavmir synthesizer state");
  const std::vector<uint8_t> wav = Pattern(20'000'000);
  const std::string text = "caf\xC3\xA9";
  clipboard_->Open();
  EXPECT_TRUE(clipboard_->Put(CF_TEXT, std::vector<uint8_t>(text.begin(), text.end())));
  EXPECT_TRUE(clipboard_->Put(CF_WAVE, wav));
  EXPECT_TRUE(clipboard_->Put(CF_DIB, SmallDib()));
  EXPECT_TRUE(clipboard_->Put(preset, {1, 2, 3}));
  clipboard_->Close();

  const std::string targets = ShellPumping("xclip -selection clipboard -t TARGETS -o");
  for (const char* t : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT", "STRING", "text/plain;charset=utf-8",
                        "audio/wav", "image/bmp", "Tavmir synthesizer state"})
    EXPECT_NE(targets.find(std::string(t) + "\n"), std::string::npos) << t << " in\n" << targets;

  WriteFile(dir_ + "/put.wav", wav);
  EXPECT_EQ(ShellPumping("xclip -selection clipboard -t audio/wav -o > " + dir_ + "/got.wav && cmp " + dir_ +
                         "/put.wav " + dir_ + "/got.wav && echo same"),
            "same\n");
  EXPECT_EQ(ShellPumping("xclip -selection clipboard -t image/bmp -o | identify -format '%m %wx%h' -"), "BMP3 2x2");
  EXPECT_EQ(ShellPumping("xclip -selection clipboard -o"), text);
  EXPECT_EQ(ShellPumping("xclip -selection clipboard -t STRING -o | od -An -tx1 | tr -d ' \\n'"), "636166e9");
  // Our own data answers without the display.
  std::vector<uint8_t> back;
  ASSERT_TRUE(clipboard_->Get(CF_DIB, back));
  EXPECT_EQ(back, SmallDib());
}

TEST_F(X11ClipboardTest, PastesWhatXclipHolds) {
  const std::vector<uint8_t> wav = Pattern(20'000'000);
  WriteFile(dir_ + "/big.wav", wav);
  XclipOwns(dir_ + "/big.wav", "audio/wav");
  EXPECT_TRUE(clipboard_->Has(CF_WAVE));
  EXPECT_FALSE(clipboard_->Has(CF_TEXT));
  std::vector<uint8_t> got;
  ASSERT_TRUE(clipboard_->Get(CF_WAVE, got));
  EXPECT_TRUE(got == wav) << got.size() << " bytes";

  // A new owner with text: Has follows it.
  PeerOwns("printf '\xC3\xA4" "50%%' | xclip -selection clipboard");
  EXPECT_TRUE(clipboard_->Has(CF_TEXT));
  EXPECT_FALSE(clipboard_->Has(CF_WAVE));
  ASSERT_TRUE(clipboard_->Get(CF_TEXT, got));
  EXPECT_EQ(std::string(got.begin(), got.end()), "\xC3\xA4" "50%");

  // A picture: whole, it arrives without its file header; cut short, refused.
  std::vector<uint8_t> bmp = *BmpFileFromDib(SmallDib());
  WriteFile(dir_ + "/whole.bmp", bmp);
  XclipOwns(dir_ + "/whole.bmp", "image/bmp");
  ASSERT_TRUE(clipboard_->Get(CF_DIB, got));
  EXPECT_EQ(got, SmallDib());
  bmp.resize(bmp.size() - 3);
  WriteFile(dir_ + "/short.bmp", bmp);
  XclipOwns(dir_ + "/short.bmp", "image/bmp");
  EXPECT_TRUE(clipboard_->Has(CF_DIB));
  EXPECT_FALSE(clipboard_->Get(CF_DIB, got));

  // Taking the selection back ends the peer.
  EXPECT_TRUE(clipboard_->Put(CF_TEXT, {'x'}));
  EXPECT_TRUE(clipboard_->Has(CF_TEXT));
}

TEST_F(X11ClipboardTest, ARequestorThatStopsReadingIsDroppedAfterFiveSeconds) {
  ASSERT_TRUE(clipboard_->Put(CF_WAVE, Pattern(20'000'000)));
  // The requestor: a window of the peer connection that asks for INCR data,
  // takes one chunk, then falls silent.
  const Window requestor = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(peer_, "PEER_DATA", False);
  auto typeNow = [&] {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(peer_, requestor, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                       &data);
    if (data) XFree(data);
    return type;
  };
  XConvertSelection(peer_, XInternAtom(peer_, "CLIPBOARD", False), XInternAtom(peer_, "audio/wav", False), property,
                    requestor, CurrentTime);
  XSync(peer_, False);
  XEvent ev;
  ASSERT_TRUE(PumpUntil([&] { return XCheckTypedWindowEvent(peer_, requestor, SelectionNotify, &ev) == True; }));
  ASSERT_EQ(ev.xselection.property, property);
  ASSERT_EQ(typeNow(), XInternAtom(peer_, "INCR", False));
  // Deleting the size asks for the first chunk.
  XDeleteProperty(peer_, requestor, property);
  XSync(peer_, False);
  ASSERT_TRUE(PumpUntil([&] { return typeNow() == XInternAtom(peer_, "audio/wav", False); }));

  Pump(static_cast<int>(TX11Clipboard::StallMs) + 500);
  // Read too late: no further chunk comes.
  XDeleteProperty(peer_, requestor, property);
  XSync(peer_, False);
  Pump(500);
  EXPECT_EQ(typeNow(), static_cast<Atom>(None));
  XDestroyWindow(peer_, requestor);
  XSync(peer_, False);
}

TEST(X11ClipboardDib, FileHeaderFollowsHeaderMasksAndPalette) {
  struct Case {
    std::vector<uint8_t> Dib;
    uint32_t Offset;
  };
  std::vector<uint8_t> paletted(40 + 256 * 4 + 4, 0);
  paletted[0] = 40; paletted[4] = 1; paletted[8] = 1; paletted[12] = 1; paletted[14] = 8;
  std::vector<uint8_t> fields(40 + 12 + 4, 0);
  fields[0] = 40; fields[4] = 1; fields[8] = 1; fields[12] = 1; fields[14] = 32; fields[16] = 3;
  std::vector<uint8_t> core(12 + 2 * 3 + 4, 0);
  core[0] = 12; core[4] = 1; core[6] = 1; core[8] = 1; core[10] = 1;
  for (const Case& c : {Case{SmallDib(), 54}, Case{paletted, 14 + 40 + 1024}, Case{fields, 14 + 52},
                        Case{core, 14 + 18}}) {
    auto file = BmpFileFromDib(c.Dib);
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)[10] | (*file)[11] << 8, static_cast<int>(c.Offset));
    EXPECT_EQ(DibFromBmpFile(*file), c.Dib);
  }
  std::vector<uint8_t> odd = SmallDib();
  odd[0] = 64;  // a header size the reader does not know
  EXPECT_FALSE(BmpFileFromDib(odd));
  auto file = *BmpFileFromDib(SmallDib());
  file[1] = 'X';
  EXPECT_FALSE(DibFromBmpFile(file));
}

}  // namespace
