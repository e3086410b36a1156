#include "ID3Texts.h"

#include <vector>

namespace {

constexpr uint8_t EncodingLatin1 = 0;
constexpr uint8_t EncodingUTF16 = 1;

void AppendUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code points of a UTF-8 text; a byte that starts no valid sequence
// stands for itself (as ISO-8859-1).
std::vector<uint32_t> CodePoints(const std::string& text) {
  std::vector<uint32_t> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = s[i];
    const int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    uint32_t c = b;
    bool valid = b < 0x80 || extra > 0;
    if (extra > 0) {
      c = b & (0x3F >> extra);
      for (int k = 1; valid && k <= extra; ++k) {
        if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        c = c << 6 | (s[i + k] & 0x3F);
      }
      if (valid && (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) || (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000)))
        valid = false;
    }
    if (valid) {
      out.push_back(c);
      i += static_cast<size_t>(extra) + 1;
    } else {
      out.push_back(b);
      ++i;
    }
  }
  return out;
}

bool FitsLatin1(const std::vector<uint32_t>& points) {
  for (uint32_t c : points)
    if (c > 0xFF) return false;
  return true;
}

void AppendUTF16LE(std::string& out, const std::vector<uint32_t>& points) {
  auto unit = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (uint32_t c : points) {
    if (c >= 0x10000) {
      c -= 0x10000;
      unit(0xD800 | c >> 10);
      unit(0xDC00 | (c & 0x3FF));
    } else {
      unit(c);
    }
  }
}

std::string Latin1Bytes(const std::vector<uint32_t>& points) {
  std::string out;
  for (uint32_t c : points) out += static_cast<char>(c <= 0xFF ? c : '?');
  return out;
}

std::string DecodeUTF16(const TSpanReader& bytes) {
  int64_t at = 0;
  bool bigEndian = false;
  uint8_t b0 = 0, b1 = 0;
  if (bytes.GetU8(0, b0) && bytes.GetU8(1, b1) && ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF))) {
    bigEndian = b0 == 0xFE;
    at = 2;
  }
  auto unitAt = [&](int64_t offset, uint32_t& u) {
    uint16_t v = 0;
    if (!(bigEndian ? bytes.GetU16BE(offset, v) : bytes.GetU16LE(offset, v))) return false;
    u = v;
    return true;
  };
  std::string out;
  uint32_t u = 0;
  for (; unitAt(at, u) && u != 0; at += 2) {
    if (u >= 0xD800 && u < 0xDC00) {
      uint32_t low = 0;
      if (unitAt(at + 2, low) && low >= 0xDC00 && low < 0xE000) {
        AppendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        at += 2;
        continue;
      }
      u = 0xFFFD;
    } else if (u >= 0xDC00 && u < 0xE000) {
      u = 0xFFFD;
    }
    AppendUTF8(out, u);
  }
  return out;
}

}  // namespace

std::string Latin1ToUTF8(const uint8_t* Bytes, int64_t Count) {
  std::string out;
  for (int64_t k = 0; k < Count; ++k) AppendUTF8(out, Bytes[k]);
  return out;
}

std::string UTF8ToLatin1(const std::string& Text) { return Latin1Bytes(CodePoints(Text)); }

std::string DecodeID3Text(const TSpanReader& Bytes, uint8_t Encoding) {
  if (Encoding == EncodingUTF16) return DecodeUTF16(Bytes);
  int64_t n = 0;
  while (n < Bytes.Size() && Bytes.Data()[n] != 0) ++n;
  return Latin1ToUTF8(Bytes.Data(), n);
}

int64_t SkipID3Text(const TSpanReader& Bytes, int64_t Offset, uint8_t Encoding) {
  if (Encoding == EncodingUTF16) {
    for (int64_t at = Offset; Bytes.Has(at, 2); at += 2) {
      uint16_t u = 1;
      Bytes.GetU16LE(at, u);
      if (u == 0) return at + 2;
    }
    return Bytes.Size();
  }
  for (int64_t at = Offset; at < Bytes.Size(); ++at)
    if (Bytes.Data()[at] == 0) return at + 1;
  return Bytes.Size();
}

std::string EncodeID3Text(const std::string& Text) {
  const std::vector<uint32_t> points = CodePoints(Text);
  if (FitsLatin1(points)) return std::string(1, static_cast<char>(EncodingLatin1)) + Latin1Bytes(points);
  std::string out(1, static_cast<char>(EncodingUTF16));
  out += "\xFF\xFE";
  AppendUTF16LE(out, points);
  return out;
}

std::string EncodeID3Comment(const char* Language, const std::string& Text) {
  const std::vector<uint32_t> points = CodePoints(Text);
  if (FitsLatin1(points)) return std::string(1, '\0') + Language + std::string(1, '\0') + Latin1Bytes(points);
  std::string out(1, static_cast<char>(EncodingUTF16));
  out += Language;
  out += std::string("\xFF\xFE\0\0", 4);  // the empty description
  out += "\xFF\xFE";
  AppendUTF16LE(out, points);
  return out;
}

std::string TrimID3(const std::string& Text) {
  size_t a = 0, b = Text.size();
  while (a < b && static_cast<uint8_t>(Text[a]) <= 0x20) ++a;
  while (b > a && static_cast<uint8_t>(Text[b - 1]) <= 0x20) --b;
  return Text.substr(a, b - a);
}

std::string TrimRightID3(const std::string& Text) {
  size_t b = Text.size();
  while (b > 0 && static_cast<uint8_t>(Text[b - 1]) <= 0x20) --b;
  return Text.substr(0, b);
}
