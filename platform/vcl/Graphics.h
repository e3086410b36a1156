#pragma once
// Colours, fonts, brushes, the canvas and the graphic classes of the class
// library, drawing through the GUI layer's device context.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Clipboard.h"
#include "Geometry.h"
#include "Streams.h"
#include "gui/DC.h"
#include "gui/Font.h"

// The class library's colour: 0x00BBGGRR, a system colour 0x80000000 + index,
// or a 0x02-prefixed value that draws as its RGB. The same alias as the
// foundation's.
using TColor = uint32_t;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;

constexpr TColor SystemColor(uint32_t index) { return 0x80000000u + index; }
constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1), clActiveCaption = SystemColor(2),
                 clInactiveCaption = SystemColor(3), clMenu = SystemColor(4), clWindow = SystemColor(5),
                 clWindowFrame = SystemColor(6), clMenuText = SystemColor(7), clWindowText = SystemColor(8),
                 clCaptionText = SystemColor(9), clActiveBorder = SystemColor(10),
                 clInactiveBorder = SystemColor(11), clAppWorkSpace = SystemColor(12),
                 clHighlight = SystemColor(13), clHighlightText = SystemColor(14), clBtnFace = SystemColor(15),
                 clBtnShadow = SystemColor(16), clGrayText = SystemColor(17), clBtnText = SystemColor(18),
                 clInactiveCaptionText = SystemColor(19), clBtnHighlight = SystemColor(20),
                 cl3DDkShadow = SystemColor(21), cl3DLight = SystemColor(22), clInfoText = SystemColor(23),
                 clInfoBk = SystemColor(24), clHotLight = SystemColor(26),
                 clGradientActiveCaption = SystemColor(27), clGradientInactiveCaption = SystemColor(28),
                 clMenuHighlight = SystemColor(29), clMenuBar = SystemColor(30);
constexpr int32_t SystemColorCount = 31;

// System colours through our fixed table; every other value unchanged.
TColor ColorToRGB(TColor color);
// The colour reference a DC draws with.
inline TColorRef ColorRefOf(TColor color) { return ColorToRGB(color); }

// Font styles, as a set.
constexpr uint32_t fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;
constexpr uint8_t DEFAULT_CHARSET = 1;

// The class library's font (the GUI layer's TFont is the logical font it
// realises to).
class TFontObject : public TPersistent {
 public:
  std::string Name() const { return name_; }
  void SetName(const std::string& v) { Set(name_, v); }
  int32_t Height() const { return height_; }
  void SetHeight(int32_t v) { Set(height_, v); }
  // Points at 96 pixels per inch: Size = -Round(Height * 72 / 96).
  int32_t Size() const;
  void SetSize(int32_t points);
  uint32_t Style() const { return style_; }
  void SetStyle(uint32_t v) { Set(style_, v); }
  TColor Color() const { return color_; }
  void SetColor(TColor v) { Set(color_, v); }
  uint8_t Quality() const { return quality_; }
  void SetQuality(uint8_t v) { Set(quality_, v); }
  uint8_t CharSet() const { return charSet_; }
  void SetCharSet(uint8_t v) { Set(charSet_, v); }
  void Assign(const TPersistent* source) override;
  // The GUI layer's logical font.
  TFont Logical() const;

  TNotifyEvent OnChange;

 private:
  template <class T>
  void Set(T& field, const T& v) {
    if (field == v) return;
    field = v;
    OnChange(this);
  }
  std::string name_ = "Tahoma";
  int32_t height_ = -11;
  uint32_t style_ = 0;
  TColor color_ = clWindowText;
  uint8_t quality_ = DEFAULT_QUALITY;
  uint8_t charSet_ = DEFAULT_CHARSET;
};

enum class TBrushKind { bsSolid, bsClear, bsPattern };

class TBrushObject : public TPersistent {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TBrushKind Style() const { return style_; }
  void SetStyle(TBrushKind s);
  void SetPattern(const uint8_t (&rows)[8]);
  void Assign(const TPersistent* source) override;
  TBrush Logical() const;

  TNotifyEvent OnChange;

 private:
  TColor color_ = clWhite;
  TBrushKind style_ = TBrushKind::bsSolid;
  uint8_t pattern_[8] = {};
};

class TGraphic;

// Drawing on a device context. Font and brush reach the DC lazily, at the
// first drawing call that needs them; OnChanging comes before every drawing
// call, OnChange after.
class TCanvas : public TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;

  TDC* Handle();
  void SetHandle(TDC* dc);
  bool HandleAllocated() const { return dc_ != nullptr; }
  void Lock() { ++lockCount_; }
  void Unlock() {
    if (lockCount_ > 0) --lockCount_;
  }
  bool TryLock();
  int32_t LockCount() const { return lockCount_; }

  TFontObject Font;
  TBrushObject Brush;
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void TextOut(int32_t x, int32_t y, const std::string& text);
  void TextRect(const TRect& r, int32_t x, int32_t y, const std::string& text);
  int32_t TextWidth(const std::string& text);
  int32_t TextHeight(const std::string& text);
  TPoint TextExtent(const std::string& text);
  void Draw(int32_t x, int32_t y, TGraphic* graphic);
  void StretchDraw(const TRect& r, TGraphic* graphic);
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);
  TColor Pixel(int32_t x, int32_t y);
  void SetPixel(int32_t x, int32_t y, TColor c);
  TRect ClipRect();

 protected:
  virtual void CreateHandle() {}
  void Changing() { OnChanging(this); }
  void Changed() { OnChange(this); }
  void RequireFont();
  void RequireBrush();

 private:
  TDC* dc_ = nullptr;
  int32_t lockCount_ = 0;
  bool fontSelected_ = false;
  bool brushSelected_ = false;
  void FontChanged(TObject*) { fontSelected_ = false; }
  void BrushChanged(TObject*) { brushSelected_ = false; }
};

class TGraphic : public TPersistent {
 public:
  virtual void Draw(TCanvas& canvas, const TRect& r) = 0;
  virtual bool Empty() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void SetWidth(int32_t w) {}
  virtual void SetHeight(int32_t h) {}
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) const = 0;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  // The clipboard image: a block of bytes in place of a global memory
  // handle. By default the block is what WriteData writes, Format is left as
  // given and there is no palette.
  virtual void LoadFromClipboardFormat(TClipboardFormat format, const std::vector<uint8_t>& data, uintptr_t palette);
  virtual void SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data, uintptr_t& palette) const;
  uintptr_t Palette = 0;
  TNotifyEvent OnChange;

 protected:
  void Changed() { OnChange(this); }
  // The binary property "Data" of a form file, written when the graphic is
  // not empty: by default the graphic's stream.
  void DefineProperties(TFiler& filer) override;
  virtual void WriteData(TStream& stream) const { SaveToStream(stream); }
  virtual void ReadData(TStream& stream) { LoadFromStream(stream); }
};

enum class TPixelFormat { pf24bit, pf32bit };

// A bitmap of 24 or 32 bits with a canvas on it. Stored as an uncompressed
// bottom-up device-independent bitmap file.
class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  void Draw(TCanvas& canvas, const TRect& r) override;
  bool Empty() const override { return surface_.Empty(); }
  int32_t Width() const override { return surface_.Width(); }
  int32_t Height() const override { return surface_.Height(); }
  void SetWidth(int32_t w) override { SetSize(w, Height()); }
  void SetHeight(int32_t h) override { SetSize(Width(), h); }
  void SetSize(int32_t w, int32_t h);
  TPixelFormat PixelFormat() const { return format_; }
  // What a converter reads of a bitmap: every bitmap here is a device-
  // independent section of 24 or 32 bits with no palette (Palette 0).
  int32_t BitsPerPixel() const { return format_ == TPixelFormat::pf32bit ? 32 : 24; }
  bool IsDibSection() const { return true; }
  void SetPixelFormat(TPixelFormat f);
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
  // CF_DIB.
  void LoadFromClipboardFormat(TClipboardFormat format, const std::vector<uint8_t>& data, uintptr_t palette) override;
  void SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data, uintptr_t& palette) const override;
  void Assign(const TPersistent* source) override;
  TCanvas& Canvas();
  TSurface& Surface() { return surface_; }
  const TSurface& Surface() const { return surface_; }
  uint8_t* ScanLine(int32_t row) { return surface_.Row(row); }

 private:
  TSurface surface_;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  std::unique_ptr<TCanvas> canvas_;
  std::unique_ptr<TDC> dc_;
};

// A picture: a graphic whose class comes from the file's extension.
class TPicture : public TPersistent {
 public:
  using TFactory = std::function<std::unique_ptr<TGraphic>()>;
  // Registered by extension (without the dot), matched ignoring case.
  static void RegisterFileFormat(const std::string& extension, const std::string& description, TFactory factory);
  static void UnregisterFileFormat(const std::string& extension);
  // The graphic class of a clipboard format; TBitmap holds CF_DIB from the
  // start. A later registration of a format replaces the earlier one.
  static void RegisterClipboardFormat(TClipboardFormat format, TFactory factory);
  static void UnregisterClipboardFormat(TClipboardFormat format);
  static bool SupportsClipboardFormat(TClipboardFormat format);
  // Throws for a format without a class or a block the class cannot read.
  void LoadFromClipboardFormat(TClipboardFormat format, const std::vector<uint8_t>& data, uintptr_t palette);
  // The clipboard: the copy puts the graphic's own format (false without a
  // graphic or when the clipboard refuses); the paste takes the first
  // registered format the clipboard holds (false when it holds none).
  bool CopyToClipboard() const;
  bool PasteFromClipboard();
  // Throws when no format is registered for the extension or the file is bad.
  void LoadFromFile(const std::string& fileName);
  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> g);
  int32_t Width() const { return graphic_ ? graphic_->Width() : 0; }
  int32_t Height() const { return graphic_ ? graphic_->Height() : 0; }
  TNotifyEvent OnChange;

 private:
  std::unique_ptr<TGraphic> graphic_;
};

// A canvas for a control: its handle is a DC of the control (ControlCanvas.cpp).
class TControl;
class TControlCanvas : public TCanvas {
 public:
  ~TControlCanvas() override { FreeHandle(); }
  TControl* Control = nullptr;
  void FreeHandle();

 protected:
  void CreateHandle() override;

 private:
  uintptr_t window_ = 0;
  TDC* own_ = nullptr;
};
