#pragma once
// Text on a device context, in the DC's font and text colour. Text is UTF-8.
// In the opaque background mode each line's box is filled with the
// background colour first.
#include <cstdint>
#include <string>

#include "Geometry.h"
#include "gui/DC.h"
#include "gui/FontEngine.h"

constexpr uint32_t DT_TOP = 0x0;
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_WORDBREAK = 0x10;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_EXPANDTABS = 0x40;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;
constexpr uint32_t DT_NOPREFIX = 0x800;
constexpr uint32_t DT_PATH_ELLIPSIS = 0x4000;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

TTextMetrics GetTextMetrics(const TDC& dc);
// Width and height (the metric height) of one line, no prefix processing.
TPoint GetTextExtent(const TDC& dc, const std::string& text);
// Draws Text with its cell's top-left at (X, Y).
void TextOut(TDC& dc, int32_t x, int32_t y, const std::string& text);
// Lays Text out in R by Flags and answers the text height (with DT_VCENTER the
// distance from R's top to the text's bottom). DT_CALCRECT draws nothing and
// sets R's right and bottom to the text's extent.
int32_t DrawText(TDC& dc, const std::string& text, TRect& r, uint32_t flags);
