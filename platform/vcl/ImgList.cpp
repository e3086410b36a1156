#include "ImgList.h"

template <class Transparent>
int32_t TCustomImageList::AddFrames(TBitmap* image, Transparent transparent) {
  if (!image || image->Empty() || Width <= 0 || Height <= 0) return -1;
  const int32_t first = Count();
  const TSurface& src = image->Surface();
  for (int32_t fx = 0; fx + Width <= src.Width(); fx += Width) {
    TSurface frame(Width, Height, 32);
    for (int32_t y = 0; y < Height && y < src.Height(); ++y)
      for (int32_t x = 0; x < Width; ++x) {
        const uint32_t p = src.Pixel(fx + x, y) & 0xFFFFFF;
        frame.SetPixel(x, y, transparent(fx + x, y, p) ? 0 : (0xFF000000 | p));
      }
    images_.push_back(std::move(frame));
  }
  return Count() > first ? first : -1;
}

int32_t TCustomImageList::Add(TBitmap* image, TBitmap* mask) {
  return AddFrames(image, [mask](int32_t x, int32_t y, uint32_t) {
    return mask && mask->Surface().Contains(x, y) && (mask->Surface().Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
  });
}

int32_t TCustomImageList::AddMasked(TBitmap* image, TColor maskColor) {
  const uint32_t key = PixelOfColor(ColorToRGB(maskColor));
  return AddFrames(image, [key](int32_t, int32_t, uint32_t p) { return p == key; });
}

void TCustomImageList::Draw(TCanvas& canvas, int32_t x, int32_t y, int32_t index, bool enabled) {
  if (index < 0 || index >= Count()) return;
  TDC* dc = canvas.Handle();
  if (!dc) return;
  TSurface& frame = images_[index];
  TDC src(frame);
  dc->AlphaBlend(x, y, Width, Height, src, 0, 0, Width, Height, enabled ? 255 : 128, true);
}
