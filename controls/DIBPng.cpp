// The PNG loader (libpng). 8-bit RGBA pictures become 32-bit images with
// their alpha, premultiplied unless PremultipliedAlpha is False; every other
// picture becomes 24 bits: palette and grey expanded, 16 bits reduced to 8,
// the transparency chunk ignored, an alpha channel composited over black.
// Gamma and colour profiles are not applied.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "DIBmp.h"

namespace {

// The decoder's state, kept out of locals: libpng leaves through longjmp on
// error, after which the locals of the function that called setjmp are
// undefined.
struct TPngDecode {
  const uint8_t* Data;
  size_t Size;
  size_t Offset;
  png_structp Png;
  png_infop Info;
  uint32_t Width;
  uint32_t Height;
  int Channels;  // 3, or 4 with an alpha channel, bytes blue, green, red (alpha)
  bool Alpha;    // 8-bit RGBA: the image keeps its alpha
  png_bytep* Rows;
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

void DestroyPng(TPngDecode* d) {
  std::free(d->Rows);
  d->Rows = nullptr;
  if (d->Png != nullptr) png_destroy_read_struct(&d->Png, d->Info != nullptr ? &d->Info : nullptr, nullptr);
  d->Png = nullptr;
  d->Info = nullptr;
}

// Reads the header and sets the transforms; the limits apply before the
// image is sized. False (everything freed) on error.
bool ReadPngHeader(TPngDecode* d) {
  d->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d, PngError, PngWarning);
  if (d->Png == nullptr) return false;
  d->Info = png_create_info_struct(d->Png);
  if (d->Info == nullptr || setjmp(png_jmpbuf(d->Png))) {
    DestroyPng(d);
    return false;
  }
  png_set_user_limits(d->Png, MaxImageSide, MaxImageSide);
  // Metadata chunks are neither needed nor kept: a chunk's own buffer (or
  // its decompressed text) stays small, and few of them are cached.
  png_set_chunk_malloc_max(d->Png, png_alloc_size_t{1} << 22);
  png_set_chunk_cache_max(d->Png, 64);
  png_set_keep_unknown_chunks(d->Png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_read_fn(d->Png, d, PngRead);
  png_read_info(d->Png, d->Info);
  const int type = png_get_color_type(d->Png, d->Info), depth = png_get_bit_depth(d->Png, d->Info);
  d->Alpha = type == PNG_COLOR_TYPE_RGB_ALPHA && depth == 8;
  // Palette and grey become RGB; tRNS stays unexpanded, so it is ignored.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d->Png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d->Png);
  if (depth == 16) png_set_strip_16(d->Png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d->Png);
  png_set_bgr(d->Png);
  png_set_interlace_handling(d->Png);
  png_read_update_info(d->Png, d->Info);
  d->Channels = (type & PNG_COLOR_MASK_ALPHA) != 0 ? 4 : 3;
  d->Width = png_get_image_width(d->Png, d->Info);
  d->Height = png_get_image_height(d->Png, d->Info);
  const size_t rowBytes = png_get_rowbytes(d->Png, d->Info);
  if (d->Width == 0 || d->Height == 0 || rowBytes != size_t{d->Width} * d->Channels ||
      uint64_t{rowBytes} * d->Height > static_cast<uint64_t>(MaxImageBytes))
    png_error(d->Png, "The PNG picture is too large");
  return true;
}

// Decodes every row into Rows, then frees the decoder. False on error.
bool ReadPngRows(TPngDecode* d) {
  if (setjmp(png_jmpbuf(d->Png))) {
    DestroyPng(d);
    return false;
  }
  png_read_image(d->Png, d->Rows);
  png_read_end(d->Png, nullptr);
  DestroyPng(d);
  return true;
}

// True when every chunk up to IEND (or the end of the data) lies inside the
// data: libpng sizes a chunk's buffer from its length field, so a length
// that runs past the data is refused before any is read.
bool ChunksFit(const uint8_t* data, size_t size) {
  size_t at = 8;
  while (at < size) {
    if (size - at < 12) return false;
    const uint32_t length = (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
                            (uint32_t{data[at + 2]} << 8) | data[at + 3];
    if (length > size - at - 12) return false;
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
    at += 12 + size_t{length};
  }
  return true;
}

[[noreturn]] void PngFailed(TPngDecode& d) {
  throw EInvalidGraphic(d.Error[0] != 0 ? d.Error : "The PNG picture cannot be read");
}

}  // namespace

void TDIB::LoadPNGFromMemory(const uint8_t* Data, size_t Size) {
  TPngDecode d{};
  d.Data = Data;
  d.Size = Size;
  if (!ChunksFit(Data, Size)) throw EInvalidGraphic("The PNG data are cut short");
  if (!ReadPngHeader(&d)) PngFailed(d);
  const int32_t w = static_cast<int32_t>(d.Width), h = static_cast<int32_t>(d.Height);
  // The rows decode straight into an image of the decoded format.
  auto* decoded = new TDIBSharedImage();
  try {
    decoded->Allocate(w, h, d.Channels * 8, Layout888, nullptr, true, false);
  } catch (...) {
    DestroyPng(&d);
    decoded->Release();
    throw;
  }
  d.Rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * d.Height));
  if (d.Rows == nullptr) {
    DestroyPng(&d);
    decoded->Release();
    throw std::bad_alloc();
  }
  for (int32_t y = 0; y < h; ++y) d.Rows[y] = decoded->Bits + y * decoded->RowStride;  // ScanLine[Height - 1 - y]
  if (!ReadPngRows(&d)) {
    decoded->Release();
    PngFailed(d);
  }
  if (d.Channels == 4 && !d.Alpha) {
    // Any other alpha channel is composited over black at 24 bits.
    auto* flat = new TDIBSharedImage();
    try {
      flat->Allocate(w, h, 24, Layout888, nullptr, true, false);
    } catch (...) {
      flat->Release();
      decoded->Release();
      throw;
    }
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = decoded->Bits + y * decoded->RowStride;
      uint8_t* row = flat->Bits + y * flat->RowStride;
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>((s[4 * x + c] * s[4 * x + 3] + 127) / 255);
    }
    decoded->Release();
    decoded = flat;
  }
  SetImage(decoded);
  if (d.Alpha && PremultipliedAlpha) PremultiplyAlpha({0, 0, width_, height_});
  Changed();
}
