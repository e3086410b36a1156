#include "Text.h"

#include <algorithm>

#include "gui/Utf8.h"

namespace {

constexpr char32_t Tab = U'\t';
const std::u32string Dots = U"...";

struct TLine {
  std::u32string Text;
  int32_t Underline = -1;  // index of the underlined code point
};

class TLayout {
 public:
  TLayout(const TDC& dc, bool expandTabs)
      : font_(RealizeFont(dc.Font())), metrics_(font_.Metrics()), expandTabs_(expandTabs) {}

  int32_t Advance(char32_t c, int32_t x) {
    if (c == Tab && expandTabs_) {
      const int32_t stop = std::max(1, 8 * metrics_.AveCharWidth);
      return (x / stop + 1) * stop - x;
    }
    return font_.Glyph(c).Advance;
  }
  int32_t Width(std::u32string_view s) {
    int32_t x = 0;
    for (char32_t c : s) x += Advance(c, x);
    return x;
  }
  const TTextMetrics& Metrics() const { return metrics_; }

  // Draws S with its cell's top-left at device (X, Y); answers the pen's end.
  int32_t Draw(TDC& dc, int32_t x, int32_t y, std::u32string_view s, int32_t underline) {
    const uint32_t color = PixelOfColor(dc.TextColor());
    const int32_t baseline = y + metrics_.Ascent;
    int32_t pen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const int32_t advance = Advance(s[i], pen);
      if (s[i] != Tab || !expandTabs_) {
        const TGlyph& g = font_.Glyph(s[i]);
        for (int32_t gy = 0; gy < g.Height; ++gy)
          for (int32_t gx = 0; gx < g.Width; ++gx)
            dc.BlendDevicePixel(x + pen + g.Left + gx, baseline - g.Top + gy, color,
                                g.Coverage[static_cast<size_t>(gy) * g.Width + gx]);
      }
      const bool underlined = dc.Font().Underline || static_cast<int32_t>(i) == underline;
      if (underlined)
        for (int32_t ux = 0; ux < advance; ++ux) dc.PutDevicePixel(x + pen + ux, baseline + 1, color);
      pen += advance;
    }
    return x + pen;
  }

 private:
  IRealizedFont& font_;
  TTextMetrics metrics_;
  bool expandTabs_;
};

// "&x" underlines x, "&&" shows "&", a final "&" is dropped.
TLine StripPrefixes(const std::u32string& s) {
  TLine line;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != U'&') {
      line.Text += s[i];
      continue;
    }
    if (i + 1 >= s.size()) break;
    ++i;
    if (s[i] != U'&') line.Underline = static_cast<int32_t>(line.Text.size());
    line.Text += s[i];
  }
  return line;
}

// Breaks one paragraph at spaces so that lines fit Width; a word wider than
// that stands alone on its line, unsplit.
std::vector<std::u32string> BreakWords(const std::u32string& s, int32_t width, TLayout& layout) {
  std::vector<std::u32string> lines;
  std::u32string current;
  size_t i = 0;
  while (i <= s.size()) {
    size_t end = s.find(U' ', i);
    if (end == std::u32string::npos) end = s.size();
    const std::u32string word = s.substr(i, end - i);
    const std::u32string joined = current.empty() ? word : current + U' ' + word;
    if (!current.empty() && layout.Width(joined) > width) {
      lines.push_back(current);
      current = word;
    } else {
      current = joined;
    }
    i = end + 1;
  }
  lines.push_back(current);
  return lines;
}

void EndEllipsis(TLine& line, int32_t width, TLayout& layout) {
  if (layout.Width(line.Text) <= width) return;
  std::u32string head = line.Text;
  while (!head.empty() && layout.Width(head + Dots) > width) head.pop_back();
  if (line.Underline >= static_cast<int32_t>(head.size())) line.Underline = -1;
  line.Text = head + Dots;
}

void PathEllipsis(TLine& line, int32_t width, TLayout& layout) {
  if (layout.Width(line.Text) <= width) return;
  const size_t slash = line.Text.find_last_of(U"/\\");
  if (slash == std::u32string::npos) return EndEllipsis(line, width, layout);
  const std::u32string tail = line.Text.substr(slash);
  std::u32string head = line.Text.substr(0, slash);
  while (!head.empty() && layout.Width(head + Dots + tail) > width) head.pop_back();
  line.Underline = -1;
  line.Text = head + Dots + tail;
}

int32_t FloorDiv2(int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

TTextMetrics GetTextMetrics(const TDC& dc) { return RealizeFont(dc.Font()).Metrics(); }

TPoint GetTextExtent(const TDC& dc, const std::string& text) {
  TLayout layout(dc, false);
  return {layout.Width(DecodeUtf8(text)), layout.Metrics().Height};
}

void TextOut(TDC& dc, int32_t x, int32_t y, const std::string& text) {
  TLayout layout(dc, false);
  const std::u32string s = DecodeUtf8(text);
  const TPoint org = dc.ViewportOrg();
  if (dc.BkMode() == TBkMode::Opaque) {
    const TRect box{x, y, x + layout.Width(s), y + layout.Metrics().Height};
    dc.FillRect(box, TBrush::Solid(dc.BkColor()));
  }
  layout.Draw(dc, x + org.X, y + org.Y, s, -1);
}

int32_t DrawText(TDC& dc, const std::string& text, TRect& r, uint32_t flags) {
  TLayout layout(dc, flags & DT_EXPANDTABS);
  const int32_t lineHeight = layout.Metrics().Height;
  const int32_t width = r.Right - r.Left;

  // Paragraphs, then prefixes, word breaks and ellipses line by line.
  std::vector<std::u32string> paragraphs;
  const std::u32string all = DecodeUtf8(text);
  if (flags & DT_SINGLELINE) {
    std::u32string one;
    for (char32_t c : all)
      if (c != U'\r' && c != U'\n') one += c;
    paragraphs.push_back(one);
  } else {
    size_t start = 0;
    for (;;) {
      const size_t nl = all.find(U'\n', start);
      std::u32string p = all.substr(start, nl == std::u32string::npos ? std::u32string::npos : nl - start);
      if (!p.empty() && p.back() == U'\r') p.pop_back();
      paragraphs.push_back(p);
      if (nl == std::u32string::npos) break;
      start = nl + 1;
    }
  }
  std::vector<TLine> lines;
  for (const std::u32string& p : paragraphs) {
    TLine stripped = (flags & DT_NOPREFIX) ? TLine{p, -1} : StripPrefixes(p);
    if ((flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE)) {
      // Breaking happens on the shown text; the underline follows its character.
      int32_t offset = 0;
      for (const std::u32string& piece : BreakWords(stripped.Text, width, layout)) {
        const int32_t at = static_cast<int32_t>(stripped.Text.find(piece, offset));
        TLine line{piece, -1};
        if (stripped.Underline >= at && stripped.Underline < at + static_cast<int32_t>(piece.size()))
          line.Underline = stripped.Underline - at;
        lines.push_back(line);
        offset = at + static_cast<int32_t>(piece.size());
      }
    } else {
      lines.push_back(stripped);
    }
  }
  for (TLine& line : lines) {
    if (flags & DT_PATH_ELLIPSIS) PathEllipsis(line, width, layout);
    else if (flags & DT_END_ELLIPSIS) EndEllipsis(line, width, layout);
  }

  const int32_t textHeight = static_cast<int32_t>(lines.size()) * lineHeight;
  int32_t top = r.Top;
  if (flags & DT_SINGLELINE) {
    if (flags & DT_VCENTER) top = r.Top + FloorDiv2(r.Bottom - r.Top - lineHeight);
    else if (flags & DT_BOTTOM) top = r.Bottom - lineHeight;
  }
  if (flags & DT_CALCRECT) {
    int32_t widest = 0;
    for (const TLine& line : lines) widest = std::max(widest, layout.Width(line.Text));
    r.Right = r.Left + widest;
    r.Bottom = r.Top + textHeight;
    return textHeight;
  }

  const bool clip = !(flags & DT_NOCLIP);
  if (clip) {
    dc.SaveDC();
    dc.IntersectClipRect(r);
  }
  const TPoint org = dc.ViewportOrg();
  int32_t y = top;
  for (const TLine& line : lines) {
    const int32_t w = layout.Width(line.Text);
    int32_t x = r.Left;
    if (flags & DT_CENTER) x = r.Left + (width - w) / 2;
    else if (flags & DT_RIGHT) x = r.Right - w;
    if (dc.BkMode() == TBkMode::Opaque)
      dc.FillRect({x, y, x + w, y + lineHeight}, TBrush::Solid(dc.BkColor()));
    layout.Draw(dc, x + org.X, y + org.Y, line.Text, line.Underline);
    y += lineHeight;
  }
  if (clip) dc.RestoreDC(-1);
  return (flags & DT_SINGLELINE) && (flags & DT_VCENTER) ? top - r.Top + lineHeight : textHeight;
}
