// Our image files against independent tools: ImageMagick and Pillow make the
// files we read and read the files we write. Fixtures are made in the build
// tree at test time.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "BmpBuilder.h"
#include "DIBTestSupport.h"
#include "JPEGImage.h"
#include "ProgramRunner.h"

#include <zlib.h>

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kConvert = "/usr/bin/convert";
const std::string kIdentify = "/usr/bin/identify";

// The peer script: "make <kind> <file>" writes a picture and prints nothing;
// "raw <file>" prints Pillow's decode as top-down RGB (or RGBA) bytes in hex.
const char* kScript = R"(import sys
from PIL import Image
W, H = 13, 7
def picture(mode):
    im = Image.new('RGBA', (W, H))
    for y in range(H):
        for x in range(W):
            im.putpixel((x, y), ((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * 91 + y * 7) % 256, (x * 19 + y * 41) % 256))
    return im
cmd, path = sys.argv[1], sys.argv[2]
if cmd == 'make':
    kind = sys.argv[3]
    im = picture('RGBA')
    if kind == 'rgba-png': im.save(path)
    elif kind == 'rgb-png': im.convert('RGB').save(path)
    elif kind == 'pal-png': im.convert('RGB').quantize(20).save(path)
    elif kind == 'grey-png': im.convert('L').save(path)
    elif kind == 'greya-png': im.convert('LA').save(path)
    elif kind == 'tga-up': im.convert('RGB').save(path, orientation=-1)
    elif kind == 'tga-down': im.convert('RGB').save(path, orientation=1)
    elif kind == 'tga-id': im.convert('RGB').save(path, id_section=b'a picture comment')
    elif kind == 'tga-32': im.save(path)
    elif kind == 'tga-rle': im.save(path, compression='tga_rle')
    elif kind == 'jpeg': im.convert('RGB').save(path, quality=95)
elif cmd == 'raw':
    im = Image.open(path)
    mode = sys.argv[3] if len(sys.argv) > 3 else 'RGB'
    sys.stdout.write(im.convert(mode).tobytes().hex())
)";

class DIBPeers : public DIBTest {
 protected:
  void SetUp() override {
    DIBTest::SetUp();
    dir_ = std::string(TAVMIR_DIST_DIR) + "/../test-home/dib-peers";
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/peer.py") << kScript;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Make(const std::string& kind, const std::string& name) {
    const TRun run = RunProgram(kPython, {Path("peer.py"), "make", Path(name), kind});
    ASSERT_EQ(run.Code, 0) << run.Err;
  }
  // Pillow's decode of a file, top-down.
  std::vector<uint8_t> PillowRaw(const std::string& name, const std::string& mode = "RGB") {
    const TRun run = RunProgram(kPython, {Path("peer.py"), "raw", Path(name), mode});
    EXPECT_EQ(run.Code, 0) << run.Err;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < run.Out.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(run.Out.substr(i, 2), nullptr, 16)));
    return bytes;
  }
  // ImageMagick's decode, top-down RGB.
  std::vector<uint8_t> MagickRaw(const std::string& name) {
    const TRun run = RunProgram(kConvert, {Path(name), "-depth", "8", "rgb:-"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    return {run.Out.begin(), run.Out.end()};
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(Path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string dir_;
};

// Our image as top-down RGB bytes (through Pixels, so every depth).
std::vector<uint8_t> OurRaw(TDIB& d) {
  std::vector<uint8_t> out;
  for (int32_t y = d.Height() - 1; y >= 0; --y)
    for (int32_t x = 0; x < d.Width(); ++x) {
      const TColor c = d.Pixels(x, y);
      out.insert(out.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)});
    }
  return out;
}

// The colour bytes of a 32-bit image as top-down RGBA.
std::vector<uint8_t> OurRGBA(TDIB& d) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < d.Height(); ++y)
    for (int32_t x = 0; x < d.Width(); ++x) {
      const uint8_t* p = d.PixelAddr32(x, y);
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  return out;
}

void ExpectNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tolerance) << "byte " << i;
}

TEST_F(DIBPeers, ImageMagickBmpsEqualItsOwnDecode) {
  // A 12-colour picture as PPM, written by ImageMagick in four BMP forms.
  std::string ppm = "P6\n13 7\n255\n";
  const uint8_t colours[12][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {10, 20, 30}, {200, 100, 50},
                                  {0, 0, 0},   {255, 255, 255}, {128, 128, 128}, {1, 2, 3}, {77, 88, 99}, {250, 5, 128}};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ppm.append(reinterpret_cast<const char*>(colours[(x * 3 + y * 5) % 12]), 3);
  std::ofstream(Path("src.ppm"), std::ios::binary) << ppm;
  const std::vector<std::vector<std::string>> forms = {
      {"BMP2:core.bmp"}, {"BMP3:rgb24.bmp"}, {"-type", "Palette", "BMP3:pal.bmp"},
      {"-type", "Palette", "-compress", "RLE", "BMP3:rle8.bmp"}};
  for (const auto& form : forms) {
    std::vector<std::string> args = {Path("src.ppm")};
    for (size_t i = 0; i + 1 < form.size(); ++i) args.push_back(form[i]);
    const std::string out = form.back();
    const std::string file = out.substr(out.find(':') + 1);
    args.push_back(out.substr(0, out.find(':') + 1) + Path(file));
    ASSERT_EQ(RunProgram(kConvert, args).Code, 0);
    SCOPED_TRACE(file);
    TDIB d;
    d.LoadFromFile(Path(file));
    EXPECT_EQ(d.Width(), 13);
    EXPECT_EQ(OurRaw(d), MagickRaw(file));
  }
  // RLE4 from our builder: runs, an odd literal, a delta and line ends.
  TBmpSpec rle4;
  rle4.Width = 5;
  rle4.Height = 3;
  rle4.BitCount = 4;
  rle4.Compression = 2;
  for (uint32_t i = 0; i < 16; ++i) rle4.Palette.push_back(i * 0x0F1F2Fu);
  rle4.Pixels = {3, 0x44, 2, 0x12, 0, 0, 0, 2, 1, 0, 3, 0x35, 0, 0, 0, 3, 0x67, 0x80, 2, 0x99, 0, 1};
  WriteBytes("rle4.bmp", BuildBmp(rle4));
  TDIB d;
  d.LoadFromFile(Path("rle4.bmp"));
  EXPECT_EQ(OurRaw(d), MagickRaw("rle4.bmp"));
}

TEST_F(DIBPeers, PeersReadOurBmps) {
  for (int32_t bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    TDIB d;
    if (bits == 16) d.PixelLayout = Layout565;
    d.SetSize(13, 7, bits);
    FillPattern(d, static_cast<uint32_t>(bits));
    TRGBQuad table[256];
    for (int i = 0; i < 256; ++i) table[i] = {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0};
    if (bits <= 8) d.SetColorTable(table);
    const std::string name = "ours" + std::to_string(bits) + ".bmp";
    d.SaveToFile(Path(name));
    // Size, bits per channel and class: palette depths keep their bits.
    const TRun id = RunProgram(kIdentify, {"-format", "%w %h %z %r", Path(name)});
    ASSERT_EQ(id.Code, 0) << id.Err;
    const std::string want = bits <= 8 ? "13 7 " + std::to_string(bits) + " PseudoClass" : "13 7 8 DirectClass";
    EXPECT_EQ(id.Out.substr(0, want.size()), want);
    // 16-bit fields widen to 8 bits within 1 of each other's rounding.
    ExpectNear(OurRaw(d), PillowRaw(name), bits == 16 ? 1 : 0);
    ExpectNear(OurRaw(d), MagickRaw(name), bits == 16 ? 1 : 0);
  }
}

TEST_F(DIBPeers, PillowTgasEqualPillowsPixels) {
  for (const char* kind : {"tga-up", "tga-down", "tga-id", "tga-32"}) {
    SCOPED_TRACE(kind);
    const std::string name = std::string(kind) + ".tga";
    Make(kind, name);
    TDIB d;
    d.LoadFromFile(Path(name));
    EXPECT_EQ(d.BitCount, std::string(kind) == "tga-32" ? 32 : 24);
    if (d.BitCount == 32)
      EXPECT_EQ(OurRGBA(d), PillowRaw(name, "RGBA")) << "32-bit TGAs load unpremultiplied";
    else
      EXPECT_EQ(OurRaw(d), PillowRaw(name));
  }
  Make("tga-rle", "rle.tga");
  TDIB d;
  d.LoadFromFile(Path("rle.tga"));
  EXPECT_EQ(d.Width(), 13);
  EXPECT_EQ(d.Height(), 7);
  for (uint32_t c : AllPixels(d)) ASSERT_EQ(c, 0u);
}

TEST_F(DIBPeers, PngsFollowTheRules) {
  Make("rgba-png", "rgba.png");
  TDIB rgba;
  rgba.LoadFromFile(Path("rgba.png"));
  EXPECT_EQ(rgba.BitCount, 32);
  EXPECT_TRUE(rgba.MemoryOnly());
  const std::vector<uint8_t> straight = PillowRaw("rgba.png", "RGBA");
  const std::vector<uint8_t> ours = OurRGBA(rgba);
  for (size_t i = 0; i < ours.size(); i += 4)
    for (int c = 0; c < 3; ++c) {
      ASSERT_LE(ours[i + c], ours[i + 3]);
      ASSERT_NEAR(ours[i + c], straight[i + c] * straight[i + 3] / 255.0, 1.0);
    }
  TDIB plain;
  plain.PremultipliedAlpha = false;
  plain.LoadFromFile(Path("rgba.png"));
  EXPECT_EQ(OurRGBA(plain), straight);
  for (const char* kind : {"rgb-png", "pal-png", "grey-png"}) {
    SCOPED_TRACE(kind);
    Make(kind, "k.png");
    TDIB d;
    d.LoadFromFile(Path("k.png"));
    EXPECT_EQ(d.BitCount, 24);
    EXPECT_EQ(OurRaw(d), PillowRaw("k.png"));
  }
  // Grey with alpha: 24 bits, composited over black.
  Make("greya-png", "la.png");
  TDIB la;
  la.LoadFromFile(Path("la.png"));
  EXPECT_EQ(la.BitCount, 24);
  const std::vector<uint8_t> laRaw = PillowRaw("la.png", "LA");
  const std::vector<uint8_t> got = OurRaw(la);
  for (size_t i = 0; i < laRaw.size() / 2; ++i) ASSERT_NEAR(got[3 * i], laRaw[2 * i] * laRaw[2 * i + 1] / 255.0, 1.0);
  // ImageMagick's interlaced and 16-bit PNGs.
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"-interlace", "PNG", "PNG24:" + Path("inter.png")},
        std::vector<std::string>{"-depth", "16", "PNG48:" + Path("deep.png")}}) {
    std::vector<std::string> args = {Path("rgb-src.png")};
    Make("rgb-png", "rgb-src.png");
    args.insert(args.end(), form.begin(), form.end());
    ASSERT_EQ(RunProgram(kConvert, args).Code, 0);
    const std::string file = form.back().substr(form.back().find(':') + 1);
    TDIB d;
    d.LoadFromFile(file);
    EXPECT_EQ(d.BitCount, 24);
    EXPECT_EQ(OurRaw(d), PillowRaw("rgb-src.png")) << file;
  }
}

TEST_F(DIBPeers, JpegThroughThePictureClass) {
  Make("jpeg", "a.jpg");
  TDIB d;
  d.LoadFromFile(Path("a.jpg"));
  EXPECT_EQ(d.BitCount, 24);
  EXPECT_TRUE(d.MemoryOnly());
  ExpectNear(OurRaw(d), PillowRaw("a.jpg"), 2);
  WriteBytes("a.xyz", {1, 2, 3});
  EXPECT_THROW(d.LoadFromFile(Path("a.xyz")), std::runtime_error);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A PNG whose header claims Width x Height, with the header's CRC made good.
std::vector<uint8_t> PngClaiming(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  PutBE32(png, 16, width);
  PutBE32(png, 20, height);
  PutBE32(png, 29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

TEST_F(DIBPeers, HostilePngsAndJpegsFailAndKeepTheImage) {
  Make("rgba-png", "h.png");
  const std::vector<uint8_t> png = ReadBytes(Path("h.png"));
  std::vector<std::pair<std::string, std::vector<uint8_t>>> pngs = {
      {"40000 wide", PngClaiming(png, 40000, 7)},
      {"20000 x 20000", PngClaiming(png, 20000, 20000)},
  };
  // Cut at the end of every chunk but the last, and inside each.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    const size_t end = at + 12 + length;
    if (end >= png.size()) break;
    pngs.push_back({"cut after a chunk at " + std::to_string(end), {png.begin(), png.begin() + static_cast<ptrdiff_t>(end)}});
    pngs.push_back({"cut inside a chunk at " + std::to_string(at + 6), {png.begin(), png.begin() + static_cast<ptrdiff_t>(at + 6)}});
    at = end;
  }
  for (const auto& [name, bytes] : pngs) {
    SCOPED_TRACE(name);
    TDIB d(3, 3, 24, true);
    FillPattern(d, 7);
    const std::vector<uint32_t> before = AllPixels(d);
    EXPECT_THROW(d.LoadPNGFromMemory(bytes.data(), bytes.size()), EInvalidGraphic);
    EXPECT_EQ(AllPixels(d), before);
  }
  Make("jpeg", "h.jpg");
  std::vector<uint8_t> jpeg = ReadBytes(Path("h.jpg"));
  size_t sof = 0;
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_NE(sof, 0u);
  for (auto [w, h] : {std::pair<int, int>{40000, 7}, std::pair<int, int>{20000, 20000}}) {
    std::vector<uint8_t> big = jpeg;
    big[sof + 5] = static_cast<uint8_t>(h >> 8);
    big[sof + 6] = static_cast<uint8_t>(h);
    big[sof + 7] = static_cast<uint8_t>(w >> 8);
    big[sof + 8] = static_cast<uint8_t>(w);
    TJPEGImage j;
    EXPECT_THROW(j.LoadFromMemory(big.data(), big.size()), EInvalidGraphic) << w << " x " << h;
    EXPECT_TRUE(j.Empty());
  }
  // Cut JPEG data: the header alone is an error, cut scan data a clipped
  // decode of the stated size.
  TJPEGImage j;
  EXPECT_THROW(j.LoadFromMemory(jpeg.data(), sof), EInvalidGraphic);
  j.LoadFromMemory(jpeg.data(), jpeg.size() - 40);
  EXPECT_EQ(j.Width(), 13);
}

TEST_F(DIBPeers, BitmapsAssignWithTheirDepthAndPixels) {
  for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(9, 5);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 9; ++x) bitmap.Surface().SetPixel(x, y, 0x80000000u | static_cast<uint32_t>(x * 0x1F0000 + y * 0x2F00 + 7));
    TDIB d;
    d.Assign(&bitmap);
    EXPECT_EQ(d.BitCount, bitmap.BitsPerPixel());
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const uint32_t want = bitmap.Surface().Pixel(x, y);
        const uint32_t got = d.GetPixel(x, y);
        ASSERT_EQ(got & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y;
        if (d.BitCount == 32) ASSERT_EQ(got, want);
      }
  }
}

}  // namespace
