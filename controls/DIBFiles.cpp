// BMP files, loading by extension, the TGA reader, the clipboard, depth
// conversion and conversion from the toolkit's TBitmap.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "AtomicFile.h"
#include "DIBmp.h"
#include "Rounding.h"

namespace {

// A file that may hold an image of the largest size allowed, with its
// headers and tables.
constexpr int64_t kMaxImageFile = MaxImageBytes + (int64_t{1} << 20);

std::string UpperExtension(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = fileName.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// A stream over bytes that someone else owns.
class TReadOnlyMemoryStream : public TStream {
 public:
  TReadOnlyMemoryStream(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}
  using TStream::Seek;
  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0 || pos_ >= size_) return 0;
    const int64_t n = std::min<int64_t>(count, size_ - pos_);
    std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, int origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
    const int64_t to = base + offset;
    if (to < 0) return -1;
    pos_ = to;
    return pos_;
  }
  int64_t Size() override { return size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

// The fixed palette of a reduced depth: 1 bit black and white; 4 bits red,
// green and blue fields of 1, 2 and 1 bits; 8 bits of 3, 3 and 2 bits.
struct TFields {
  int32_t R, G, B;
};
TFields FieldsOf(int32_t bits) { return bits == 8 ? TFields{3, 3, 2} : TFields{1, 2, 1}; }

void FixedPalette(int32_t bits, TRGBQuad* table) {
  std::memset(table, 0, sizeof(TColorTable));
  if (bits == 1) {
    table[1] = {255, 255, 255, 0};
    return;
  }
  const TFields f = FieldsOf(bits);
  auto level = [](int32_t v, int32_t n) { return static_cast<uint8_t>(v * 255 / ((1 << n) - 1)); };
  for (int32_t i = 0; i < (1 << bits); ++i) {
    const int32_t r = i >> (f.G + f.B), g = (i >> f.B) & ((1 << f.G) - 1), b = i & ((1 << f.B) - 1);
    table[i] = {level(b, f.B), level(g, f.G), level(r, f.R), 0};
  }
}

// The index of the nearest fixed-palette colour: per field Round(v (2^n - 1) / 255).
uint32_t NearestIndex(int32_t bits, uint32_t r, uint32_t g, uint32_t b) {
  auto near = [](uint32_t v, int32_t n) { return static_cast<uint32_t>(Round(v * ((1 << n) - 1) / 255.0)); };
  if (bits == 1) return near((r + g + b) / 3, 1);
  const TFields f = FieldsOf(bits);
  return (near(r, f.R) << (f.G + f.B)) | (near(g, f.G) << f.B) | near(b, f.B);
}

// Pixel (x, y) of an uncompressed image (row 0 the top): its colour, and for
// palette images its index.
void ReadRGB(const TDIBSharedImage& im, int32_t x, int32_t y, uint32_t& r, uint32_t& g, uint32_t& b,
             uint32_t& index) {
  const uint8_t* row = im.Bits + y * im.RowStride;
  index = 0;
  switch (im.BitCount) {
    case 1: index = (row[x / 8] >> (7 - (x & 7))) & 1; break;
    case 4: index = (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4; break;
    case 8: index = row[x]; break;
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      UnpackPixel(im.PixelLayout, v, r, g, b);
      return;
    }
    case 24: b = row[3 * x]; g = row[3 * x + 1]; r = row[3 * x + 2]; return;
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      UnpackPixel(im.PixelLayout, v, r, g, b);
      return;
    }
  }
  const TRGBQuad& q = im.ColorTable[index];
  r = q.Red;
  g = q.Green;
  b = q.Blue;
}

void WriteIndex(TDIBSharedImage& im, int32_t x, int32_t y, uint32_t index) {
  uint8_t* row = im.Bits + y * im.RowStride;
  switch (im.BitCount) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x / 8] = static_cast<uint8_t>(index & 1 ? row[x / 8] | bit : row[x / 8] & ~bit);
      break;
    }
    case 4: {
      uint8_t& v = row[x / 2];
      v = (x & 1) ? static_cast<uint8_t>((v & 0xF0) | (index & 0x0F)) : static_cast<uint8_t>((v & 0x0F) | (index << 4));
      break;
    }
    default: row[x] = static_cast<uint8_t>(index);
  }
}

void WriteRGB(TDIBSharedImage& im, int32_t x, int32_t y, uint32_t r, uint32_t g, uint32_t b) {
  uint8_t* row = im.Bits + y * im.RowStride;
  switch (im.BitCount) {
    case 16: {
      const uint16_t v = static_cast<uint16_t>(PackPixel(im.PixelLayout, r, g, b));
      std::memcpy(row + 2 * x, &v, 2);
      break;
    }
    case 24: row[3 * x] = static_cast<uint8_t>(b); row[3 * x + 1] = static_cast<uint8_t>(g); row[3 * x + 2] = static_cast<uint8_t>(r); break;
    default: {
      const uint32_t v = PackPixel(im.PixelLayout, r, g, b) | 0xFF000000u;  // alpha 255
      std::memcpy(row + 4 * x, &v, 4);
    }
  }
}

}  // namespace

// ---- BMP files -------------------------------------------------------------------

void TDIB::LoadFromStream(TStream& Stream) {
  uint8_t header[14];
  const int32_t got = Stream.Read(header, 14);
  if (got == 0) return;
  if (got < 14 || header[0] != 'B' || header[1] != 'M') throw EInvalidGraphic("DIB is invalid");
  ReadData(Stream);
}

void TDIB::SaveToStream(TStream& Stream) const {
  if (Empty()) return;
  uint8_t header[14] = {'B', 'M'};
  const uint32_t fileSize = static_cast<uint32_t>(14 + Image->BitmapInfoSize + Size);
  const uint32_t offset = static_cast<uint32_t>(14 + Image->BitmapInfoSize);
  std::memcpy(header + 2, &fileSize, 4);
  std::memcpy(header + 10, &offset, 4);
  Stream.WriteBuffer(header, 14);
  WriteData(Stream);
}

void TDIB::LoadFromMemory(const uint8_t* Data, size_t Size) {
  TReadOnlyMemoryStream stream(Data, Size);
  LoadFromStream(stream);
}

void TDIB::LoadFromFile(const std::string& FileName) {
  const std::string ext = UpperExtension(FileName);
  if (ext == ".BMP" || ext == ".DIB" || ext == ".PNG" || ext == ".TGA") {
    const std::string bytes = ReadInputFile(FileName, kMaxImageFile, "the picture");
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (ext == ".PNG") return LoadPNGFromMemory(data, bytes.size());
    if (ext == ".TGA") return LoadTGAFromMemory(data, bytes.size());
    return LoadFromMemory(data, bytes.size());
  }
  TPicture picture;
  picture.LoadFromFile(FileName);
  Assign(&picture);
  MakeMemoryOnly();
}

void TDIB::SaveToFile(const std::string& FileName) const {
  TMemoryStream stream;
  SaveToStream(stream);
  std::string error;
  if (!AtomicSaveFile(FileName, std::string_view(reinterpret_cast<const char*>(stream.Memory()),
                                                 static_cast<size_t>(stream.Size())),
                      0666, &error))
    throw EStreamError("Cannot save " + FileName + ": " + error);
}

// ---- TGA ------------------------------------------------------------------------------

void TDIB::LoadTGAFromMemory(const uint8_t* Data, size_t Size) {
  if (Size < 18) throw EStreamError("The TGA file is cut short");
  auto u16 = [Data](size_t at) { return static_cast<int32_t>(Data[at] | (Data[at + 1] << 8)); };
  const int32_t idLength = Data[0], mapType = Data[1], type = Data[2];
  const int32_t mapLength = u16(5), mapEntryBits = Data[7];
  const int32_t width = u16(12), height = u16(14), depth = Data[16];
  const bool topDown = (Data[17] & 0x20) != 0;
  if (type == 2) {
    if (depth == 15) throw EInvalidGraphicOperation("Bitcount in invalid (15)");
    if (depth == 16) throw EInvalidGraphicOperation("PixelFormat in invalid");
    if (depth != 8 && depth != 24 && depth != 32)
      throw EInvalidGraphicOperation("Bitcount in invalid (" + std::to_string(depth) + ")");
  }
  if (width < 1 || height < 1) throw EInvalidGraphic("DIB is invalid");
  const int32_t bytesPerPixel = depth == 32 ? 4 : depth == 24 ? 3 : depth == 15 || depth == 16 ? 2 : 1;
  const int64_t stride = ((int64_t{width} * depth + 31) / 32) * 4;
  if (stride * height > MaxImageBytes) throw EInvalidGraphic("DIB is invalid");
  const int64_t pixels = int64_t{18} + idLength + (mapType != 0 ? int64_t{mapLength} * ((mapEntryBits + 7) / 8) : 0);
  const int64_t rowBytes = int64_t{width} * bytesPerPixel;
  if (type == 2 && pixels + rowBytes * height > static_cast<int64_t>(Size))
    throw EStreamError("The TGA file is cut short");
  auto* image = new TDIBSharedImage();
  try {
    image->Allocate(width, height, depth, Layout888, nullptr, true, false);
    if (type == 2)
      for (int32_t i = 0; i < height; ++i) {
        uint8_t* row = topDown ? image->Bits + i * image->RowStride : image->BottomRowAddr + i * image->ScanLineStep;
        std::memcpy(row, Data + pixels + i * rowBytes, static_cast<size_t>(rowBytes));
      }
  } catch (...) {
    image->Release();
    throw;
  }
  SetImage(image);
  Changed();
}

// ---- Clipboard -------------------------------------------------------------------------

void TDIB::SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, uintptr_t& APalette) const {
  TMemoryStream stream;
  WriteData(stream);
  AFormat = CF_DIB;
  AData.assign(stream.Memory(), stream.Memory() + stream.Size());
  APalette = 0;
}

void TDIB::LoadFromClipboardFormat(TClipboardFormat, const std::vector<uint8_t>& AData, uintptr_t) {
  TMemoryStream stream;
  if (!AData.empty()) stream.WriteBuffer(AData.data(), static_cast<int32_t>(AData.size()));
  stream.SetPosition(0);
  ReadData(stream);
}

bool TDIB::CopyToClipboard() const {
  TClipboardFormat format = CF_DIB;
  std::vector<uint8_t> data;
  uintptr_t palette = 0;
  SaveToClipboardFormat(format, data, palette);
  TClipboardScope clipboard;
  return clipboard->Put(format, data);
}

bool TDIB::PasteFromClipboard() {
  std::vector<uint8_t> data;
  {
    TClipboardScope clipboard;
    if (!clipboard->Has(CF_DIB) || !clipboard->Get(CF_DIB, data)) return false;
  }
  LoadFromClipboardFormat(CF_DIB, data, 0);
  return true;
}

// ---- Depth conversion --------------------------------------------------------------------

void TDIB::ConvertBitCount(int32_t Value) {
  if (Value == BitCount && PixelLayoutNow.RMask == PixelLayout.RMask && PixelLayoutNow.GMask == PixelLayout.GMask &&
      PixelLayoutNow.BMask == PixelLayout.BMask)
    return;
  TDIB old;
  old.Assign(this);
  old.ExpandRLE();
  if (Value <= 8) {
    TColorTable table;
    if (old.BitCount <= 8 && Value >= old.BitCount)
      std::memcpy(table, old.ColorTable, sizeof table);
    else
      FixedPalette(Value, table);
    // The new image takes the current colour table.
    auto* staged = new TDIBSharedImage();
    try {
      staged->Allocate(width_, height_, Value, Layout888, table, Image->MemoryOnly, false);
    } catch (...) {
      staged->Release();
      throw;
    }
    SetImage(staged);
  } else {
    SetSize(width_, height_, Value);
  }
  if (Image == old.Image) return;
  const TDIBSharedImage& from = *old.Image;
  TDIBSharedImage& to = *Image;
  const bool keepIndices = from.BitCount <= 8 && to.BitCount <= 8 && to.BitCount >= from.BitCount;
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      uint32_t r = 0, g = 0, b = 0, index = 0;
      ReadRGB(from, x, y, r, g, b, index);
      if (keepIndices)
        WriteIndex(to, x, y, index);
      else if (to.BitCount <= 8)
        WriteIndex(to, x, y, NearestIndex(to.BitCount, r, g, b));
      else
        WriteRGB(to, x, y, r, g, b);
    }
  PaletteModified = true;
}

// ---- TBitmap ------------------------------------------------------------------------------

void TDIB::AssignBitmap(const TBitmap& Source) {
  TColorTable table = {};
  if (auto* palette = reinterpret_cast<TPaletteObject*>(Source.Palette))
    std::copy_n(palette->Colors.begin(), std::min<size_t>(256, palette->Colors.size()), table);
  // Every toolkit bitmap is a section of 24 or 32 bits: the 8-8-8 layout.
  PixelLayout = Layout888;
  if (Source.Empty()) return Clear();
  auto* image = new TDIBSharedImage();
  try {
    image->Allocate(Source.Width(), Source.Height(), Source.BitsPerPixel(), Layout888, table, false, false);
  } catch (...) {
    image->Release();
    throw;
  }
  SetImage(image);
  GetCanvas().Draw(0, 0, const_cast<TBitmap*>(&Source));
}
