#include "FontEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <strings.h>

#include "Rounding.h"
#include "gui/TestFont.h"

namespace {

bool testFont = false;

FT_Library FreeType() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

FcConfig* fontconfig = nullptr;

// Hands fontconfig's memory back at exit, so leak checks see only ours.
void ReleaseFontconfig() {
  FcConfigDestroy(fontconfig);
  fontconfig = nullptr;
  FcFini();
}

FcConfig* Fontconfig() {
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    fontconfig = FcInitLoadConfigAndFonts();
    if (fontconfig) std::atexit(ReleaseFontconfig);
  }
  return fontconfig;
}

struct TFaceMatch {
  std::string File;
  int Index = 0;
};

TFaceMatch MatchFace(const TFont& font) {
  TFaceMatch match;
  FcConfig* config = Fontconfig();
  if (!config) return match;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.Name.c_str()));
  if (font.Bold) FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
  if (font.Italic) FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* found = FcFontMatch(config, pattern, &result)) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file)
      match.File = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(found, FC_INDEX, 0, &match.Index);
    FcPatternDestroy(found);
  }
  FcPatternDestroy(pattern);
  return match;
}

class TFreeTypeFont : public IRealizedFont {
 public:
  static std::unique_ptr<TFreeTypeFont> Open(const TFont& font) {
    const TFaceMatch match = MatchFace(font);
    FT_Face face = nullptr;
    if (match.File.empty() || !FreeType() ||
        FT_New_Face(FreeType(), match.File.c_str(), match.Index, &face) != 0)
      return nullptr;
    return std::unique_ptr<TFreeTypeFont>(new TFreeTypeFont(font, face, match.File));
  }
  ~TFreeTypeFont() override { FT_Done_Face(face_); }

  const TTextMetrics& Metrics() const override { return metrics_; }
  std::string FaceFile() const override { return file_; }

  const TGlyph& Glyph(char32_t codePoint) override {
    auto found = glyphs_.find(codePoint);
    if (found != glyphs_.end()) return found->second;
    TGlyph g;
    // A code point the face lacks loads glyph 0, the face's own box.
    const FT_UInt index = FT_Get_Char_Index(face_, codePoint);
    if (FT_Load_Glyph(face_, index, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0) {
      FT_GlyphSlot slot = face_->glyph;
      if (synthBold_) FT_GlyphSlot_Embolden(slot);
      if (synthItalic_) FT_GlyphSlot_Oblique(slot);
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = slot->bitmap;
        g.Advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        g.Left = slot->bitmap_left;
        g.Top = slot->bitmap_top;
        g.Width = static_cast<int32_t>(bm.width);
        g.Height = static_cast<int32_t>(bm.rows);
        g.Coverage.resize(static_cast<size_t>(g.Width) * g.Height);
        for (int32_t y = 0; y < g.Height; ++y) {
          const unsigned char* row = bm.buffer + static_cast<intptr_t>(y) * bm.pitch;
          for (int32_t x = 0; x < g.Width; ++x) g.Coverage[static_cast<size_t>(y) * g.Width + x] = row[x];
        }
      }
    }
    return glyphs_.emplace(codePoint, std::move(g)).first->second;
  }

 private:
  TFreeTypeFont(const TFont& font, FT_Face face, std::string file) : face_(face), file_(std::move(file)) {
    const double upm = face->units_per_EM ? face->units_per_EM : 2048;
    double ascent = face->ascender, descent = -face->descender, average = 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
      if (os2->usWinAscent + os2->usWinDescent > 0) ascent = os2->usWinAscent, descent = os2->usWinDescent;
      average = os2->xAvgCharWidth;
    } else if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
      ascent = hhea->Ascender, descent = -hhea->Descender;
    }
    // A negative height is the em size, a positive one the whole cell.
    const int32_t h = font.Height == 0 ? -11 : font.Height;
    const double em = h < 0 ? -h : h * upm / (ascent + descent);
    const double natural = (average > 0 ? average : face->max_advance_width / 2.0) * em / upm;
    const double scaleX = font.Width > 0 && natural > 0 ? font.Width / natural : 1.0;
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(Round(em * 64)), 72, 72);
    if (scaleX != 1.0) {
      FT_Matrix m{static_cast<FT_Fixed>(Round(scaleX * 65536)), 0, 0, 0x10000};
      FT_Set_Transform(face, &m, nullptr);
    }
    synthBold_ = font.Bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    synthItalic_ = font.Italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    metrics_.Ascent = Round(ascent * em / upm);
    metrics_.Descent = Round(descent * em / upm);
    metrics_.Height = metrics_.Ascent + metrics_.Descent;
    metrics_.InternalLeading = metrics_.Height - Round(em);
    metrics_.AveCharWidth = font.Width > 0 ? font.Width : Round(natural);
    metrics_.MaxCharWidth = Round(face->max_advance_width * em / upm * scaleX);
  }

  FT_Face face_;
  std::string file_;
  bool synthBold_ = false;
  bool synthItalic_ = false;
  TTextMetrics metrics_;
  std::map<char32_t, TGlyph> glyphs_;
};

std::string CacheKey(const TFont& font) {
  std::string key = testFont ? "test|" : "ft|";
  for (char c : font.Name) key += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  key += "|" + std::to_string(font.Height) + "|" + std::to_string(font.Width) + "|" +
         (font.Bold ? "b" : "") + (font.Italic ? "i" : "");
  return key;
}

}  // namespace

void SetFontQualityAndWidth(TFont& font, uint8_t quality, float widthScale) {
  font.Quality = quality;
  if (widthScale > 0) font.Width = std::abs(Round(static_cast<double>(font.Height) * widthScale));
}

void UseTestFont(bool on) { testFont = on; }
bool TestFontInUse() { return testFont; }

IRealizedFont& RealizeFont(const TFont& font) {
  static std::map<std::string, std::unique_ptr<IRealizedFont>> cache;
  const std::string key = CacheKey(font);
  auto found = cache.find(key);
  if (found != cache.end()) return *found->second;
  std::unique_ptr<IRealizedFont> realized;
  if (!testFont) realized = TFreeTypeFont::Open(font);
  if (!realized) realized = std::make_unique<TTestFont>(font);
  return *cache.emplace(key, std::move(realized)).first->second;
}

bool FontInstalled(const std::string& family) {
  FcConfig* config = Fontconfig();
  if (!config || family.empty()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  bool found = false;
  for (int i = 0; set && i < set->nfont && !found; ++i) {
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
      if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) found = true;
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

std::string MatchFontFile(const TFont& font) { return MatchFace(font).File; }
