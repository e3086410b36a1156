#pragma once
// One image strip held for many controls (knob frames, LED states, digit
// fonts), with its cell size.
#include <cstdint>

#include "DIBmp.h"
#include "vcl/Classes.h"

class TDIBmpList : public TComponent {
 public:
  explicit TDIBmpList(TComponent* Owner);
  TDIBmpList(const TDIBmpList&) = delete;
  TDIBmpList& operator=(const TDIBmpList&) = delete;

  TDIBmp& Glyph() { return glyph_; }
  // The list keeps its own strip: Value is copied.
  void SetGlyph(const TDIBmp& Value) { glyph_.Assign(&Value); }

  // The cell size, recomputed whenever a non-empty glyph changes.
  int32_t DefaultWidth = 0;
  int32_t DefaultHeight = 0;

 private:
  void GlyphChanged(TObject* Sender);
  TDIBmp glyph_;
};
