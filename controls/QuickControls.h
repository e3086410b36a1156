#pragma once
// The bases of every control of the library. Skinned controls sit on bitmap
// backgrounds, so each paints what lies behind it (its parent's background)
// and then itself into an off-screen picture, which reaches the screen in
// one copy. PaintFlags choose the strategy per control.
#include <cstdint>

#include "DIBmp.h"
#include "vcl/Classes.h"
#include "vcl/Controls.h"
#include "vcl/DragDrop.h"

// TQuickGraphicControl.PaintFlags.
inline constexpr uint8_t pfOffscreen = 1;          // paint off-screen, then copy
inline constexpr uint8_t pfParentBackground = 2;   // the parent's background first
inline constexpr uint8_t pfInvalidateOnly = 32;    // RepaintNow only invalidates
inline constexpr uint8_t pfKeepCanvas = 64;        // buffered paint keeps the canvas, copies back R only
inline constexpr uint8_t pfDesignHitTest = 128;    // answers design-time hit tests
// TQuickWinControl.PaintFlags (1 and 2 as above).
inline constexpr uint8_t pfNoPaint = 4;            // PaintWindow skips Paint
inline constexpr uint8_t pfSystemErase = 8;        // WM_ERASEBKGND as inherited
inline constexpr uint8_t pfUpdateOnErase = 16;     // erasing with the own window's DC updates at once

// A windowless control drawn on its parent's window.
class TQuickGraphicControl : public TGraphicControl {
 public:
  explicit TQuickGraphicControl(TComponent* owner);

  TRect ClientArea{};
  uint8_t PaintFlags = 0;

  // Paints at once through the parent window's DC (flag 32: invalidates).
  void RepaintNow();
  // R in control coordinates, on the parent's window, without erasing.
  void InvalidateRect(const TRect& R);
  // A buffer of the control's size holding what lies under it; R is Left,
  // Top, Width, Height. EndBufferedPaint copies it back and releases it.
  TDIB* BeginBufferedPaint(const TRect& R);
  void EndBufferedPaint(const TRect& R, TDIB* Buffer);

 protected:
  virtual void UpdateClientRect();
  TRect GetClientRect() const override { return ClientArea; }
  void Dispatch(TMessage& m) override;
  void PaintBuffered(HDC DC);

 private:
  void PaintOn(HDC DC);
  // Parent background (flag 2) and Paint for the control rectangle R, off
  // screen, copied to Target at (X, Y).
  void PaintOffscreen(HDC Target, const TRect& R, int32_t X, int32_t Y);
};

// A windowed control; its WM_PAINT composes the control and its windowless
// children in one picture.
class TQuickWinControl : public TWinControl {
 public:
  explicit TQuickWinControl(TComponent* owner);

  uint8_t PaintFlags = 0;
  void InvalidateRect(const TRect& R);

 protected:
  void Dispatch(TMessage& m) override;
  void PaintWithChildren(HDC DC);

 private:
  void WMPaint(TMessage& m);
};

// A windowed control with a canvas and Paint.
class TQuickCustomControl : public TQuickWinControl {
 public:
  explicit TQuickCustomControl(TComponent* owner);
  TCanvas& Canvas() { return canvas_; }

 protected:
  void PaintWindow(HDC DC) override;
  virtual void Paint() {}

 private:
  TControlCanvas canvas_;
};

// Files dropped from other programs, with their full paths.
using TOnDropFilesEvent = TMethod<TStringList*, TPoint>;

class TExtraQuickCustomControl : public TQuickCustomControl {
 public:
  using TQuickCustomControl::TQuickCustomControl;
  const TOnDropFilesEvent& OnDropFiles() const { return onDropFiles_; }
  // Accepts drops exactly while an event is set.
  void SetOnDropFiles(const TOnDropFilesEvent& Value);

 protected:
  void Dispatch(TMessage& m) override;

 private:
  TOnDropFilesEvent onDropFiles_;
};

// Hands a WM_MOUSEWHEEL message to Control's wheel handling; the result is 1
// when Control handled it.
void ForwardMouseWheel(TControl* Control, TMessage& Message);
