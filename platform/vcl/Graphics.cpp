#include "Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Rounding.h"
#include "gui/Text.h"

namespace {

// Our own system colour table (0x00BBGGRR): a light grey scheme.
constexpr TColor SystemColors[SystemColorCount] = {
    0xC8C8C8,  // scroll bar
    0x000000,  // background
    0xD1B499,  // active caption
    0xDBCDBF,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x646464,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0x000000,  // caption text
    0xB4B4B4,  // active border
    0xFCF7F4,  // inactive border
    0xABABAB,  // application work space
    0xD77800,  // highlight
    0xFFFFFF,  // highlight text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x6D6D6D,  // grey text
    0x000000,  // button text
    0x000000,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x696969,  // 3-D dark shadow
    0xE3E3E3,  // 3-D light
    0x000000,  // info text
    0xE1FFFF,  // info background
    0xB5B5B5,  // (unused slot)
    0xCC6600,  // hot light
    0xEAD1B9,  // gradient active caption
    0xF2E4D7,  // gradient inactive caption
    0xFF9933,  // menu highlight
    0xF0F0F0,  // menu bar
};

}  // namespace

TColor ColorToRGB(TColor color) {
  if (color & 0x80000000u) {
    const uint32_t index = color & 0xFF;
    return index < SystemColorCount ? SystemColors[index] : 0;
  }
  return color;
}

int32_t TFontObject::Size() const {
  return -static_cast<int32_t>(Round(static_cast<double>(height_) * 72.0 / 96.0));
}

void TFontObject::SetSize(int32_t points) {
  SetHeight(-static_cast<int32_t>(Round(static_cast<double>(points) * 96.0 / 72.0)));
}

void TFontObject::Assign(const TPersistent* source) {
  const auto* f = dynamic_cast<const TFontObject*>(source);
  if (!f) return TPersistent::Assign(source);
  if (name_ == f->name_ && height_ == f->height_ && style_ == f->style_ && color_ == f->color_ &&
      quality_ == f->quality_ && charSet_ == f->charSet_)
    return;
  name_ = f->name_;
  height_ = f->height_;
  style_ = f->style_;
  color_ = f->color_;
  quality_ = f->quality_;
  charSet_ = f->charSet_;
  OnChange(this);
}

TFont TFontObject::Logical() const {
  TFont f;
  f.Name = name_;
  f.Height = height_;
  f.Bold = style_ & fsBold;
  f.Italic = style_ & fsItalic;
  f.Underline = style_ & fsUnderline;
  f.Quality = quality_;
  return f;
}

void TBrushObject::SetColor(TColor c) {
  if (c == color_ && style_ != TBrushKind::bsClear) return;
  color_ = c;
  if (style_ == TBrushKind::bsClear) style_ = TBrushKind::bsSolid;
  OnChange(this);
}

void TBrushObject::SetStyle(TBrushKind s) {
  if (s == style_) return;
  style_ = s;
  OnChange(this);
}

void TBrushObject::SetPattern(const uint8_t (&rows)[8]) {
  std::memcpy(pattern_, rows, 8);
  style_ = TBrushKind::bsPattern;
  OnChange(this);
}

void TBrushObject::Assign(const TPersistent* source) {
  const auto* b = dynamic_cast<const TBrushObject*>(source);
  if (!b) return TPersistent::Assign(source);
  color_ = b->color_;
  style_ = b->style_;
  std::memcpy(pattern_, b->pattern_, 8);
  OnChange(this);
}

TBrush TBrushObject::Logical() const {
  switch (style_) {
    case TBrushKind::bsClear: return TBrush::Clear();
    case TBrushKind::bsPattern: return TBrush::FromPattern(pattern_);
    default: return TBrush::Solid(ColorRefOf(color_));
  }
}

// The canvas.

TCanvas::TCanvas() {
  Font.OnChange = TNotifyEvent::Of<&TCanvas::FontChanged>(this);
  Brush.OnChange = TNotifyEvent::Of<&TCanvas::BrushChanged>(this);
}

TCanvas::~TCanvas() = default;

TDC* TCanvas::Handle() {
  if (!dc_) CreateHandle();
  return dc_;
}

void TCanvas::SetHandle(TDC* dc) {
  if (dc == dc_) return;
  dc_ = dc;
  fontSelected_ = brushSelected_ = false;
}

bool TCanvas::TryLock() {
  if (lockCount_ != 0) return false;
  Lock();
  return true;
}

void TCanvas::RequireFont() {
  TDC* dc = Handle();
  if (!dc || fontSelected_) return;
  dc->SelectFont(Font.Logical());
  dc->SetTextColor(ColorRefOf(Font.Color()));
  fontSelected_ = true;
}

void TCanvas::RequireBrush() {
  TDC* dc = Handle();
  if (!dc || brushSelected_) return;
  dc->SelectBrush(Brush.Logical());
  if (Brush.Style() == TBrushKind::bsClear) {
    dc->SetBkMode(TBkMode::Transparent);
  } else {
    dc->SetBkMode(TBkMode::Opaque);
    dc->SetBkColor(ColorRefOf(Brush.Color()));
  }
  brushSelected_ = true;
}

void TCanvas::FillRect(const TRect& r) {
  Changing();
  RequireBrush();
  if (TDC* dc = Handle()) dc->FillRect(r);
  Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  Changing();
  RequireBrush();
  if (TDC* dc = Handle()) dc->FrameRect(r, dc->Brush());
  Changed();
}

void TCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
  Changing();
  RequireFont();
  RequireBrush();
  if (TDC* dc = Handle()) ::TextOut(*dc, x, y, text);
  Changed();
}

void TCanvas::TextRect(const TRect& r, int32_t x, int32_t y, const std::string& text) {
  Changing();
  RequireFont();
  RequireBrush();
  if (TDC* dc = Handle()) {
    dc->SaveDC();
    dc->IntersectClipRect(r);
    ::TextOut(*dc, x, y, text);
    dc->RestoreDC(-1);
  }
  Changed();
}

TPoint TCanvas::TextExtent(const std::string& text) {
  RequireFont();
  if (TDC* dc = Handle()) return GetTextExtent(*dc, text);
  return {};
}

int32_t TCanvas::TextWidth(const std::string& text) { return TextExtent(text).X; }
int32_t TCanvas::TextHeight(const std::string& text) { return TextExtent(text).Y; }

void TCanvas::Draw(int32_t x, int32_t y, TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  Changing();
  graphic->Draw(*this, {x, y, x + graphic->Width(), y + graphic->Height()});
  Changed();
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  Changing();
  graphic->Draw(*this, r);
  Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
  Changing();
  TDC* dc = Handle();
  TDC* from = source.Handle();
  if (dc && from)
    dc->StretchBlt(dest.Left, dest.Top, dest.Right - dest.Left, dest.Bottom - dest.Top, *from, src.Left, src.Top,
                   src.Right - src.Left, src.Bottom - src.Top);
  Changed();
}

TColor TCanvas::Pixel(int32_t x, int32_t y) {
  TDC* dc = Handle();
  return dc ? dc->GetPixel(x, y) : CLR_INVALID;
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor c) {
  Changing();
  if (TDC* dc = Handle()) dc->SetPixel(x, y, ColorRefOf(c));
  Changed();
}

TRect TCanvas::ClipRect() {
  TRect r;
  if (TDC* dc = Handle()) dc->GetClipBox(r);
  return r;
}

// Graphics.

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream s(fileName, TFileMode::OpenRead);
  LoadFromStream(s);
}

void TGraphic::SaveToFile(const std::string& fileName) const {
  TFileStream s(fileName, TFileMode::Create);
  SaveToStream(s);
}

void TGraphic::DefineProperties(TFiler& filer) {
  filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !Empty());
}

void TGraphic::LoadFromClipboardFormat(TClipboardFormat, const std::vector<uint8_t>& data, uintptr_t) {
  TMemoryStream s;
  s.Write(data.data(), static_cast<int32_t>(data.size()));
  s.Seek(0, 0);
  ReadData(s);
}

void TGraphic::SaveToClipboardFormat(TClipboardFormat&, std::vector<uint8_t>& data, uintptr_t& palette) const {
  TMemoryStream s;
  WriteData(s);
  data.assign(s.Memory(), s.Memory() + s.Size());
  palette = 0;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int32_t w, int32_t h) {
  if (w == Width() && h == Height()) return;
  TSurface s(std::max(0, w), std::max(0, h), format_ == TPixelFormat::pf32bit ? 32 : 24);
  for (int32_t y = 0; y < std::min(h, Height()); ++y)
    for (int32_t x = 0; x < std::min(w, Width()); ++x) s.SetPixel(x, y, surface_.Pixel(x, y));
  surface_ = std::move(s);
  if (canvas_) canvas_->SetHandle(nullptr);
  dc_.reset();
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat f) {
  if (f == format_) return;
  format_ = f;
  const int32_t w = Width(), h = Height();
  TSurface s(w, h, f == TPixelFormat::pf32bit ? 32 : 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s.SetPixel(x, y, surface_.Pixel(x, y));
  surface_ = std::move(s);
  if (canvas_) canvas_->SetHandle(nullptr);
  dc_.reset();
  Changed();
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>();
  if (!canvas_->HandleAllocated()) {
    dc_ = std::make_unique<TDC>(surface_);
    canvas_->SetHandle(dc_.get());
  }
  return *canvas_;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& r) {
  TDC* dc = canvas.Handle();
  if (!dc) return;
  TDC src(surface_);
  dc->StretchBlt(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, src, 0, 0, Width(), Height());
}

namespace {
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
}  // namespace

void TBitmap::SaveToStream(TStream& stream) const {
  const int32_t bits = surface_.BitCount();
  const int32_t stride = TSurface::StrideFor(Width(), bits);
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, 54 + stride * Height());
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(Width()));
  Put32(b, static_cast<uint32_t>(Height()));
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(bits));
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  for (int32_t y = Height() - 1; y >= 0; --y) {
    const uint8_t* row = surface_.Row(y);
    b.insert(b.end(), row, row + stride);
  }
  stream.Write(b.data(), static_cast<int32_t>(b.size()));
}

void TBitmap::LoadFromStream(TStream& stream) {
  uint8_t h[54];
  if (stream.Read(h, 54) != 54 || h[0] != 'B' || h[1] != 'M') throw std::runtime_error("not a bitmap");
  const int32_t w = static_cast<int32_t>(Get32(h + 18));
  const int32_t rawH = static_cast<int32_t>(Get32(h + 22));
  const int32_t bits = h[28] | (h[29] << 8);
  const uint32_t offset = Get32(h + 10);
  if ((bits != 24 && bits != 32) || w <= 0 || w > 32768 || rawH == 0 || std::abs(rawH) > 32768 ||
      Get32(h + 30) != 0)
    throw std::runtime_error("unsupported bitmap");
  const int32_t height = std::abs(rawH);
  for (uint32_t skip = 54; skip < offset; ++skip) {
    uint8_t c;
    if (stream.Read(&c, 1) != 1) throw std::runtime_error("truncated bitmap");
  }
  TSurface s(w, height, bits);
  const int32_t stride = TSurface::StrideFor(w, bits);
  for (int32_t i = 0; i < height; ++i) {
    const int32_t y = rawH > 0 ? height - 1 - i : i;
    if (stream.Read(s.Row(y), stride) != stride) throw std::runtime_error("truncated bitmap");
  }
  format_ = bits == 32 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
  surface_ = std::move(s);
  if (canvas_) canvas_->SetHandle(nullptr);
  dc_.reset();
  Changed();
}

void TBitmap::SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data, uintptr_t& palette) const {
  TMemoryStream s;
  SaveToStream(s);
  format = CF_DIB;
  palette = 0;
  data.assign(s.Memory() + std::min<int64_t>(s.Size(), 14), s.Memory() + s.Size());
}

void TBitmap::LoadFromClipboardFormat(TClipboardFormat, const std::vector<uint8_t>& data, uintptr_t) {
  // The file header the block lacks: the pixels follow the info header and
  // the bit masks of a BI_BITFIELDS image.
  if (data.size() < 40) throw std::runtime_error("not a bitmap");
  const uint32_t infoSize = Get32(data.data());
  const uint32_t masks = Get32(data.data() + 16) == 3 ? 12 : 0;
  std::vector<uint8_t> file{'B', 'M'};
  Put32(file, static_cast<uint32_t>(14 + data.size()));
  Put32(file, 0);
  Put32(file, 14 + infoSize + masks);
  file.insert(file.end(), data.begin(), data.end());
  TMemoryStream s;
  s.Write(file.data(), static_cast<int32_t>(file.size()));
  s.Seek(0, 0);
  LoadFromStream(s);
}

void TBitmap::Assign(const TPersistent* source) {
  const auto* b = dynamic_cast<const TBitmap*>(source);
  if (!b) return TPersistent::Assign(source);
  format_ = b->format_;
  surface_ = b->surface_;
  if (canvas_) canvas_->SetHandle(nullptr);
  dc_.reset();
  Changed();
}

namespace {
struct TFormatEntry {
  std::string Description;
  TPicture::TFactory Factory;
};
std::map<std::string, TFormatEntry>& FileFormats() {
  static std::map<std::string, TFormatEntry> formats;
  return formats;
}
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}
}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description, TFactory factory) {
  FileFormats()[Lower(extension)] = TFormatEntry{description, std::move(factory)};
}

void TPicture::UnregisterFileFormat(const std::string& extension) { FileFormats().erase(Lower(extension)); }

namespace {
// In registration order: a paste takes the first one the clipboard holds.
std::vector<std::pair<TClipboardFormat, TPicture::TFactory>>& ClipboardFormats() {
  static std::vector<std::pair<TClipboardFormat, TPicture::TFactory>> formats{
      {CF_DIB, [] { return std::make_unique<TBitmap>(); }}};
  return formats;
}
}  // namespace

void TPicture::RegisterClipboardFormat(TClipboardFormat format, TFactory factory) {
  UnregisterClipboardFormat(format);
  ClipboardFormats().emplace_back(format, std::move(factory));
}

void TPicture::UnregisterClipboardFormat(TClipboardFormat format) {
  std::erase_if(ClipboardFormats(), [format](const auto& e) { return e.first == format; });
}

bool TPicture::SupportsClipboardFormat(TClipboardFormat format) {
  for (const auto& e : ClipboardFormats())
    if (e.first == format) return true;
  return false;
}

void TPicture::LoadFromClipboardFormat(TClipboardFormat format, const std::vector<uint8_t>& data, uintptr_t palette) {
  for (const auto& e : ClipboardFormats()) {
    if (e.first != format) continue;
    std::unique_ptr<TGraphic> g = e.second();
    g->LoadFromClipboardFormat(format, data, palette);
    SetGraphic(std::move(g));
    return;
  }
  throw std::runtime_error("Unsupported clipboard format " + std::to_string(format));
}

bool TPicture::CopyToClipboard() const {
  if (!graphic_) return false;
  TClipboardFormat format = 0;
  std::vector<uint8_t> data;
  uintptr_t palette = 0;
  graphic_->SaveToClipboardFormat(format, data, palette);
  if (format == 0) return false;
  TClipboardScope clipboard;
  return clipboard->Put(format, data);
}

bool TPicture::PasteFromClipboard() {
  TClipboardScope clipboard;
  const auto formats = ClipboardFormats();
  for (const auto& e : formats) {
    std::vector<uint8_t> data;
    if (!clipboard->Has(e.first) || !clipboard->Get(e.first, data)) continue;
    LoadFromClipboardFormat(e.first, data, 0);
    return true;
  }
  return false;
}

void TPicture::LoadFromFile(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : Lower(fileName.substr(dot + 1));
  auto it = FileFormats().find(ext);
  if (it == FileFormats().end()) throw std::runtime_error("Unknown picture file extension (." + ext + ")");
  std::unique_ptr<TGraphic> g = it->second.Factory();
  g->LoadFromFile(fileName);
  SetGraphic(std::move(g));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> g) {
  graphic_ = std::move(g);
  OnChange(this);
}
