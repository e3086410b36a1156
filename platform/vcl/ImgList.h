#pragma once
// An image list: equal-sized images kept as premultiplied 32-bit frames,
// drawn with their alpha.
#include <cstdint>
#include <vector>

#include "Graphics.h"

class TCustomImageList : public TComponent {
 public:
  explicit TCustomImageList(TComponent* owner) : TComponent(owner) {}
  int32_t Width = 16;
  int32_t Height = 16;
  TColor BkColor = clNone;
  int32_t Count() const { return static_cast<int32_t>(images_.size()); }
  // Splits Image into Width-wide frames; Mask (optional) marks transparent
  // pixels white. Answers the index of the first frame added.
  int32_t Add(TBitmap* image, TBitmap* mask);
  // Pixels of MaskColor become transparent.
  int32_t AddMasked(TBitmap* image, TColor maskColor);
  void Clear() { images_.clear(); }
  void Draw(TCanvas& canvas, int32_t x, int32_t y, int32_t index, bool enabled = true);
  const TSurface& Image(int32_t index) const { return images_.at(index); }

 private:
  template <class Transparent>
  int32_t AddFrames(TBitmap* image, Transparent transparent);
  std::vector<TSurface> images_;
};

class TImageList : public TCustomImageList {
 public:
  using TCustomImageList::TCustomImageList;
};
