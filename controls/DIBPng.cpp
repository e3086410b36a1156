// The PNG loader (libpng). 8-bit RGBA pictures become 32-bit images with
// their alpha, premultiplied unless PremultipliedAlpha is False; every other
// picture becomes 24 bits: palette and grey expanded, 16 bits reduced to 8,
// the transparency chunk ignored, an alpha channel composited over black.
// Gamma and colour profiles are not applied.
#include <png.h>

#include <cstdlib>
#include <cstring>

#include "DIBmp.h"

namespace {

// What the decoder hands back: the pixels top-down, 3 or 4 bytes per pixel
// in blue, green, red (alpha) order, in a block of malloc'd memory.
struct TPngDecode {
  const uint8_t* Data;
  size_t Size;
  size_t Offset;
  uint32_t Width;
  uint32_t Height;
  int Channels;
  bool Alpha;
  uint8_t* Pixels;
  char Error[256];
};

void PngError(png_structp png, png_const_charp message) {
  auto* d = static_cast<TPngDecode*>(png_get_error_ptr(png));
  std::strncpy(d->Error, message != nullptr ? message : "PNG error", sizeof d->Error - 1);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, size_t count) {
  auto* d = static_cast<TPngDecode*>(png_get_io_ptr(png));
  if (count > d->Size - d->Offset) png_error(png, "The PNG data are cut short");
  std::memcpy(out, d->Data + d->Offset, count);
  d->Offset += count;
}

// Decodes with plain C locals only: libpng leaves through longjmp on error,
// and the caller raises the exception after this returns.
bool DecodePng(TPngDecode* d) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  png_bytep* rows = nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    std::free(rows);
    std::free(d->Pixels);
    d->Pixels = nullptr;
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return false;
  }
  png_set_user_limits(png, MaxImageSide, MaxImageSide);
  png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(MaxImageBytes));
  png_set_read_fn(png, d, PngRead);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  d->Alpha = type == PNG_COLOR_TYPE_RGB_ALPHA && depth == 8;
  const bool anyAlpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
  // Palette and grey become RGB; tRNS stays unexpanded, so it is ignored.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  d->Channels = anyAlpha ? 4 : 3;
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (width == 0 || height == 0 || rowBytes != static_cast<size_t>(width) * d->Channels ||
      static_cast<uint64_t>(rowBytes) * height > static_cast<uint64_t>(MaxImageBytes))
    png_error(png, "The PNG picture is too large");
  d->Width = width;
  d->Height = height;
  d->Pixels = static_cast<uint8_t*>(std::malloc(rowBytes * height));
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (d->Pixels == nullptr || rows == nullptr) png_error(png, "Out of memory");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = d->Pixels + y * rowBytes;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  std::free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

void TDIB::LoadPNGFromMemory(const uint8_t* Data, size_t Size) {
  TPngDecode d{};
  d.Data = Data;
  d.Size = Size;
  if (!DecodePng(&d)) throw EInvalidGraphic(d.Error[0] != 0 ? d.Error : "The PNG picture cannot be read");
  std::unique_ptr<uint8_t, decltype(&std::free)> pixels(d.Pixels, &std::free);
  auto* image = new TDIBSharedImage();
  try {
    const int32_t w = static_cast<int32_t>(d.Width), h = static_cast<int32_t>(d.Height);
    image->Allocate(w, h, d.Alpha ? 32 : 24, Layout888, nullptr, true, false);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = pixels.get() + static_cast<size_t>(y) * w * d.Channels;
      uint8_t* row = image->Bits + y * image->RowStride;  // ScanLine[Height - 1 - y]
      if (d.Alpha) {
        std::memcpy(row, s, static_cast<size_t>(w) * 4);
      } else if (d.Channels == 4) {
        for (int32_t x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>((s[4 * x + c] * s[4 * x + 3] + 127) / 255);
      } else {
        std::memcpy(row, s, static_cast<size_t>(w) * 3);
      }
    }
  } catch (...) {
    image->Release();
    throw;
  }
  SetImage(image);
  if (d.Alpha && PremultipliedAlpha) PremultiplyAlpha({0, 0, width_, height_});
  Changed();
}
