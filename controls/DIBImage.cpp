// The shared image record: allocation, the BMP data reader, RLE expansion,
// copies, pixel layouts and the palette cache.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "DIBmp.h"

namespace {

constexpr const char* kInvalidDIB = "DIB is invalid";

[[noreturn]] void InvalidDIB() { throw EInvalidGraphic(kInvalidDIB); }
[[noreturn]] void InvalidPixelFormat() { throw EInvalidGraphicOperation("PixelFormat in invalid"); }
[[noreturn]] void InvalidBitCount(int32_t bits) {
  throw EInvalidGraphicOperation("Bitcount in invalid (" + std::to_string(bits) + ")");
}

bool SameMasks(const TDIBPixelLayout& a, const TDIBPixelLayout& b) {
  return a.RMask == b.RMask && a.GMask == b.GMask && a.BMask == b.BMask;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The bytes the stream still holds after its position.
int64_t Remaining(TStream& stream) {
  const int64_t pos = stream.Position();
  const int64_t size = stream.Size();
  return size > pos ? size - pos : 0;
}

// Reads Count bytes in pieces (the stream's counts are 32-bit).
void ReadBlock(TStream& stream, uint8_t* to, int64_t count) {
  while (count > 0) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    stream.ReadBuffer(to, piece);
    to += piece;
    count -= piece;
  }
}

// The stride of a row and the pixel bytes of an image, or -1 when they pass
// the limits for outside images.
int64_t CheckedStride(int64_t width, int32_t bits) { return ((width * bits + 31) / 32) * 4; }

}  // namespace

// ---- Layouts ---------------------------------------------------------------

TDIBPixelLayout MakeDIBPixelLayout(int32_t R, int32_t G, int32_t B) {
  TDIBPixelLayout L;
  L.RMask = ((1 << R) - 1) << (G + B);
  L.GMask = ((1 << G) - 1) << B;
  L.BMask = (1 << B) - 1;
  L.RBitCount = R;
  L.GBitCount = G;
  L.BBitCount = B;
  L.RShift = G + B - (8 - R);
  L.GShift = B - (8 - G);
  L.BShift = 8 - B;
  L.RLoss = 8 - R;
  L.GLoss = 8 - G;
  L.BLoss = 8 - B;
  return L;
}

const TDIBPixelLayout Layout888 = MakeDIBPixelLayout(8, 8, 8);
const TDIBPixelLayout Layout555 = MakeDIBPixelLayout(5, 5, 5);
const TDIBPixelLayout Layout565 = MakeDIBPixelLayout(5, 6, 5);

TDIBPixelLayout MakeDIBPixelLayoutMask(uint32_t RMask, uint32_t GMask, uint32_t BMask) {
  auto count = [](uint32_t mask) {
    if (mask == 0) InvalidPixelFormat();
    const uint32_t run = mask >> __builtin_ctz(mask);
    if ((run & (run + 1)) != 0) InvalidPixelFormat();  // not one run of set bits
    const int32_t bits = __builtin_popcount(run);
    if (bits > 8) InvalidPixelFormat();
    return bits;
  };
  const int32_t r = count(RMask), g = count(GMask), b = count(BMask);
  TDIBPixelLayout L = MakeDIBPixelLayout(r, g, b);
  // The layout packs red above green above blue from bit 0; other places of
  // the runs do not fit the formula.
  if (static_cast<uint32_t>(L.RMask) != RMask || static_cast<uint32_t>(L.GMask) != GMask ||
      static_cast<uint32_t>(L.BMask) != BMask)
    InvalidPixelFormat();
  return L;
}

// Shifts by a signed amount: left for positive, right for negative.
static uint32_t ShiftBy(uint32_t v, int32_t s) { return s >= 0 ? v << s : v >> -s; }

uint32_t PackPixel(const TDIBPixelLayout& L, uint32_t R, uint32_t G, uint32_t B) {
  return (ShiftBy(R, L.RShift) & L.RMask) | (ShiftBy(G, L.GShift) & L.GMask) | ((B >> L.BShift) & L.BMask);
}

// The unpacked field is widened to 8 bits by repeating its top bits in the
// low ones (a 5-bit 30 becomes 247), so 0 and the field's maximum give 0 and
// 255 and every value in between lands within 1 of v * 255 / max.
static uint32_t Widen(uint32_t v, int32_t bits) {
  if (bits <= 0) return 0;
  for (int32_t have = bits; have < 8; have *= 2) v |= v >> have;
  return v & 0xFF;
}

void UnpackPixel(const TDIBPixelLayout& L, uint32_t P, uint32_t& R, uint32_t& G, uint32_t& B) {
  R = Widen(ShiftBy(P & L.RMask, -L.RShift) & 0xFF, L.RBitCount);
  G = Widen(ShiftBy(P & L.GMask, -L.GShift) & 0xFF, L.GBitCount);
  B = Widen(((P & L.BMask) << L.BShift) & 0xFF, L.BBitCount);
}

// ---- Palette cache ---------------------------------------------------------

HPALETTE TPaletteManager::GetPalette(const TRGBQuad* colors, int32_t count) {
  count = std::clamp(count, 0, 256);
  int32_t checksum = 0;
  for (int32_t i = 0; i < count; ++i) checksum += colors[i].Blue + colors[i].Green + colors[i].Red;
  for (auto& item : items_)
    if (item->Checksum == checksum && item->Count == count &&
        std::memcmp(item->Colors, colors, sizeof(TRGBQuad) * count) == 0) {
      ++item->RefCount;
      return item->Palette.get();
    }
  auto item = std::make_unique<TPaletteItem>();
  item->Checksum = checksum;
  item->Count = count;
  std::memcpy(item->Colors, colors, sizeof(TRGBQuad) * count);
  item->Palette = std::make_unique<TPaletteObject>();
  item->Palette->Colors.assign(colors, colors + count);
  item->RefCount = 1;
  HPALETTE result = item->Palette.get();
  items_.push_back(std::move(item));
  return result;
}

void TPaletteManager::ReleasePalette(HPALETTE& palette) {
  if (palette == nullptr) return;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Palette.get() == palette) {
      palette = nullptr;
      if (--items_[i]->RefCount < 1) items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  palette = nullptr;
}

namespace {
TPaletteManager* gPaletteManager = nullptr;
}

TPaletteManager& PaletteManager() {
  if (gPaletteManager == nullptr) gPaletteManager = new TPaletteManager();
  return *gPaletteManager;
}

void FreePaletteManager() {
  delete gPaletteManager;
  gPaletteManager = nullptr;
}

// ---- The record ------------------------------------------------------------

TDIBSharedImage::TDIBSharedImage() = default;

TDIBSharedImage::~TDIBSharedImage() {
  if (Palette != nullptr && gPaletteManager != nullptr) gPaletteManager->ReleasePalette(Palette);
}

void TDIBSharedImage::BuildBitmapInfo(uint32_t compression) {
  const bool fields = compression == BI_BITFIELDS;
  ColorTablePos = fields ? 52 : 40;
  BitmapInfoSize = ColorTablePos + 4 * PaletteCount;
  BitmapInfo.assign(static_cast<size_t>(BitmapInfoSize), 0);
  Put32(BitmapInfo, 0, 40);
  Put32(BitmapInfo, 4, static_cast<uint32_t>(Width));
  // RLE data run from the bottom row up, and a file says so by a positive
  // height; every other image is stored top-down.
  const bool rle = compression == BI_RLE4 || compression == BI_RLE8;
  Put32(BitmapInfo, 8, static_cast<uint32_t>(rle ? Height : -Height));
  Put16(BitmapInfo, 12, 1);
  Put16(BitmapInfo, 14, static_cast<uint16_t>(BitCount));
  Put32(BitmapInfo, 16, compression);
  Put32(BitmapInfo, 20, static_cast<uint32_t>(Size));
  if (fields) {
    Put32(BitmapInfo, 40, static_cast<uint32_t>(PixelLayout.RMask));
    Put32(BitmapInfo, 44, static_cast<uint32_t>(PixelLayout.GMask));
    Put32(BitmapInfo, 48, static_cast<uint32_t>(PixelLayout.BMask));
  }
  std::memcpy(BitmapInfo.data() + ColorTablePos, ColorTable, 4 * static_cast<size_t>(PaletteCount));
}

void TDIBSharedImage::Allocate(int32_t AWidth, int32_t AHeight, int32_t ABitCount, const TDIBPixelLayout& Layout,
                               const TRGBQuad* AColorTable, bool AMemoryOnly, bool ACompressed) {
  switch (ABitCount) {
    case 1: case 4: case 8: case 24: case 32:
      if (!SameMasks(Layout, Layout888)) InvalidPixelFormat();
      break;
    case 16:
      if (!SameMasks(Layout, Layout555) && !SameMasks(Layout, Layout565)) InvalidPixelFormat();
      break;
    default:
      InvalidBitCount(ABitCount);
  }
  if (AWidth < 1 || AHeight < 1) InvalidDIB();
  const int64_t stride = CheckedStride(AWidth, ABitCount);
  const int64_t size = stride * AHeight;
  if (size > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  BitCount = ABitCount;
  Width = AWidth;
  Height = AHeight;
  RowStride = stride;
  ScanLineStep = static_cast<int32_t>(-stride);
  Size = size;
  PixelLayout = Layout;
  PaletteCount = ABitCount <= 8 ? 1 << ABitCount : 0;
  std::memset(ColorTable, 0, sizeof ColorTable);
  if (AColorTable != nullptr) std::memcpy(ColorTable, AColorTable, sizeof ColorTable);
  uint32_t compression = BI_RGB;
  if (ABitCount == 16 || ABitCount == 32) compression = BI_BITFIELDS;
  if (ACompressed && ABitCount == 4) compression = BI_RLE4;
  if (ACompressed && ABitCount == 8) compression = BI_RLE8;
  Compressed = compression == BI_RLE4 || compression == BI_RLE8;
  // Only 24- and 32-bit images get a context.
  MemoryOnly = AMemoryOnly || Compressed || (ABitCount != 24 && ABitCount != 32);
  BuildBitmapInfo(compression);
  PaletteChanged = true;
  DC.reset();
  Surface.reset();
  Handle = 0;
  if (Compressed) {
    block_.clear();
    Bits = nullptr;
    BottomRowAddr = nullptr;
    return;
  }
  SetPixels(std::vector<uint8_t>(static_cast<size_t>(size), 0));
  if (!MemoryOnly) MakeSection();
}

void TDIBSharedImage::SetPixels(std::vector<uint8_t>&& block) {
  block_ = std::move(block);
  Bits = block_.data();
  if (Compressed) {
    Size = static_cast<int64_t>(block_.size());
    Put32(BitmapInfo, 20, static_cast<uint32_t>(Size));
    BottomRowAddr = nullptr;
  } else {
    BottomRowAddr = Bits + (Height - 1) * RowStride;
  }
}

void TDIBSharedImage::MakeSection() {
  Surface = std::make_unique<TSurface>(
      TSurface::View(Bits, Width, Height, BitCount, static_cast<int32_t>(RowStride)));
  DC = std::make_unique<TDC>(*Surface);
  Handle = reinterpret_cast<uintptr_t>(DC.get());
}

TDIBDesc TDIBSharedImage::Desc() const {
  TDIBDesc d;
  d.Width = Width;
  d.Height = -Height;
  d.BitCount = static_cast<uint16_t>(BitCount);
  // 32 bits at 8-8-8 is BI_RGB to the blits, which then carry alpha as a
  // section's BitBlt does.
  d.Compression = BitCount == 16 ? BI_BITFIELDS : BI_RGB;
  if (Compressed) d.Compression = BitCount == 4 ? BI_RLE4 : BI_RLE8;
  d.RedMask = static_cast<uint32_t>(PixelLayout.RMask);
  d.GreenMask = static_cast<uint32_t>(PixelLayout.GMask);
  d.BlueMask = static_cast<uint32_t>(PixelLayout.BMask);
  for (int32_t i = 0; i < PaletteCount; ++i)
    d.ColorTable.push_back((uint32_t{ColorTable[i].Red} << 16) | (uint32_t{ColorTable[i].Green} << 8) |
                           ColorTable[i].Blue);
  return d;
}

HPALETTE TDIBSharedImage::GetPalette() {
  if (PaletteCount == 0) return nullptr;
  if (PaletteChanged || Palette == nullptr) {
    PaletteChanged = false;
    PaletteManager().ReleasePalette(Palette);
    Palette = PaletteManager().GetPalette(ColorTable, PaletteCount);
  }
  return Palette;
}

// ---- Reading ---------------------------------------------------------------

void TDIBSharedImage::ReadFromStream(TStream& Stream, bool AMemoryOnly) {
  uint8_t header[40] = {};
  const int32_t got = Stream.Read(header, 4);
  if (got == 0) return;
  if (got < 4) InvalidDIB();
  const uint32_t headerSize = Get32(header);
  if (headerSize != 12 && headerSize != 40) InvalidDIB();
  ReadBlock(Stream, header + 4, headerSize - 4);

  int64_t width, height;
  int32_t bits;
  uint32_t compression = BI_RGB, sizeImage = 0, colorsUsed = 0;
  if (headerSize == 12) {
    width = Get16(header + 4);
    height = Get16(header + 6);
    bits = Get16(header + 10);
  } else {
    width = static_cast<int32_t>(Get32(header + 4));
    height = static_cast<int32_t>(Get32(header + 8));
    bits = Get16(header + 14);
    compression = Get32(header + 16);
    sizeImage = Get32(header + 20);
    colorsUsed = Get32(header + 32);
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) InvalidBitCount(bits);
  if (compression > BI_BITFIELDS) InvalidDIB();
  // RLE data only at its own depth.
  if ((compression == BI_RLE8 && bits != 8) || (compression == BI_RLE4 && bits != 4)) InvalidDIB();
  const bool topDown = height < 0;
  const int64_t rows = topDown ? -height : height;
  if (width < 1 || rows < 1 || width > MaxImageSide || rows > MaxImageSide) InvalidDIB();
  const int64_t stride = CheckedStride(width, bits);
  if (stride * rows > MaxImageBytes) InvalidDIB();

  TDIBPixelLayout layout = bits == 16 ? Layout555 : Layout888;
  if (compression == BI_BITFIELDS) {
    uint8_t masks[12];
    ReadBlock(Stream, masks, 12);
    layout = MakeDIBPixelLayoutMask(Get32(masks), Get32(masks + 4), Get32(masks + 8));
  }
  uint32_t colors = colorsUsed;
  if (colors == 0 && bits <= 8) colors = 1u << bits;
  colors = std::min<uint32_t>(colors, 256);
  TColorTable table = {};
  const int32_t entry = headerSize == 12 ? 3 : 4;
  if (colors > 0) {
    uint8_t raw[256 * 4];
    ReadBlock(Stream, raw, int64_t{entry} * colors);
    for (uint32_t i = 0; i < colors; ++i) {
      table[i].Blue = raw[i * entry];
      table[i].Green = raw[i * entry + 1];
      table[i].Red = raw[i * entry + 2];
    }
  }
  const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
  // Every pixel byte must be in the stream before anything is allocated.
  const int64_t pixelBytes = rle ? int64_t{sizeImage} : stride * rows;
  if (rle && (sizeImage == 0 || pixelBytes > MaxImageBytes)) InvalidDIB();
  if (Remaining(Stream) < pixelBytes) throw EStreamError("Stream read error");

  Allocate(static_cast<int32_t>(width), static_cast<int32_t>(rows), bits, layout, table, AMemoryOnly, rle);
  if (rle) {
    std::vector<uint8_t> block(static_cast<size_t>(pixelBytes));
    ReadBlock(Stream, block.data(), pixelBytes);
    SetPixels(std::move(block));
  } else if (topDown) {
    ReadBlock(Stream, Bits, Size);
  } else {
    for (int64_t i = 0; i < rows; ++i) ReadBlock(Stream, BottomRowAddr + i * ScanLineStep, RowStride);
  }
}

// ---- Expansion and copies --------------------------------------------------

namespace {

// Decodes RLE8 or RLE4 data into an uncompressed image of the same size:
// the first decoded line is the bottom row. A run or literal past the row
// is cut; a delta past the image, a line end after the last row, or data
// that ends inside a literal ends the decode; missing end-of-picture marks
// end with the data. Pixels never reached stay 0.
void DecodeRLE(const uint8_t* data, size_t size, bool four, TDIBSharedImage& out) {
  const int32_t width = out.Width, height = out.Height;
  auto put = [&](int32_t x, int32_t line, uint8_t v) {
    if (x < 0 || x >= width) return;
    uint8_t* row = out.BottomRowAddr + static_cast<intptr_t>(line) * out.ScanLineStep;
    if (!four) {
      row[x] = v;
    } else {
      uint8_t& b = row[x / 2];
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F)) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
    }
  };
  size_t i = 0;
  int32_t x = 0, line = 0;
  while (line < height && i + 1 < size) {
    const uint8_t count = data[i], value = data[i + 1];
    i += 2;
    if (count > 0) {
      for (int32_t k = 0; k < count && x < width; ++k, ++x)
        put(x, line, four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++line;
    } else if (value == 1) {  // end of picture
      return;
    } else if (value == 2) {  // delta
      if (i + 1 >= size) return;
      const int64_t nx = int64_t{x} + data[i], nl = int64_t{line} + data[i + 1];
      i += 2;
      if (nx >= width || nl >= height) return;
      x = static_cast<int32_t>(nx);
      line = static_cast<int32_t>(nl);
    } else {  // literal of Value pixels, padded to 16 bits
      const size_t bytes = four ? (value + 1u) / 2 : value;
      if (i + bytes > size) return;
      for (int32_t k = 0; k < value; ++k, ++x) {
        if (x >= width) break;
        put(x, line, four ? ((k & 1) ? (data[i + k / 2] & 0x0F) : (data[i + k / 2] >> 4)) : data[i + k]);
      }
      i += (bytes + 1) & ~size_t{1};
    }
  }
}

}  // namespace

void TDIBSharedImage::Expand(const TDIBSharedImage& Source, bool AMemoryOnly) {
  if (!Source.Compressed) {
    CopyFrom(Source, AMemoryOnly);
    return;
  }
  Allocate(Source.Width, Source.Height, Source.BitCount, Source.PixelLayout, Source.ColorTable, AMemoryOnly, false);
  DecodeRLE(Source.Bits, static_cast<size_t>(Source.Size), Source.BitCount == 4, *this);
}

void TDIBSharedImage::CopyFrom(const TDIBSharedImage& Source, bool AMemoryOnly) {
  if (Source.Size == 0 || Source.BitCount == 0) {
    MemoryOnly = AMemoryOnly;
    return;
  }
  Allocate(Source.Width, Source.Height, Source.BitCount, Source.PixelLayout, Source.ColorTable, AMemoryOnly,
           Source.Compressed);
  if (Source.Compressed) {
    SetPixels(std::vector<uint8_t>(Source.Bits, Source.Bits + Source.Size));
    return;
  }
  std::memcpy(Bits, Source.Bits, static_cast<size_t>(Size));
}
