// The BMP reader and writer, loading by extension, conversions, the
// clipboard and the hostile-input table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "BmpBuilder.h"
#include "Clipboard.h"
#include "DIBTestSupport.h"

namespace {

using DIBFiles = DIBTest;

std::string TempDir() {
  const std::string dir = std::filesystem::temp_directory_path() / ("dibfiles_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream f(name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::unique_ptr<TDIB> LoadBmp(const std::vector<uint8_t>& bytes) {
  auto d = std::make_unique<TDIB>();
  TMemoryStream s = StreamOf(bytes);
  d->LoadFromStream(s);
  return d;
}

// A 5 x 3 picture at 8 bits: index (x + 2y) % 6, stored bottom-up, top-down
// and with a core header.
std::vector<uint8_t> IndexRows(bool topDown, int32_t stride = 8) {
  std::vector<uint8_t> pixels;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t y = topDown ? i : 2 - i;
    for (int32_t x = 0; x < stride; ++x) pixels.push_back(x < 5 ? static_cast<uint8_t>((x + 2 * y) % 6) : 0);
  }
  return pixels;
}
const std::vector<uint32_t> kPalette6 = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0xFFFFFF};

TEST_F(DIBFiles, HeaderFormsAndRowOrdersReadAlike) {
  TBmpSpec spec;
  spec.Width = 5;
  spec.Height = 3;
  spec.BitCount = 8;
  spec.ColorsUsed = 6;
  spec.Palette = kPalette6;
  spec.Pixels = IndexRows(false);
  auto bottomUpOwner = LoadBmp(BuildBmp(spec));
  TDIB& bottomUp = *bottomUpOwner;
  spec.Height = -3;
  spec.Pixels = IndexRows(true);
  auto topDownOwner = LoadBmp(BuildBmp(spec));
  TDIB& topDown = *topDownOwner;
  TBmpSpec core = spec;
  core.Core = true;
  core.Height = 3;
  core.Palette.resize(256, 0);  // a core header's table has 2^depth entries
  core.Pixels = IndexRows(false);
  auto coreHeaderOwner = LoadBmp(BuildBmp(core));
  TDIB& coreHeader = *coreHeaderOwner;
  ASSERT_EQ(bottomUp.Width(), 5);
  ASSERT_EQ(bottomUp.BitCount, 8);
  EXPECT_EQ(AllPixels(bottomUp), AllPixels(topDown));
  EXPECT_EQ(AllPixels(bottomUp), AllPixels(coreHeader));
  EXPECT_EQ(bottomUp.Pixels(1, 2), 0x0000FFu) << "top row, index 1: red as TColor";
}

TEST_F(DIBFiles, SixteenBitLayouts) {
  // 2 x 1 pixels: pure red, pure green.
  TBmpSpec spec;
  spec.Width = 2;
  spec.BitCount = 16;
  spec.Pixels = {0x00, 0x7C, 0xE0, 0x03};  // 5-5-5
  auto d555Owner = LoadBmp(BuildBmp(spec));
  TDIB& d555 = *d555Owner;
  EXPECT_EQ(d555.PixelLayoutNow.RMask, 0x7C00);
  EXPECT_EQ(d555.Pixels(0, 0), 0x0000FFu);
  EXPECT_EQ(d555.Pixels(1, 0), 0x00FF00u);
  spec.Compression = 3;
  spec.Masks = {0xF800, 0x7E0, 0x1F};
  spec.Pixels = {0x00, 0xF8, 0xE0, 0x07};
  auto d565Owner = LoadBmp(BuildBmp(spec));
  TDIB& d565 = *d565Owner;
  EXPECT_EQ(d565.PixelLayoutNow.RMask, 0xF800);
  EXPECT_EQ(d565.Pixels(0, 0), 0x0000FFu);
  EXPECT_EQ(d565.Pixels(1, 0), 0x00FF00u);
  // Save and load keep the layout and the pixels.
  TMemoryStream s;
  d565.SaveToStream(s);
  auto backOwner = LoadBmp(BytesOf(s));
  TDIB& back = *backOwner;
  EXPECT_EQ(back.PixelLayoutNow.GMask, 0x7E0);
  EXPECT_EQ(AllPixels(back), AllPixels(d565));
}

TEST_F(DIBFiles, RunLengthDataEqualTheUncompressedPicture) {
  // RLE8 of the 5 x 3 index picture: the bottom row as a run and a literal,
  // a delta into the middle row, a line end, the top row, end of picture.
  TBmpSpec plain;
  plain.Width = 5;
  plain.Height = 3;
  plain.BitCount = 8;
  plain.ColorsUsed = 6;
  plain.Palette = kPalette6;
  std::vector<uint8_t> rows(24, 0);
  const uint8_t bottom[5] = {4, 4, 0, 1, 2}, middle[5] = {0, 0, 3, 3, 3}, top[5] = {5, 1, 2, 3, 4};
  std::memcpy(&rows[0], bottom, 5);
  std::memcpy(&rows[8], middle, 5);
  std::memcpy(&rows[16], top, 5);
  plain.Pixels = rows;
  auto wantOwner = LoadBmp(BuildBmp(plain));
  TDIB& want = *wantOwner;
  TBmpSpec rle = plain;
  rle.Compression = 1;
  rle.Pixels = {2, 4,                   // run: 4 4
                0, 3, 0, 1, 2, 0,       // literal of 3, padded
                0, 0,                   // line end
                0, 2, 2, 0,             // delta: 2 along
                3, 3,                   // run: 3 3 3
                0, 0,                   // line end
                1, 5, 0, 4, 1, 2, 3, 4,  // run 5, literal 1 2 3 4
                0, 1};
  auto gotOwner = LoadBmp(BuildBmp(rle));
  TDIB& got = *gotOwner;
  EXPECT_TRUE(got.Compressed());
  EXPECT_EQ(AllPixels(got), AllPixels(want));
  EXPECT_FALSE(got.Compressed()) << "Pixels expands the image";
  // A compressed image saves as its RLE file, bottom-up as RLE data are.
  auto againOwner = LoadBmp(BuildBmp(rle));
  TMemoryStream s;
  againOwner->SaveToStream(s);
  const std::vector<uint8_t> saved = BytesOf(s);
  int32_t height;
  uint32_t compression;
  std::memcpy(&height, saved.data() + 22, 4);
  std::memcpy(&compression, saved.data() + 30, 4);
  EXPECT_EQ(height, 3);
  EXPECT_EQ(compression, 1u);
  ASSERT_GE(saved.size(), rle.Pixels.size());
  EXPECT_TRUE(std::equal(rle.Pixels.begin(), rle.Pixels.end(), saved.end() - static_cast<ptrdiff_t>(rle.Pixels.size())));
  auto reloaded = LoadBmp(saved);
  EXPECT_EQ(AllPixels(*reloaded), AllPixels(want));

  // RLE4 with odd runs and an odd literal equals the 4-bit picture.
  TBmpSpec plain4 = plain;
  plain4.BitCount = 4;
  plain4.ColorsUsed = 0;
  plain4.Palette.clear();
  for (uint32_t i = 0; i < 16; ++i) plain4.Palette.push_back(i * 0x111111u);
  plain4.Pixels = {0x44, 0x41, 0x20, 0x00, 0x35, 0x35, 0x30, 0x00, 0x67, 0x89, 0x90, 0x00};
  auto want4 = LoadBmp(BuildBmp(plain4));
  TBmpSpec rle4 = plain4;
  rle4.Compression = 2;
  rle4.Pixels = {3, 0x44, 2, 0x12, 0, 0,  // 4 4 4, 1 2, line end
                 5, 0x35, 0, 0,                     // 3 5 3 5 3, line end
                 0, 3, 0x67, 0x80, 2, 0x99, 0, 1};  // literal 6 7 8, run 9 9, end
  auto got4 = LoadBmp(BuildBmp(rle4));
  EXPECT_EQ(AllPixels(*got4), AllPixels(*want4));
  EXPECT_EQ(want4->Pixels(2, 2), 0x888888u);
}

TEST_F(DIBFiles, StreamsAndFiles) {
  TDIB d;
  TMemoryStream empty;
  EXPECT_NO_THROW(d.LoadFromStream(empty));
  EXPECT_TRUE(d.Empty());
  TMemoryStream xy = StreamOf({'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  try {
    d.LoadFromStream(xy);
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "DIB is invalid");
  }
  TDIB small(2, 2, 24, true);
  FillPattern(small, 9);
  TMemoryStream a, b;
  small.SaveToStream(a);
  small.SaveToStream(b);
  ASSERT_EQ(a.Size(), 70);
  EXPECT_EQ(BytesOf(a), BytesOf(b));
  uint32_t offset;
  std::memcpy(&offset, a.Memory() + 10, 4);
  EXPECT_EQ(offset, 54u);
  TMemoryStream none;
  TDIB().SaveToStream(none);
  EXPECT_EQ(none.Size(), 0);

  // Save and load are pixel-exact at every depth.
  for (int32_t bits : {1, 4, 8, 16, 24, 32})
    for (const TDIBPixelLayout* layout : {&Layout555, &Layout565}) {
      if (bits != 16 && layout == &Layout565) continue;
      SCOPED_TRACE(testing::Message() << bits << " bits");
      TDIB img;
      img.PixelLayout = bits == 16 ? *layout : Layout888;
      img.SetSize(11, 7, bits);
      FillPattern(img, static_cast<uint32_t>(bits));
      TRGBQuad table[256];
      for (int i = 0; i < 256; ++i) table[i] = {static_cast<uint8_t>(3 * i), static_cast<uint8_t>(i), 99, 0};
      if (bits <= 8) img.SetColorTable(table);
      const std::string name = TempDir() + "/p" + std::to_string(bits) + ".bmp";
      img.SaveToFile(name);
      TDIB back;
      back.LoadFromFile(name);
      EXPECT_EQ(back.BitCount, bits);
      EXPECT_EQ(AllPixels(back), AllPixels(img));
    }
}

TEST_F(DIBFiles, LoadingByExtension) {
  const std::string dir = TempDir();
  TDIB img(3, 2, 24, true);
  FillPattern(img, 4);
  TMemoryStream bmp;
  img.SaveToStream(bmp);
  WriteFile(dir + "/a.dib", BytesOf(bmp));
  TDIB d;
  d.LoadFromFile(dir + "/a.dib");
  EXPECT_EQ(AllPixels(d), AllPixels(img));
  WriteFile(dir + "/a.xyz", BytesOf(bmp));
  EXPECT_THROW(d.LoadFromFile(dir + "/a.xyz"), std::runtime_error);
  EXPECT_EQ(AllPixels(d), AllPixels(img)) << "a failed load keeps the image";
  // ".Png" takes the PNG loader whatever the case: BMP bytes are refused by it.
  WriteFile(dir + "/a.Png", BytesOf(bmp));
  EXPECT_THROW(d.LoadFromFile(dir + "/a.Png"), EInvalidGraphic);
  // The picture class reads ".dib" through the image class.
  TPicture picture;
  picture.LoadFromFile(dir + "/a.dib");
  ASSERT_NE(dynamic_cast<TDIB*>(picture.Graphic()), nullptr);
}

TEST_F(DIBFiles, DepthConversions) {
  TDIB d(4, 3, 24, true);
  FillPattern(d, 5);
  const std::vector<uint32_t> before = AllPixels(d);
  d.SetBitCount(32);
  EXPECT_EQ(d.BitCount, 32);
  EXPECT_EQ(AllPixels(d), before);
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(d.Bits[4 * i + 3], 255);
  TDIB p(4, 3, 8, true);
  TRGBQuad table[256] = {};
  for (int i = 0; i < 256; ++i) table[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), 200, 0};
  p.SetColorTable(table);
  FillPattern(p, 6);
  std::vector<uint32_t> want;
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const TRGBQuad& q = table[p.ScanLine(y)[x]];
      want.push_back(q.Red | (q.Green << 8) | (q.Blue << 16));
    }
  p.SetBitCount(24);
  EXPECT_EQ(AllPixels(p), want);
  // Reductions take the nearest field values; palette colours map to themselves.
  TDIB r(2, 1, 24, true);
  r.SetPixel(0, 0, 0xFF0000);  // red
  r.SetPixel(1, 0, 0x202020);
  r.SetBitCount(8);
  EXPECT_EQ(r.Pixels(0, 0), 0x0000FFu);
  EXPECT_EQ(r.Pixels(1, 0), 0x002424u) << "3-3-2 levels: 36, 36, 0";
  r.SetBitCount(4);
  EXPECT_EQ(r.Pixels(0, 0), 0x0000FFu);
  r.SetBitCount(1);
  EXPECT_EQ(r.Pixels(1, 0), 0u);
  // Between the deeper depths each pixel is unpacked and packed again.
  TDIB deep(2, 1, 32, true);
  deep.SetPixel(0, 0, 0x00FF0000u);
  deep.SetPixel(1, 0, 0x00084010u);
  deep.PixelLayout = Layout565;
  deep.SetBitCount(16);
  EXPECT_EQ(deep.PixelLayoutNow.GMask, 0x7E0);
  EXPECT_EQ(deep.Pixels(0, 0), 0x0000FFu);
  EXPECT_EQ(deep.Pixels(1, 0), 0x104108u) << "5-6-5 fields widened";
}

TEST_F(DIBFiles, ClipboardCarriesWriteData) {
  TDIB d(37, 13, 24, true);
  FillPattern(d, 8);
  ASSERT_TRUE(d.CopyToClipboard());
  std::vector<uint8_t> bytes;
  {
    TClipboardScope clipboard;
    ASSERT_TRUE(clipboard->Get(CF_DIB, bytes));
  }
  TMemoryStream data;
  d.WriteData(data);
  EXPECT_EQ(bytes, BytesOf(data));
  TDIB pasted;
  ASSERT_TRUE(pasted.PasteFromClipboard());
  EXPECT_EQ(AllPixels(pasted), AllPixels(d));
  {
    TClipboardScope clipboard;
    clipboard->Put(CF_TEXT, {'h', 'i'});
  }
  EXPECT_FALSE(pasted.PasteFromClipboard());
  EXPECT_EQ(AllPixels(pasted), AllPixels(d)) << "an absent format changes nothing";
}

// ---- Hostile input -------------------------------------------------------------------

struct THostile {
  const char* Name;
  std::vector<uint8_t> Bytes;
  bool Tga = false;
};

std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t n) {
  b.resize(std::min(n, b.size()));
  return b;
}

TEST_F(DIBFiles, HostileFilesFailCleanlyAndKeepTheImage) {
  TBmpSpec pal;
  pal.Width = 5;
  pal.Height = 3;
  pal.BitCount = 8;
  pal.Palette.assign(256, 0x102030);
  pal.Pixels = IndexRows(false);
  const std::vector<uint8_t> good = BuildBmp(pal);
  auto with = [&](auto change) {
    TBmpSpec s = pal;
    change(s);
    return BuildBmp(s);
  };
  std::vector<uint8_t> lineEnds;
  for (int i = 0; i < 100000; ++i) lineEnds.insert(lineEnds.end(), {0, 0});
  std::vector<THostile> cases = {
      {"cut in the header", Cut(good, 30)},
      {"cut in the palette", Cut(good, 14 + 40 + 500)},
      {"cut in the pixels", Cut(good, good.size() - 3)},
      {"width 0", with([](TBmpSpec& s) { s.Width = 0; })},
      {"negative width", with([](TBmpSpec& s) { s.Width = -5; })},
      {"height 0", with([](TBmpSpec& s) { s.Height = 0; })},
      {"height -2^31", with([](TBmpSpec& s) { s.Height = INT32_MIN; })},
      {"width 2^27 + 1 at 32 bits", with([](TBmpSpec& s) {
         s.Width = 0x08000001;
         s.BitCount = 32;
         s.Palette.clear();
       })},
      {"65536 x 65536", with([](TBmpSpec& s) {
         s.Width = 65536;
         s.Height = 65536;
       })},
      {"a zero mask", with([](TBmpSpec& s) {
         s.BitCount = 16;
         s.Compression = 3;
         s.Palette.clear();
         s.Masks = {0x7C00, 0, 0x1F};
       })},
      {"a split mask", with([](TBmpSpec& s) {
         s.BitCount = 32;
         s.Compression = 3;
         s.Palette.clear();
         s.Masks = {0xF0F000, 0xFF00, 0xFF};
       })},
      {"RLE8 at 24 bits", with([](TBmpSpec& s) {
         s.BitCount = 24;
         s.Compression = 1;
         s.Palette.clear();
         s.Pixels = {2, 1, 0, 1};
       })},
      {"compression 4", with([](TBmpSpec& s) { s.Compression = 4; })},
      {"header size 124", with([](TBmpSpec&) {})},
      {"biSizeImage past the stream", with([](TBmpSpec& s) {
         s.Compression = 1;
         s.SizeImage = 100000;
         s.Pixels = {2, 1, 0, 1};
       })},
      {"cut RLE data", Cut(with([](TBmpSpec& s) {
                             s.Compression = 1;
                             s.Pixels = {2, 1, 0, 3, 1, 2, 3, 0, 0, 1};
                           }),
                           14 + 40 + 1024 + 5)},
      {"TGA at depth 1", BuildTga({2, 16, 4, 1}), true},
      {"TGA at depth 4", BuildTga({2, 16, 4, 4}), true},
      {"TGA rows past the file", BuildTga({2, 16, 4, 24, 0, {}, 0, 0, 0, {}, std::vector<uint8_t>(100)}), true},
      {"TGA id past the file", Cut(BuildTga({2, 1, 1, 24, 0, std::vector<uint8_t>(200)}), 50), true},
      {"TGA colour map past the file", BuildTga({2, 1, 1, 24, 0, {}, 1, 300, 24, {}, {1, 2, 3}}), true},
      {"TGA 65535 x 65535 of type 10", BuildTga({10, 65535, 65535, 32}), true},
      {"TGA header cut", Cut(BuildTga({2, 1, 1, 24}), 10), true},
  };
  // A 124-byte header: the size field alone changes.
  for (THostile& c : cases)
    if (std::string(c.Name) == "header size 124") std::memcpy(c.Bytes.data() + 14, "\x7C\0\0\0", 4);
  for (const THostile& c : cases) {
    SCOPED_TRACE(c.Name);
    TDIB d(3, 3, 24, true);
    FillPattern(d, 1);
    const std::vector<uint32_t> before = AllPixels(d);
    if (c.Tga)
      EXPECT_ANY_THROW(d.LoadTGAFromMemory(c.Bytes.data(), c.Bytes.size()));
    else
      EXPECT_ANY_THROW({
        TMemoryStream s = StreamOf(c.Bytes);
        d.LoadFromStream(s);
      });
    EXPECT_EQ(AllPixels(d), before);
  }
  // RLE damage that decodes clipped: runs and literals past the row, a delta
  // past the image, no end of picture, 100,000 line ends.
  const std::vector<std::vector<uint8_t>> clipped = {
      {200, 1, 0, 0, 0, 1},
      {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1},
      {1, 1, 0, 2, 200, 200, 4, 4, 0, 1},
      {3, 2},
      lineEnds,
  };
  // More than 256 colours are cut to 256.
  auto many = LoadBmp(with([](TBmpSpec& s) { s.ColorsUsed = 0xFFFFFFFF; }));
  EXPECT_EQ(many->Pixels(0, 0), 0x302010u);
  for (const auto& data : clipped) {
    TBmpSpec s = pal;
    s.Compression = 1;
    s.Pixels = data;
    auto dOwner = LoadBmp(BuildBmp(s));
  TDIB& d = *dOwner;
    ASSERT_EQ(d.Width(), 5);
    const std::vector<uint32_t> px = AllPixels(d);
    EXPECT_EQ(px.size(), 15u);
  }
}

TEST_F(DIBFiles, TgaRowsIdAndOrigin) {
  // 2 x 2 at 24 bits: rows bottom-up unless bit 5 says top-down; an ID and a
  // colour map are skipped.
  const std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  TTgaSpec spec{2, 2, 2, 24};
  spec.Pixels = rows;
  TDIB up;
  auto bytes = BuildTga(spec);
  up.LoadTGAFromMemory(bytes.data(), bytes.size());
  spec.Descriptor = 0x20;
  spec.Id = {'h', 'i'};
  spec.MapType = 1;
  spec.MapLength = 2;
  spec.MapEntryBits = 24;
  spec.Map = std::vector<uint8_t>(6, 0xEE);
  TDIB down;
  bytes = BuildTga(spec);
  down.LoadTGAFromMemory(bytes.data(), bytes.size());
  EXPECT_EQ(up.Pixels(0, 0), 0x010203u) << "the first file row is the bottom row";
  EXPECT_EQ(down.Pixels(0, 1), 0x010203u) << "top-down: the first file row is the top row";
  EXPECT_EQ(up.Pixels(1, 1), down.Pixels(1, 0));
  EXPECT_TRUE(down.MemoryOnly());
  // Depths 15 and 16 keep their errors.
  for (uint8_t depth : {15, 16}) {
    bytes = BuildTga({2, 1, 1, depth, 0, {}, 0, 0, 0, {}, {0, 0}});
    TDIB d;
    EXPECT_THROW(d.LoadTGAFromMemory(bytes.data(), bytes.size()), EInvalidGraphicOperation);
  }
  // Another type gives a black image of the stated size.
  bytes = BuildTga({10, 7, 5, 32});
  TDIB other;
  other.LoadTGAFromMemory(bytes.data(), bytes.size());
  EXPECT_EQ(other.Width(), 7);
  EXPECT_EQ(other.Height(), 5);
  EXPECT_EQ(other.Pixels(3, 3), 0u);
}

}  // namespace
