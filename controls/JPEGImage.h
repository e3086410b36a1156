#pragma once
// A JPEG picture for the picture class (libjpeg-turbo): decoded into a
// 24-bit memory-only image that it draws. Grey pictures are expanded; CMYK
// pictures are refused. Loading only.
#include "DIBmp.h"

class TJPEGImage : public TGraphic {
 public:
  void Draw(TCanvas& ACanvas, const TRect& R) override { image_.Draw(ACanvas, R); }
  bool Empty() const override { return image_.Empty(); }
  int32_t Width() const override { return image_.Width(); }
  int32_t Height() const override { return image_.Height(); }
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromMemory(const uint8_t* Data, size_t Size);
  const TDIB& Image() const { return image_; }

 private:
  TDIB image_;
};
