#include <fstream>

#include "RecordingDC.h"
#include "VclFixture.h"
#include "headless/HeadlessClipboard.h"
#include "vcl/ImgList.h"

TEST_F(VclTest, CanvasEventsLockingAndText) {
  TSurface s(64, 32, 32);
  TRecordingDC dc(s);
  TCanvas canvas;
  canvas.SetHandle(&dc);
  std::vector<std::string> order;
  struct TOrder {
    std::vector<std::string>* Log;
    TRecordingDC* Dc;
    void Changing(TObject*) { Log->push_back("changing" + std::to_string(Dc->Log_.size())); }
    void Change(TObject*) { Log->push_back("change" + std::to_string(Dc->Log_.size())); }
  } o{&order, &dc};
  canvas.OnChanging = TNotifyEvent::Of<&TOrder::Changing>(&o);
  canvas.OnChange = TNotifyEvent::Of<&TOrder::Change>(&o);
  canvas.Brush.SetColor(clRed);
  canvas.FillRect({0, 0, 10, 10});
  canvas.FrameRect({0, 0, 20, 20});
  EXPECT_EQ(order, (std::vector<std::string>{"changing0", "change1", "changing1", "change5"}));
  EXPECT_EQ(s.Pixel(5, 5) & 0xFFFFFF, Px(clRed));
  // Locks are counted.
  canvas.Lock();
  canvas.Lock();
  EXPECT_FALSE(canvas.TryLock());
  canvas.Unlock();
  canvas.Unlock();
  EXPECT_TRUE(canvas.TryLock());
  EXPECT_EQ(canvas.LockCount(), 1);
  // The test font's cell is 7 wide and 13 high.
  EXPECT_EQ(canvas.TextWidth("Master"), 42);
  EXPECT_EQ(canvas.TextHeight("Master"), 13);
  canvas.Font.SetStyle(fsBold);
  EXPECT_EQ(canvas.TextWidth("Master"), 48);
  // Size and height.
  TFontObject font;
  font.SetSize(-8);
  EXPECT_EQ(font.Height(), 11);
  font.SetHeight(11);
  EXPECT_EQ(font.Size(), -8);
  font.SetHeight(-16);
  EXPECT_EQ(font.Size(), 12);
}

TEST_F(VclTest, SystemColoursAndPaletteRelativeValues) {
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0u);
  EXPECT_EQ(ColorToRGB(clHighlight), 0xD77800u);
  EXPECT_EQ(ColorToRGB(0x02C0B9B0), 0x02C0B9B0u);
  EXPECT_EQ(ColorToRGB(clGray), 0x808080u);
  TSurface s(4, 4, 32);
  TDC dc(s);
  TCanvas canvas;
  canvas.SetHandle(&dc);
  canvas.Brush.SetColor(0x02C0B9B0);
  canvas.FillRect({0, 0, 4, 4});
  EXPECT_EQ(s.Pixel(1, 1) & 0xFFFFFF, PixelOfColor(0xC0B9B0));
}

TEST_F(VclTest, PicturesLoadByExtensionIgnoringCase) {
  const std::string path = ::testing::TempDir() + "/vcl_picture.BMP";
  {
    TBitmap b;
    b.SetSize(3, 2);
    b.Canvas().Brush.SetColor(clBlue);
    b.Canvas().FillRect({0, 0, 3, 2});
    b.SaveToFile(path);
  }
  TPicture::RegisterFileFormat("bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); });
  TPicture picture;
  picture.LoadFromFile(path);
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Width(), 3);
  EXPECT_EQ(static_cast<TBitmap*>(picture.Graphic())->Surface().Pixel(2, 1) & 0xFFFFFF, Px(clBlue));
  EXPECT_THROW(picture.LoadFromFile(::testing::TempDir() + "/x.unknown"), std::runtime_error);
  // A truncated file is refused, and the picture keeps what it had.
  std::ofstream(::testing::TempDir() + "/bad.bmp") << "BM";
  EXPECT_ANY_THROW(picture.LoadFromFile(::testing::TempDir() + "/bad.bmp"));
  EXPECT_EQ(picture.Width(), 3);
  TPicture::UnregisterFileFormat("BMP");
  // An image list draws its frames with the masked colour left out.
  TBitmap strip;
  strip.SetSize(8, 4);
  strip.Canvas().Brush.SetColor(clFuchsia);
  strip.Canvas().FillRect({0, 0, 8, 4});
  strip.Canvas().Brush.SetColor(clGreen);
  strip.Canvas().FillRect({4, 0, 6, 4});
  TImageList images(nullptr);
  images.Width = images.Height = 4;
  EXPECT_EQ(images.AddMasked(&strip, clFuchsia), 0);
  EXPECT_EQ(images.Count(), 2);
  TSurface target(4, 4, 32);
  target.Fill(0xFFFFFF);
  TDC dc(target);
  TCanvas canvas;
  canvas.SetHandle(&dc);
  images.Draw(canvas, 0, 0, 1);
  EXPECT_EQ(target.Pixel(1, 1) & 0xFFFFFF, Px(clGreen));
  EXPECT_EQ(target.Pixel(3, 1) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(VclTest, PicturesGoThroughTheClipboardByTheirRegisteredFormats) {
  THeadlessClipboard& board = HeadlessClipboard();
  board.RemoveAll();
  auto blue = std::make_unique<TBitmap>();
  blue->SetSize(3, 2);
  blue->Canvas().Brush.SetColor(clBlue);
  blue->Canvas().FillRect({0, 0, 3, 2});
  TPicture source;
  source.SetGraphic(std::move(blue));
  ASSERT_TRUE(source.CopyToClipboard());
  // The block is the bitmap without its file header.
  std::vector<uint8_t> dib;
  ASSERT_TRUE(Clipboard().Get(CF_DIB, dib));
  EXPECT_EQ(dib.size(), 40u + 12u * 2u);
  EXPECT_EQ(dib[0], 40);
  TPicture pasted;
  ASSERT_TRUE(pasted.PasteFromClipboard());
  EXPECT_EQ(pasted.Width(), 3);
  EXPECT_EQ(static_cast<TBitmap*>(pasted.Graphic())->Surface().Pixel(2, 1) & 0xFFFFFF, Px(clBlue));
  // A named format of the program's own, registered for a graphic class.
  const TClipboardFormat own = RegisterClipboardFormat("vcl test picture");
  EXPECT_FALSE(TPicture::SupportsClipboardFormat(own));
  TPicture::RegisterClipboardFormat(own, [] { return std::make_unique<TBitmap>(); });
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(own));
  board.RemoveAll();
  board.SetFormat(own, dib);
  TPicture fromOwn;
  ASSERT_TRUE(fromOwn.PasteFromClipboard());
  EXPECT_EQ(fromOwn.Height(), 2);
  TPicture::UnregisterClipboardFormat(own);
  EXPECT_FALSE(fromOwn.PasteFromClipboard());
  EXPECT_THROW(fromOwn.LoadFromClipboardFormat(own, dib, 0), std::runtime_error);
  EXPECT_ANY_THROW(fromOwn.LoadFromClipboardFormat(CF_DIB, {1, 2, 3}, 0));
  EXPECT_EQ(fromOwn.Height(), 2);
  // A refusing clipboard answers false and keeps what it held.
  board.SetRefuse(true);
  EXPECT_FALSE(source.CopyToClipboard());
  board.SetRefuse(false);
  EXPECT_TRUE(Clipboard().Has(own));
  EXPECT_FALSE(TPicture().CopyToClipboard());
  board.RemoveAll();
}

TEST_F(VclTest, GraphicsStreamTheirBinaryDataProperty) {
  TBitmap empty;
  EXPECT_TRUE(WriteBinaryProperties(empty).empty());
  TBitmap blue;
  blue.SetSize(2, 2);
  blue.Canvas().Brush.SetColor(clBlue);
  blue.Canvas().FillRect({0, 0, 2, 2});
  const TBinaryProperties blocks = WriteBinaryProperties(blue);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks.count("Data"), 1u);
  TBitmap read;
  ReadBinaryProperties(read, blocks);
  EXPECT_EQ(read.Width(), 2);
  EXPECT_EQ(read.Surface().Pixel(1, 1) & 0xFFFFFF, Px(clBlue));
  // A graphic of its own form of data is read and written through it.
  struct TTagged : TBitmap {
    std::string Seen;
    void WriteData(TStream& s) const override { s.Write("tag", 3); }
    void ReadData(TStream& s) override {
      char b[8] = {};
      Seen.assign(b, static_cast<size_t>(s.Read(b, sizeof b)));
    }
  } tagged;
  tagged.SetSize(1, 1);
  const TBinaryProperties own = WriteBinaryProperties(tagged);
  EXPECT_EQ(own.at("Data"), (std::vector<uint8_t>{'t', 'a', 'g'}));
  ReadBinaryProperties(tagged, own);
  EXPECT_EQ(tagged.Seen, "tag");
  // Blocks of other names are left alone.
  ReadBinaryProperties(tagged, {{"Other", {1, 2}}});
  EXPECT_EQ(tagged.Seen, "tag");
}

TEST_F(VclTest, HintsFollowTheMouse) {
  auto form = MakeForm({0, 0, 200, 100});
  TBlock master(form.get(), nullptr, "master"), other(form.get(), nullptr, "other");
  master.SetBounds(0, 0, 100, 100);
  master.Hint = "|^b^aMaster level";
  other.SetBounds(100, 0, 100, 100);
  TPanelProbe holder(form.get());
  holder.SetBounds(100, 0, 100, 100);
  holder.Hint = "Short|Long part";
  holder.SetParent(form.get());
  other.SetBounds(0, 0, 100, 100);
  other.SetParent(&holder);
  master.SetParent(form.get());
  form->Show();
  Pump();
  std::vector<std::string> hints;
  struct THints {
    std::vector<std::string>* Log;
    void On(TObject*) { Log->push_back(Application->Hint()); }
  } h{&hints};
  Application->OnHint = TNotifyEvent::Of<&THints::On>(&h);
  input.MoveTo({10, 10});
  Pump();
  EXPECT_EQ(Application->HintControl(), &master);
  input.MoveTo({20, 10});
  Pump();
  input.MoveTo({150, 10});
  Pump();
  EXPECT_EQ(Application->HintControl(), &other);
  EXPECT_EQ(hints, (std::vector<std::string>{"^b^aMaster level", "Long part"}));
  EXPECT_EQ(GetShortHint("Short|Long part"), "Short");
  // With the switch on, idle processing leaves the hint alone.
  Application->NoIdleHint = true;
  input.MoveTo({10, 10});
  Pump();
  EXPECT_EQ(hints.size(), 2u);
  EXPECT_EQ(Application->HintControl(), &master);
}
