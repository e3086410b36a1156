#pragma once
// The texts of ID3 tags: ISO-8859-1 (encoding 0) or UTF-16 with a byte order
// mark (encoding 1) in the file, UTF-8 in the program.
#include <cstdint>
#include <string>

#include "core/SpanReader.h"

// The text at the start of Bytes up to its first zero character.
std::string DecodeID3Text(const TSpanReader& Bytes, uint8_t Encoding);
// The offset just after the zero-terminated text that starts at Offset
// (the end of the span when it has no terminator).
int64_t SkipID3Text(const TSpanReader& Bytes, int64_t Offset, uint8_t Encoding);

// A text frame's data: the encoding byte and the text, ISO-8859-1 when
// every character fits, else UTF-16 with the byte order mark FF FE.
std::string EncodeID3Text(const std::string& Text);
// A comment frame's data: encoding, language, an empty description, text.
std::string EncodeID3Comment(const char* Language, const std::string& Text);

// ISO-8859-1 bytes as UTF-8, and UTF-8 as ISO-8859-1 with "?" for the
// characters beyond it.
std::string Latin1ToUTF8(const uint8_t* Bytes, int64_t Count);
std::string UTF8ToLatin1(const std::string& Text);

// Characters up to U+0020 removed at both ends, or at the end only.
std::string TrimID3(const std::string& Text);
std::string TrimRightID3(const std::string& Text);
