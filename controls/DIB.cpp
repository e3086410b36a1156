// TDIB: construction, sharing, access, the pixel routines, drawing and the
// packed Data of form files.
#include <algorithm>
#include <cstring>

#include "DIBmp.h"
#include "core/AllTools.h"

void FreePaletteManager();

namespace {

TDIBSharedImage* gEmptyImage = nullptr;

TDIBSharedImage* EmptyImage() {
  if (gEmptyImage == nullptr) gEmptyImage = new TDIBSharedImage();
  gEmptyImage->Reference();
  return gEmptyImage;
}

// ---- Pixel routines ----------------------------------------------------------

template <int N>
uint8_t* At(const TDIB& d, int32_t x, int32_t y) {
  return d.Bits + static_cast<intptr_t>(y) * d.RowStride + N * x;
}

uint32_t GetNone(const TDIB&, int32_t, int32_t) { return 0; }
void SetNone(TDIB&, int32_t, int32_t, uint32_t) {}
void BlendNone(TDIB&, int32_t, int32_t, uint32_t, int32_t) {}

uint32_t Get24(const TDIB& d, int32_t x, int32_t y) {
  const uint8_t* p = At<3>(d, x, y);
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}
uint32_t Get32(const TDIB& d, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, At<4>(d, x, y), 4);
  return v;
}

// Channel c of Color.
inline int32_t Chan(uint32_t color, int c) { return static_cast<int32_t>((color >> (8 * c)) & 0xFF); }

template <int N>
void SetCopy(TDIB& d, int32_t x, int32_t y, uint32_t color) {
  std::memcpy(At<N>(d, x, y), &color, N);
}
template <int N>
void SetAdd(TDIB& d, int32_t x, int32_t y, uint32_t color) {
  uint8_t* p = At<N>(d, x, y);
  for (int c = 0; c < N; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + Chan(color, c)));
}
template <int N>
void SetSub(TDIB& d, int32_t x, int32_t y, uint32_t color) {
  uint8_t* p = At<N>(d, x, y);
  for (int c = 0; c < N; ++c) p[c] = static_cast<uint8_t>(std::max(0, p[c] - Chan(color, c)));
}
template <int N>
void BlendMix(TDIB& d, int32_t x, int32_t y, uint32_t color, int32_t alpha) {
  uint8_t* p = At<N>(d, x, y);
  // (c - p) * a >> 8 is the floor of the quotient, also below zero.
  for (int c = 0; c < N; ++c) p[c] = static_cast<uint8_t>(p[c] + (((Chan(color, c) - p[c]) * alpha) >> 8));
}
template <int N>
void BlendAdd(TDIB& d, int32_t x, int32_t y, uint32_t color, int32_t alpha) {
  uint8_t* p = At<N>(d, x, y);
  for (int c = 0; c < N; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + ((Chan(color, c) * alpha) >> 8)));
}
template <int N>
void BlendSub(TDIB& d, int32_t x, int32_t y, uint32_t color, int32_t alpha) {
  uint8_t* p = At<N>(d, x, y);
  for (int c = 0; c < N; ++c) p[c] = static_cast<uint8_t>(std::max(0, p[c] - ((Chan(color, c) * alpha) >> 8)));
}

template <int N>
void ChooseFor(uint8_t mode, void (*&set)(TDIB&, int32_t, int32_t, uint32_t),
               void (*&blend)(TDIB&, int32_t, int32_t, uint32_t, int32_t)) {
  switch (mode) {
    case 1: set = SetAdd<N>; blend = BlendAdd<N>; break;
    case 2: set = SetSub<N>; blend = BlendSub<N>; break;
    default: set = SetCopy<N>; blend = BlendMix<N>; break;
  }
}

TColor PixelToColor(uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }

}  // namespace

void FinalizeDIBUnit() {
  if (gEmptyImage != nullptr) {
    gEmptyImage->Release();
    gEmptyImage = nullptr;
  }
  FreePaletteManager();
}

// ---- Construction --------------------------------------------------------------

TDIB::TDIB() { SetImage(EmptyImage()); }

TDIB::TDIB(int32_t AWidth, int32_t AHeight, int32_t ABitCount, bool AMemoryOnly) {
  auto* image = new TDIBSharedImage();
  try {
    image->Allocate(AWidth, AHeight, ABitCount, Layout888, nullptr, AMemoryOnly, false);
  } catch (...) {
    image->Release();
    throw;
  }
  SetImage(image);
}

TDIB::TDIB(const TDIB& Source, bool CopyPixels)
    : TDIB(Source.Width(), Source.Height(), Source.BitCount, Source.MemoryOnly()) {
  if (CopyPixels) Source.CopyRectTo(*this, 0, {0, 0, Source.Width(), Source.Height()}, 0);
}

TDIB::~TDIB() {
  if (canvas_) canvas_->SetHandle(nullptr);
  canvas_.reset();
  if (Image != nullptr) Image->Release();
}

void TDIB::SetImage(TDIBSharedImage* Value) {
  if (canvas_) canvas_->SetHandle(nullptr);
  if (Image != nullptr) Image->Release();
  Image = Value;
  if (canvas_ && Image->DC) canvas_->SetHandle(Image->DC.get());
  BitCount = Image->BitCount;
  ScanLineStep = Image->ScanLineStep;
  PixelLayoutNow = Image->PixelLayout;
  Size = Image->Size;
  BottomRowAddr = Image->BottomRowAddr;
  width_ = Image->Width;
  height_ = Image->Height;
  RowStride = static_cast<int32_t>(Image->RowStride);
  Bits = Image->Bits;
  ColorTable = Image->ColorTable;
  ClipRect = {0, 0, width_, height_};
  ChoosePixelRoutines();
}

void TDIB::SetPixelMode(uint8_t Mode) {
  PixelMode = Mode;
  ChoosePixelRoutines();
}

void TDIB::ChoosePixelRoutines() {
  getPixel_ = GetNone;
  setPixel_ = SetNone;
  blendPixel_ = BlendNone;
  if (Image->Compressed) return;
  if (BitCount == 24) {
    getPixel_ = Get24;
    ChooseFor<3>(PixelMode, setPixel_, blendPixel_);
  } else if (BitCount == 32) {
    getPixel_ = Get32;
    ChooseFor<4>(PixelMode, setPixel_, blendPixel_);
  }
}

void TDIB::SetSize(int32_t AWidth, int32_t AHeight, int32_t ABitCount) {
  if (AWidth == width_ && AHeight == height_ && ABitCount == BitCount && PixelLayoutNow.RMask == PixelLayout.RMask &&
      PixelLayoutNow.GMask == PixelLayout.GMask && PixelLayoutNow.BMask == PixelLayout.BMask)
    return;
  if (AWidth < 1 || AHeight < 1) {
    Clear();
    return;
  }
  auto* image = new TDIBSharedImage();
  try {
    image->Allocate(AWidth, AHeight, ABitCount, PixelLayout, Image->ColorTable, Image->MemoryOnly, false);
  } catch (...) {
    image->Release();
    throw;
  }
  SetImage(image);
  PaletteModified = true;
}

void TDIB::SetWidth(int32_t Value) {
  if (Value < 1) return Clear();
  if (Empty()) return SetSize(Value, std::max(height_, 1), 8);
  SetSize(Value, height_, BitCount);
}

void TDIB::SetHeight(int32_t Value) {
  if (Value < 1) return Clear();
  if (Empty()) return SetSize(std::max(width_, 1), Value, 8);
  SetSize(width_, Value, BitCount);
}

void TDIB::SetBitCount(int32_t Value) {
  if (Value < 1) return Clear();
  if (Empty()) return SetSize(std::max(width_, 1), std::max(height_, 1), Value);
  ConvertBitCount(Value);
}

void TDIB::ResizeKeep(int32_t AWidth, int32_t AHeight) {
  TDIB old;
  old.Assign(this);
  SetSize(AWidth, AHeight, BitCount);
  if (!Empty() && !old.Empty()) old.DrawToDC(*GetCanvas().Handle(), 0, 0, {0, 0, old.Width(), old.Height()});
}

void TDIB::Clear() {
  SetImage(EmptyImage());
  Changed();
}

// ---- Sharing -------------------------------------------------------------------------

void TDIB::Unshare(bool AllowMemoryOnly) {
  if (Image->MemoryOnly == AllowMemoryOnly && Image->RefCount() < 2 && !Image->Compressed) return;
  auto* copy = new TDIBSharedImage();
  try {
    copy->Expand(*Image, Image->MemoryOnly && AllowMemoryOnly);
  } catch (...) {
    copy->Release();
    throw;
  }
  SetImage(copy);
}

void TDIB::MakeDIBSection() {
  if (!Image->MemoryOnly || Empty()) return;
  if (BitCount != 24 && BitCount != 32) return;  // only these depths get a context
  auto* copy = new TDIBSharedImage();
  try {
    copy->Expand(*Image, false);
  } catch (...) {
    copy->Release();
    throw;
  }
  SetImage(copy);
}

void TDIB::MakeMemoryOnly() {
  if (Image->MemoryOnly) return;
  auto* copy = new TDIBSharedImage();
  try {
    copy->Expand(*Image, true);
  } catch (...) {
    copy->Release();
    throw;
  }
  SetImage(copy);
}

void TDIB::ExpandRLE() {
  if (!Image->Compressed) return;
  auto* copy = new TDIBSharedImage();
  try {
    copy->Expand(*Image, Image->MemoryOnly);
  } catch (...) {
    copy->Release();
    throw;
  }
  SetImage(copy);
}

TCanvas& TDIB::GetCanvas() {
  if (canvas_ && Image->DC && canvas_->HandleAllocated()) return *canvas_;
  MakeDIBSection();
  if (!Image->DC) throw EInvalidGraphicOperation("A canvas needs a 24- or 32-bit image");
  canvas_ = std::make_unique<TCanvas>();
  canvas_->SetHandle(Image->DC.get());
  canvas_->OnChanging = TNotifyEvent::Of<&TDIB::CanvasChanging>(this);
  return *canvas_;
}

void TDIB::CanvasChanging(TObject*) { Unshare(false); }

// ---- Access ------------------------------------------------------------------------------

TColor TDIB::Pixels(int32_t X, int32_t Y) {
  ExpandRLE();
  if (X < 0 || Y < 0 || X >= width_ || Y >= height_) return clNone;
  const uint8_t* row = ScanLine(Y);
  switch (BitCount) {
    case 1: case 4: case 8: {
      const int32_t index = BitCount == 8   ? row[X]
                            : BitCount == 4 ? (X & 1 ? row[X / 2] & 0x0F : row[X / 2] >> 4)
                                            : (row[X / 8] >> (7 - (X & 7))) & 1;
      const TRGBQuad& q = ColorTable[index];
      return q.Red | (uint32_t{q.Green} << 8) | (uint32_t{q.Blue} << 16);
    }
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * X, 2);
      uint32_t r, g, b;
      UnpackPixel(PixelLayoutNow, v, r, g, b);
      return r | (g << 8) | (b << 16);
    }
    case 24: return PixelToColor(row[3 * X] | (uint32_t{row[3 * X + 1]} << 8) | (uint32_t{row[3 * X + 2]} << 16));
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * X, 4);
      return PixelToColor(v);
    }
  }
}

bool TDIB::IntersectClip(TRect& R) const {
  R.Left = std::max(R.Left, ClipRect.Left);
  R.Top = std::max(R.Top, ClipRect.Top);
  R.Right = std::min(R.Right, ClipRect.Right);
  R.Bottom = std::min(R.Bottom, ClipRect.Bottom);
  return R.Left < R.Right && R.Top < R.Bottom;
}

void TDIB::SetColorTable(const TRGBQuad* Table) {
  Unshare(true);
  std::memcpy(Image->ColorTable, Table, sizeof(TColorTable));
  Image->PaletteChanged = true;
  if (!Empty() && Image->PaletteCount > 0)
    std::memcpy(Image->BitmapInfo.data() + Image->ColorTablePos, Image->ColorTable,
                4 * static_cast<size_t>(Image->PaletteCount));
  PaletteModified = true;
}

void TDIB::SetPalette(HPALETTE Value) {
  if (Value == nullptr) return;
  TColorTable table = {};
  std::copy_n(Value->Colors.begin(), std::min<size_t>(256, Value->Colors.size()), table);
  SetColorTable(table);
}

HPALETTE TDIB::GetPalette() {
  HPALETTE p = Image->GetPalette();
  Palette = reinterpret_cast<uintptr_t>(p);
  return p;
}

// ---- Drawing ---------------------------------------------------------------------------------

void TDIB::DrawToDC(TDC& ADC, int32_t X, int32_t Y, const TRect& Src) {
  if (Empty() || Src.Right <= 0 || Src.Bottom <= 0) return;
  if (Image->DC) {
    ADC.BitBlt(X, Y, Src.Right, Src.Bottom, *Image->DC, Src.Left, Src.Top);
    return;
  }
  ExpandRLE();  // the DIB blit refuses RLE data
  ADC.SetDIBitsToDevice(X, Y, Src.Right, Src.Bottom, Src.Left, height_ - Src.Top - Src.Bottom, 0, height_, Bits,
                        Image->Desc());
}

void TDIB::Draw(TCanvas& ACanvas, const TRect& R) {
  if (Empty()) return;
  TDC* dc = ACanvas.Handle();
  if (dc == nullptr) return;
  if (Image->DC) {
    dc->StretchBlt(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top, *Image->DC, 0, 0, width_, height_);
    return;
  }
  ExpandRLE();
  dc->StretchDIBits(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top, 0, 0, width_, height_, Bits, Image->Desc());
}

// ---- Data ----------------------------------------------------------------------------------------

void TDIB::ReadData(TStream& Stream) {
  auto* image = new TDIBSharedImage();
  try {
    image->ReadFromStream(Stream, Image->MemoryOnly);
  } catch (...) {
    image->Release();
    throw;
  }
  SetImage(image);
  Changed();
}

void TDIB::WriteData(TStream& Stream) const {
  if (Empty()) return;
  Stream.WriteBuffer(Image->BitmapInfo.data(), Image->BitmapInfoSize);
  Stream.WriteBuffer(Bits, static_cast<int32_t>(Size));
}

void TDIB::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !Empty());
  // A whole BMP file, read only.
  Filer.DefineBinaryProperty(
      "DIB", [this](TStream& s) { LoadFromStream(s); }, [](TStream&) {}, false);
}

void TDIB::Assign(const TPersistent* Source) {
  if (Source == nullptr) return Clear();
  if (const auto* dib = dynamic_cast<const TDIB*>(Source)) {
    if (dib != this) {
      dib->Image->Reference();
      SetImage(dib->Image);
    }
    Changed();
    return;
  }
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(Source)) {
    AssignBitmap(*bitmap);
    Changed();
    return;
  }
  if (const auto* picture = dynamic_cast<const TPicture*>(Source)) {
    if (picture->Graphic() == nullptr) return Clear();
    return Assign(picture->Graphic());
  }
  if (const auto* graphic = dynamic_cast<const TGraphic*>(Source)) {
    AssignGraphic(const_cast<TGraphic&>(*graphic));
    Changed();
    return;
  }
  TGraphic::Assign(Source);
  Changed();
}

void TDIB::AssignGraphic(TGraphic& Source) {
  if (Source.Empty()) return Clear();
  TDIB fresh(Source.Width(), Source.Height(), 24, false);
  fresh.GetCanvas().Draw(0, 0, &Source);
  Assign(&fresh);
}
