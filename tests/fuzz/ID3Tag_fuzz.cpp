// Feeds files to both tag readers. A read never crashes, and what it finds
// is valid UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "MemFile.h"
#include "core/SpanReader.h"
#include "formats/ID3v1.h"
#include "formats/ID3v2_Ext.h"

namespace {

void RequireUTF8(const std::string& s) {
  Require(BytesToUTF8(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int64_t>(s.size())) == s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TMemFile file(data, size);
  TID3v2 tag;
  Require(tag.ReadFromFile(file.Path()) == (size >= 10));
  for (const std::string* s : {&tag.Title, &tag.Artist, &tag.Album, &tag.Year, &tag.Genre, &tag.Comment,
                               &tag.Link, &tag.Encoder, &tag.BPM})
    RequireUTF8(*s);
  Require(tag.Size >= 0 && tag.Size <= static_cast<int64_t>(size));
  TID3Tag v1;
  v1.FileName = file.Path();
  v1.ReadTag();
  RequireUTF8(v1.Title);
  RequireUTF8(v1.Comment);
  Require(v1.TagPos >= 0 && v1.TagPos <= static_cast<int64_t>(size));
  return 0;
}
