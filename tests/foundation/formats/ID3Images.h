#pragma once
// ID3 tags built by hand for the tests: version 2.2 and 2.3 frames with any
// data, tag flags and padding, and 128-byte ID3v1 blocks.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TID3Frame {
  std::string ID;
  std::string Data;  // encoding byte included where the frame has one
};

inline std::string SyncsafeBytes(uint32_t size) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[k] = static_cast<char>((size >> (7 * (3 - k))) & 0x7F);
  return s;
}

// A tag of Version (2 or 3) with the frames, zero padding up to PadTo bytes
// in all, and the header flags.
inline std::string ID3v2Image(const std::vector<TID3Frame>& frames, uint8_t version = 3, size_t padTo = 0,
                              uint8_t flags = 0) {
  std::string body;
  for (const TID3Frame& f : frames) {
    body += f.ID;
    const uint32_t n = static_cast<uint32_t>(f.Data.size());
    if (version == 2) {
      body += {char(n >> 16), char(n >> 8), char(n)};
    } else {
      body += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
      body += std::string(2, '\0');
    }
    body += f.Data;
  }
  if (padTo > body.size() + 10) body.resize(padTo - 10, '\0');
  std::string tag = "ID3";
  tag += static_cast<char>(version);
  tag += '\0';
  tag += static_cast<char>(flags);
  return tag + SyncsafeBytes(static_cast<uint32_t>(body.size())) + body;
}

// A text frame's data in ISO-8859-1.
inline std::string Latin1Data(const std::string& text) { return std::string(1, '\0') + text; }

inline std::string ID3v1Block(const std::string& title, const std::string& comment, uint8_t genre = 255) {
  std::string b(128, '\0');
  b.replace(0, 3, "TAG");
  b.replace(3, title.size(), title);
  b.replace(97, comment.size(), comment);
  b[127] = static_cast<char>(genre);
  return b;
}
