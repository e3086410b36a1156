#include "JPEGImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace {

struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, e->Message);
  std::longjmp(e->Jump, 1);
}

void JpegMessage(j_common_ptr) {}

struct TJpegDecode {
  const uint8_t* Data;
  size_t Size;
  uint32_t Width;
  uint32_t Height;
  uint8_t* Pixels;  // malloc'd, top-down BGR rows of 3 * Width bytes
  bool Cmyk;
  char Error[JMSG_LENGTH_MAX];
};

// Plain C locals only: libjpeg leaves through longjmp on error.
bool DecodeJpeg(TJpegDecode* d) {
  jpeg_decompress_struct info;
  TJpegError error;
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JpegErrorExit;
  error.Manager.output_message = JpegMessage;
  error.Message[0] = 0;
  if (setjmp(error.Jump)) {
    std::strncpy(d->Error, error.Message, sizeof d->Error - 1);
    std::free(d->Pixels);
    d->Pixels = nullptr;
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = static_cast<long>(MaxImageBytes);
  jpeg_mem_src(&info, d->Data, static_cast<unsigned long>(d->Size));
  jpeg_read_header(&info, TRUE);
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    d->Cmyk = true;
    jpeg_destroy_decompress(&info);
    return false;
  }
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > MaxImageSide ||
      info.image_height > MaxImageSide ||
      uint64_t{info.image_width} * info.image_height * 3 > static_cast<uint64_t>(MaxImageBytes)) {
    std::strncpy(d->Error, "The JPEG picture is too large", sizeof d->Error - 1);
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  d->Width = info.output_width;
  d->Height = info.output_height;
  const size_t rowBytes = size_t{d->Width} * 3;
  d->Pixels = static_cast<uint8_t*>(std::malloc(rowBytes * d->Height));
  if (d->Pixels == nullptr) ERREXIT(&info, JERR_OUT_OF_MEMORY);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = d->Pixels + rowBytes * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

void TJPEGImage::LoadFromMemory(const uint8_t* Data, size_t Size) {
  TJpegDecode d{};
  d.Data = Data;
  d.Size = Size;
  if (!DecodeJpeg(&d)) {
    if (d.Cmyk) throw EInvalidGraphic("CMYK JPEG pictures are not supported");
    throw EInvalidGraphic(d.Error[0] != 0 ? d.Error : "The JPEG picture cannot be read");
  }
  std::unique_ptr<uint8_t, decltype(&std::free)> pixels(d.Pixels, &std::free);
  TDIB fresh(static_cast<int32_t>(d.Width), static_cast<int32_t>(d.Height), 24, true);
  for (uint32_t y = 0; y < d.Height; ++y)
    std::memcpy(fresh.Bits + y * fresh.RowStride, pixels.get() + size_t{y} * d.Width * 3, size_t{d.Width} * 3);
  image_.Assign(&fresh);
  Changed();
}

void TJPEGImage::LoadFromStream(TStream& Stream) {
  const int64_t size = Stream.Size() - Stream.Position();
  if (size <= 0) return;
  if (size > MaxImageBytes) throw EInvalidGraphic("The JPEG file is too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  Stream.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
  LoadFromMemory(bytes.data(), bytes.size());
}

void TJPEGImage::SaveToStream(TStream&) const {
  throw EInvalidGraphicOperation("JPEG pictures are loaded only");
}
