#pragma once
// The library's vector faces: button frame styles, border styles, arrows,
// level gauges, and the solid fills and bevels everything else draws with.
// Colours are TColor values; every face derives from one TColorShade, where
// S(F) = ShadeColor(Shade, F). Rectangles exclude right and bottom.
#include <cstdint>
#include <optional>

#include "core/AllTools.h"
#include "gui/DC.h"
#include "vcl/Graphics.h"

enum TBtnFrameStyle : uint8_t {
  FS_Bitmap, FS_Transparent, FS_Rax3D, FS_Rax3D2, FS_RaxFlat, FS_RaxFlat2, FS_RaxGradient,
  FS_Raised, FS_Engraved, FS_Plain, FS_FlatBorder, FS_Glass, FS_Glass2, FS_RaxFlatOld
};
inline constexpr int32_t BtnFrameStyleCount = 14;

enum TQuickBorderStyle : uint8_t { bsNone, bsBlack, bsSingle, bsDouble, bsFlatSingle, bsFlatDouble, bsRaised };
inline constexpr int32_t QuickBorderStyleCount = 7;

// A set of gauge options.
using TGaugeOptions = uint8_t;
inline constexpr TGaugeOptions goHorizontal = 1, goCentered = 2, goPlain = 4;

// State 1 is pressed; anything else up.
void DrawFrameStyle(TBtnFrameStyle Style, TCanvas& Canvas, const TRect& R, const TColorShade& Shade, int32_t State);
void DrawQuickBorder(TQuickBorderStyle Style, TCanvas& Canvas, const TRect& R, const TColorShade& Shade);

// Solid fills through ExtTextOut ETO_OPAQUE with no text.
void FillRectBk(TDC& DC, const TRect& R);  // the DC's background colour
void FillRectColor(TDC& DC, const TRect& R, TColor Color);
// A one-pixel frame, then the inside filled.
void FrameFillRect(TDC& DC, const TRect& R, TColor FrameColor, TColor FillColor);
void FrameFillRectCanvas(TCanvas& Canvas, const TRect& R, TColor FrameColor, TColor FillColor);
// Top and left lines, then bottom and right lines (which take the top-right
// and bottom-left corners).
void Frame3DDC(TDC& DC, const TRect& R, TColor TopLeftColor, TColor BottomRightColor);
void Frame3DCanvas(TCanvas& Canvas, const TRect& R, TColor TopLeftColor, TColor BottomRightColor);
void ReplaceSolidBrush(std::optional<TBrush>& Brush, TColor Color);

// A filled triangle in Color (the DC's background colour when Color is
// negative). Direction 0 left, 1 right, 2 up, 3 down; Flags bit 0 stops the
// growth one line early.
void DrawArrowDC(TDC& DC, int32_t X, int32_t Y, int32_t Size, uint8_t Direction, TColor Color, uint8_t Flags);

// A framed level bar; patterns count from the DC origin. Max <= 0 draws the
// frame and an empty bar.
void DrawGauge(TDC& DC, const TRect& R, int32_t Position, int32_t Max, TColor FrameColor, TColor BarColor,
               TGaugeOptions Options);
// The three pattern brushes of the gauges, made once (DrawGauge also makes
// them on first use); freed by FreeGaugeBrushes.
void CreateGaugeBrushes();
void FreeGaugeBrushes();
extern const TBrush* GaugeBrushRows;
extern const TBrush* GaugeBrushColumns;
extern const TBrush* GaugeBrushSolid;
