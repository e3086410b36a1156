#include "SpanReader.h"

namespace {

// Windows-1252 characters 0x80..0x9F; the five unassigned ones map to the
// C1 controls of the same value, as the system's converter does.
constexpr uint16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsValidUTF8(const uint8_t* s, int64_t n) {
  int64_t i = 0;
  while (i < n) {
    const uint8_t c = s[i];
    int follow;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i <= follow) return false;
    for (int k = 1; k <= follow; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((follow == 2 && cp < 0x800) || (follow == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += follow + 1;
  }
  return true;
}

void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string BytesToUTF8(const uint8_t* bytes, int64_t count) {
  if (count <= 0) return {};
  if (IsValidUTF8(bytes, count)) return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
  std::string out;
  out.reserve(static_cast<size_t>(count) * 2);
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t c = bytes[i];
    AppendUTF8(out, c >= 0x80 && c <= 0x9F ? Cp1252High[c - 0x80] : c);
  }
  return out;
}

std::string TSpanReader::Text(int64_t offset) const {
  if (!Has(offset, 1)) return {};
  const uint8_t* start = data_ + offset;
  const void* zero = std::memchr(start, 0, static_cast<size_t>(size_ - offset));
  const int64_t n = zero ? static_cast<const uint8_t*>(zero) - start : size_ - offset;
  return BytesToUTF8(start, n);
}
