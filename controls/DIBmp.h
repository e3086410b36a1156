#pragma once
// TDIB, the image of the whole user interface: a top-down device-independent
// bitmap of 1 to 32 bits whose pixels the program reads and writes in memory.
// Images share one reference-counted record (TDIBSharedImage) until one of
// them writes (copy on write). A record is either memory-only (a plain pixel
// block, drawn with SetDIBitsToDevice) or a section: the same pixels with a
// device context on them, which a canvas needs. Only 24- and 32-bit images
// get a context. GUI thread only: the reference count is not atomic.
//
// Pixels: row 0 at Bits is the top row; ScanLine[Y] counts rows from the
// bottom. 24- and 32-bit pixels are 0xAARRGGBB in memory order (byte 0 blue);
// SwapRB converts a TColor. Alpha arguments run from 0 to 256.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Streams.h"
#include "gui/DC.h"
#include "vcl/Graphics.h"

// The error kinds of the image code.
class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EInvalidGraphicOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EOutOfResources : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the colour channels sit in a 16- or 32-bit pixel.
struct TDIBPixelLayout {
  int32_t RMask, GMask, BMask;
  int32_t RBitCount, GBitCount, BBitCount;
  int32_t RShift, GShift, BShift;
  int32_t RLoss, GLoss, BLoss;
};

TDIBPixelLayout MakeDIBPixelLayout(int32_t R, int32_t G, int32_t B);
// Raises "PixelFormat in invalid" for a zero or non-contiguous mask, or one
// of more than 8 bits.
TDIBPixelLayout MakeDIBPixelLayoutMask(uint32_t RMask, uint32_t GMask, uint32_t BMask);
uint32_t PackPixel(const TDIBPixelLayout& L, uint32_t R, uint32_t G, uint32_t B);
void UnpackPixel(const TDIBPixelLayout& L, uint32_t P, uint32_t& R, uint32_t& G, uint32_t& B);
extern const TDIBPixelLayout Layout888, Layout555, Layout565;

// Palette entries: blue, green, red, 0.
struct TRGBQuad {
  uint8_t Blue, Green, Red, Reserved;
};
using TColorTable = TRGBQuad[256];

// Limits for outside images: sides 1..MaxImageSide and at most
// MaxImageBytes of decoded pixels.
inline constexpr int32_t MaxImageSide = 32767;
inline constexpr int64_t MaxImageBytes = int64_t{1} << 28;

// A cached palette, shared by content.
struct TPaletteObject {
  std::vector<TRGBQuad> Colors;
};
using HPALETTE = TPaletteObject*;

class TPaletteManager {
 public:
  HPALETTE GetPalette(const TRGBQuad* colors, int32_t count);
  void ReleasePalette(HPALETTE& palette);
  int32_t ItemCount() const { return static_cast<int32_t>(items_.size()); }

 private:
  struct TPaletteItem {
    int32_t Checksum = 0;
    std::unique_ptr<TPaletteObject> Palette;
    int32_t RefCount = 0;
    TRGBQuad Colors[256] = {};
    int32_t Count = 0;
  };
  std::vector<std::unique_ptr<TPaletteItem>> items_;
};
TPaletteManager& PaletteManager();

class TDIBSharedImage {
 public:
  TDIBSharedImage();
  ~TDIBSharedImage();
  TDIBSharedImage(const TDIBSharedImage&) = delete;
  TDIBSharedImage& operator=(const TDIBSharedImage&) = delete;

  void Reference() { ++refCount_; }
  void Release() {
    if (--refCount_ <= 0) delete this;
  }
  int32_t RefCount() const { return refCount_; }

  // A new image; a compressed one gets no pixels (the reader supplies them).
  void Allocate(int32_t AWidth, int32_t AHeight, int32_t ABitCount, const TDIBPixelLayout& Layout,
                const TRGBQuad* AColorTable, bool AMemoryOnly, bool ACompressed);
  // Reads BMP data (info header, masks, colour table, pixels) from the
  // stream's position; an empty stream leaves the image empty.
  void ReadFromStream(TStream& Stream, bool AMemoryOnly);
  // Source decoded (RLE) or copied, with the requested memory-only state.
  void Expand(const TDIBSharedImage& Source, bool AMemoryOnly);
  void CopyFrom(const TDIBSharedImage& Source, bool AMemoryOnly);
  // The palette of the colour table (0 without one), made on demand.
  HPALETTE GetPalette();

  int32_t BitCount = 0;
  std::vector<uint8_t> BitmapInfo;
  int32_t BitmapInfoSize = 0;
  TColorTable ColorTable = {};
  int32_t ColorTablePos = 40;
  std::unique_ptr<TSurface> Surface;  // a view of Bits, for the context
  std::unique_ptr<TDC> DC;
  uintptr_t Handle = 0;
  int32_t Height = 0;
  int32_t ScanLineStep = 0;
  HPALETTE Palette = nullptr;
  int32_t PaletteCount = 0;
  uint8_t* Bits = nullptr;
  TDIBPixelLayout PixelLayout = Layout888;
  int64_t Size = 0;
  uint8_t* BottomRowAddr = nullptr;
  int32_t Width = 0;
  int64_t RowStride = 0;
  bool PaletteChanged = false;
  bool Compressed = false;
  bool MemoryOnly = true;

  // The description the DIB blits take.
  TDIBDesc Desc() const;
  // Stores the pixel block (RLE data of a compressed image).
  void SetPixels(std::vector<uint8_t>&& block);

 private:
  void BuildBitmapInfo(uint32_t compression);
  void MakeSection();
  int32_t refCount_ = 1;
  std::vector<uint8_t> block_;
};

// The shared empty image and the palette cache are freed here.
void FinalizeDIBUnit();

class TDIB : public TGraphic {
 public:
  TDIB();
  TDIB(int32_t AWidth, int32_t AHeight, int32_t ABitCount, bool AMemoryOnly);  // CreateSize
  TDIB(const TDIB& Source, bool CopyPixels);                                   // CreateCopy
  ~TDIB() override;
  TDIB(const TDIB&) = delete;
  TDIB& operator=(const TDIB&) = delete;

  static std::unique_ptr<TDIB> CreateSize(int32_t AWidth, int32_t AHeight, int32_t ABitCount, bool AMemoryOnly) {
    return std::make_unique<TDIB>(AWidth, AHeight, ABitCount, AMemoryOnly);
  }

  // Size and depth.
  void SetSize(int32_t AWidth, int32_t AHeight, int32_t ABitCount);
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  void SetBitCount(int32_t Value);
  void ResizeKeep(int32_t AWidth, int32_t AHeight);
  void Clear();
  void Assign(const TPersistent* Source) override;

  // Access.
  TCanvas& Canvas() { return GetCanvas(); }
  TCanvas& GetCanvas();
  void Unshare(bool AllowMemoryOnly);
  void MakeDIBSection();
  void MakeMemoryOnly();
  void ExpandRLE();
  uint8_t* GetBits() const { return Bits; }
  uint8_t* ScanLine(int32_t Y) const { return BottomRowAddr + static_cast<intptr_t>(Y) * ScanLineStep; }
  TColor Pixels(int32_t X, int32_t Y);
  bool IntersectClip(TRect& R) const;
  uint8_t* PixelAddr8(int32_t X, int32_t Y) const { return Bits + Y * RowStride + X; }
  uint8_t* PixelAddr24(int32_t X, int32_t Y) const { return Bits + Y * RowStride + 3 * X; }
  uint8_t* PixelAddr32(int32_t X, int32_t Y) const { return Bits + Y * RowStride + 4 * X; }
  void SetColorTable(const TRGBQuad* Table);
  void SetPalette(HPALETTE Value);
  HPALETTE GetPalette();
  int32_t PaletteCount() const { return Image->PaletteCount; }
  int32_t BitmapInfoSize() const { return Image->BitmapInfoSize; }
  bool MemoryOnly() const { return Image->MemoryOnly; }
  bool Compressed() const { return Image->Compressed; }
  uintptr_t Handle() const { return Image->Handle; }
  TDC* DC() const { return Image->DC.get(); }
  const TDIBSharedImage* SharedImage() const { return Image; }

  // The pixel routines of the current mode and depth (24 and 32 bits; inert
  // for other depths). No bounds are checked: callers clip first.
  void SetPixelMode(uint8_t Mode);
  uint32_t GetPixel(int32_t X, int32_t Y) const { return getPixel_(*this, X, Y); }
  void SetPixel(int32_t X, int32_t Y, uint32_t Color) { setPixel_(*this, X, Y, Color); }
  void BlendPixel(int32_t X, int32_t Y, uint32_t Color, int32_t Alpha) { blendPixel_(*this, X, Y, Color, Alpha); }

  // Drawing: Src holds Left, Top, Width, Height.
  void DrawToDC(TDC& DC, int32_t X, int32_t Y, const TRect& Src);
  void Draw(TCanvas& ACanvas, const TRect& R) override;

  // TGraphic.
  bool Empty() const override { return Size == 0; }
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }

  // Streams: BMP files, and the packed Data of form files and the clipboard.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  void ReadData(TStream& Stream) override;
  void WriteData(TStream& Stream) const override;
  void DefineProperties(TFiler& Filer) override;
  void LoadFromClipboardFormat(TClipboardFormat AFormat, const std::vector<uint8_t>& AData,
                               uintptr_t APalette) override;
  void SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData,
                             uintptr_t& APalette) const override;
  // The image as CF_DIB on the clipboard, inside Open/Close; the paste
  // changes nothing when the clipboard holds no CF_DIB.
  bool CopyToClipboard() const;
  bool PasteFromClipboard();

  // Loaders of the file formats beside BMP (memory-only results).
  void LoadPNGFromMemory(const uint8_t* Data, size_t Size);
  void LoadTGAFromMemory(const uint8_t* Data, size_t Size);

  // Pixel operations (clipped to ClipRect unless said otherwise).
  void FillRectAlpha(const TRect& R, uint32_t Color, int32_t Alpha);
  void ShiftRectColor(const TRect& R, uint32_t ToColor, uint32_t FromColor);
  void TintRect32(const TRect& R, int32_t X, int32_t Y, uint32_t Color);
  void PremultiplyAlpha(const TRect& R);
  void CopyRectTo(TDIB& Dest, int32_t X, const TRect& SrcRect, int32_t Y) const;
  void CopyWithBorder(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect, const TRect& Border,
                      bool Replicate) const;
  void GrowBorders(const TRect& Margins, int32_t Mode, uint32_t Color);
  void FillBorders(const TRect& Margins, int32_t Mode, uint32_t Color);
  void AlphaBlendTo(TDIB& Dest, int32_t X, uint8_t ConstAlpha, const TRect& SrcRect, int32_t Y);
  void AlphaBlendToDC(TDC& DC, int32_t X, uint8_t ConstAlpha, const TRect& SrcRect, int32_t Y);
  void AlphaCompose(TDIB& Other, int32_t X, int32_t Y, const TRect& R, int32_t AlphaType, uint8_t Alpha) const;
  int32_t ResizeTo(TDIB& Dest, const TRect& SrcRect, const TRect& DstRect, double XFactor, double YFactor,
                   double XShift, double YShift, int32_t Interpolation) const;
  void WarpAffineQuadTo(TDIB& Dest, const TRect& SrcRect, const TRect& DstRect, const double SrcQuad[4][2],
                        const double DstQuad[4][2], int32_t Interpolation) const;
  void WarpPerspectiveQuadTo(TDIB& Dest, const TRect& SrcRect, const TRect& DstRect, const double SrcQuad[4][2],
                             const double DstQuad[4][2], int32_t Interpolation) const;
  void BoxBlur32(const TRect& R, const TPoint& MaskSize, const TPoint& Anchor);
  void BoxBlur24(const TRect& R, const TPoint& MaskSize, const TPoint& Anchor);
  void BoxBlur8(const TRect& R, const TPoint& MaskSize, const TPoint& Anchor);

  // Anti-aliased glow text (see DIBmp.cpp).
  void RenderGlowText(const std::string& Text, TRect& R, uint8_t Flags, TColor TextColor, int32_t Alpha,
                      int32_t Gain);

  // Anti-aliased primitives (DIBAntiAlias.cpp), drawn through the pixel
  // routines of the current mode, only inside ClipRect. Colours are pixel
  // values; Opacity 1 and Alpha 256 are full strength. Angles run
  // counter-clockwise from the positive X axis with Y up.
  void DrawAAColumn(int32_t X, uint32_t Color, float PrevTop, float Top, float PrevBottom, float Bottom,
                    uint8_t Gamma, int32_t Alpha);
  // Trim byte 1 and byte 3 shorten the start and the end by byte x Radius / 255.
  void DrawAALine(uint32_t Color, uint32_t Trim, float X1, float Y1, float X2, float Y2, float Radius, float Opacity);
  void FillAADisc(uint32_t Color, float X, float Y, float InnerRadius, float Radius, float Opacity);
  void FillAARingRamp(uint32_t Color, float X, float Y, float InnerRadius, float Radius, float Opacity);
  // Lights the directions around (RefX, RefY) outside the counter-clockwise
  // range from Angle1 to Angle2.
  void FillAAPie(uint32_t Color, float InnerCX, float InnerCY, float InnerRadius, float InnerYScale, float CX,
                 float CY, float Radius, float YScale, float Angle1, float Angle2, float RefX, float RefY,
                 float Opacity);
  // Through the non-zero bytes of the 8-bit Mask placed at (X, Y).
  void FillAASectorMasked(TDIB& Mask, int32_t X, int32_t Y, float CX, float CY, float Angle1, float Angle2,
                          uint32_t Color, float Alpha);
  // This 8-bit mask gains angular coverage where Source is not 0, saturating.
  void AddSectorToMask(TDIB& Source, float CX, float CY, float Angle1, float Angle2);

  // Copies of the image's fields, refreshed whenever the image changes.
  int32_t BitCount = 0;
  int32_t ScanLineStep = 0;
  TDIBPixelLayout PixelLayoutNow = Layout888;
  int64_t Size = 0;
  uint8_t* BottomRowAddr = nullptr;
  int32_t RowStride = 0;
  uint8_t* Bits = nullptr;
  TRGBQuad* ColorTable = nullptr;
  uint8_t PixelMode = 0;
  bool PremultipliedAlpha = true;
  TDIBPixelLayout PixelLayout = Layout888;  // the layout SetSize gives a new image
  TRect ClipRect{};
  bool PaletteModified = false;

 private:
  friend struct TDIBAccess;
  void SetImage(TDIBSharedImage* Value);  // takes over one reference
  void CanvasChanging(TObject* Sender);
  void ChoosePixelRoutines();
  void ConvertBitCount(int32_t Value);
  void AssignBitmap(const TBitmap& Source);
  void AssignGraphic(TGraphic& Source);
  void LoadFromMemory(const uint8_t* Data, size_t Size);
  void BoxBlur(const TRect& R, const TPoint& MaskSize, const TPoint& Anchor, int32_t Channels);
  template <class Warp>
  void WarpTo(TDIB& Dest, const TRect& SrcRect, const TRect& DstRect, const double SrcQuad[4][2],
              const double DstQuad[4][2], int32_t Interpolation, Warp warp) const;

  TDIBSharedImage* Image = nullptr;
  std::unique_ptr<TCanvas> canvas_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t (*getPixel_)(const TDIB&, int32_t, int32_t) = nullptr;
  void (*setPixel_)(TDIB&, int32_t, int32_t, uint32_t) = nullptr;
  void (*blendPixel_)(TDIB&, int32_t, int32_t, uint32_t, int32_t) = nullptr;
};

// Row routines on 24-bit images (and 32-bit where named). They do not clip.
void BlendDIB24(TDIB& A, const TRect& RectA, TDIB& B, const TPoint& PosB, TDIB& Dest, const TPoint& PosDest,
                int32_t Alpha);
void MapDIB24Rect(TDIB& Src, const TRect& SrcRect, TDIB& Dest, int32_t X, int32_t Y, const uint8_t Table[256]);
void CopyDIB24Scaled(TDIB& Src, const TRect& SrcRect, TDIB& Dest, int32_t X, int32_t Y, float Factor);
void CopyDIB24Rect(TDIB& Src, const TRect& SrcRect, TDIB& Dest, int32_t X, int32_t Y);
void RotateDIB24Rect(TDIB& Src, const TRect& SrcRect, TDIB& Dest, int32_t X, int32_t Y);
void ApplyMaskTable24(TDIB& Dest, const TRect& R, TDIB& Mask, const uint8_t* Table, const TPoint& MaskPos);
void BrightenDIB24(TDIB& DIB, const TRect& R, int32_t Amount);
void DrawPremul32Over24(TDIB& Src, const TRect& SrcRect, TDIB& Dest, const TPoint& DestPos);
void ScaleDIB32Rect(TDIB& DIB, const TRect& R, int32_t Factor);
void ScaleBytes32(TDIB& DIB, const TRect& R, int32_t Gain);
bool ClipBlitRect(TRect& DestRect, TPoint& SrcPos, const TRect& Clip);

// ---- Skin strips -------------------------------------------------------------------------------

// How a strip is drawn; form files store the names.
enum TDIBmpDrawMode : uint8_t { dmNormal, dmTransparent, dmBlend, dmAlphaBlend };

// A strip of equal cells side by side, each the full image height. Cell
// rectangles hold Left, Top, Width, Height.
class TDIBmp : public TDIB {
 public:
  TDIBmp() = default;
  TDIBmp(int32_t AWidth, int32_t AHeight, int32_t ABitCount, bool AMemoryOnly)
      : TDIB(AWidth, AHeight, ABitCount, AMemoryOnly) {}

  void Assign(const TPersistent* Source) override;

  // 1 or more: the number of cells; 0 or less: cells -ILCount pixels wide.
  int32_t ILCount = 1;
  TDIBmpDrawMode DrawMode = dmNormal;
  int32_t TransparentIndex = 0;  // the palette index dmTransparent leaves out
  void SetILCount(int32_t Value);  // fires Changed

  int32_t CellWidth() const;
  int32_t CellCount() const;
  // Index >= 1: cell Index; Index <= 0: the pixel offset -Index. Far indices
  // saturate to the 32-bit range, outside the strip.
  void GetCellRect(int32_t Index, TRect& R) const;

  void DrawCell(TDC& DC, int32_t X, int32_t Y, int32_t Index);
  // Value right-aligned in NumDigits cells of a twelve-cell digit strip
  // (blank, 0-9, minus).
  void DrawNumber(TDC& DC, int32_t X, int32_t Y, int32_t Value, int32_t NumDigits);
  void DrawToDCMode(TDC& DC, int32_t X, int32_t Y, const TRect& Src);
  void DrawToDIB(TDIB& Dest, int32_t X, int32_t Y, const TRect& Src);
  // The bottom-left pixel.
  TColor CornerColor() { return Pixels(0, 0); }
};

// Writes every source index other than Src's TransparentIndex as its colour
// table entry into the 24-bit Dest; SrcRect is Left, Top, Right, Bottom. No
// clipping.
void DrawTransparent8To24(TDIBmp& Src, const TRect& SrcRect, TDIB& Dest, const TPoint& DestPos);

// The shared 24-bit scratch image. A borrower uses the W x H area at its
// top-left; a nested borrower gets a private image, freed on release.
TDIB* BorrowScratchDIB(int32_t Width, int32_t Height);
void ReleaseScratchDIB(TDIB* DIB);
void FreeScratchDIB();  // shut-down

class TScratchDIB {
 public:
  TScratchDIB(int32_t Width, int32_t Height) : dib_(BorrowScratchDIB(Width, Height)) {}
  ~TScratchDIB() { ReleaseScratchDIB(dib_); }
  TScratchDIB(const TScratchDIB&) = delete;
  TScratchDIB& operator=(const TScratchDIB&) = delete;
  TDIB& operator*() const { return *dib_; }
  TDIB* operator->() const { return dib_; }

 private:
  TDIB* dib_;
};

// ---- Anti-aliased curves ------------------------------------------------------------------------

// Coverage lifted by gamma: row k, entry i = Round((i / 256)^E[k] x 256) with
// E = 1, 5/6, 2/3, 1/2. Built by the control library's start-up.
extern int32_t PowerCurveTables[4][257];
// The upper limits of DrawAAColumn's two edge ramps.
extern const float AACoverageLimits[2];
void InitPowerCurveTables();

// The soft edges of a curve's current column and the Y values given last.
struct TAASpan {
  float PrevTop = 0, Top = 0, PrevBottom = 0, Bottom = 0, LastY1 = 0, LastY2 = 0;
};
// Prepares the next column from Y1..Y2. Flags bit 0 restarts the curve, bit
// 1 skips the join to the previous column; Weight -1..3 sets the edge width.
void UpdateAASpan(TAASpan& Span, int8_t Weight, uint8_t Flags, float Y1, float Y2);
