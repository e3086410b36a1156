// Feeds bytes to the saved state parser of the plugin host under four sets
// of facts: values or chunks, 3 parameters of 2 programs or none. The parser
// calls no plugin; it must answer, never crash, and keep within its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plughost/VSTPlugState.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TVSTStateFacts facts[] = {{false, 3, 2}, {true, 3, 2}, {false, 0, 0}, {true, 0, 0}};
  for (const TVSTStateFacts& f : facts) {
    TMemoryStream s;
    if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
    s.SetPosition(0);
    TVSTStateImage image;
    if (!ParseVSTState(s, f, image)) continue;
    Require(image.Chunk.size() <= size && image.Values.size() * 4 <= size && image.Names.size() * 25 <= size);
    Require(image.Count < 0 || image.Values.size() == static_cast<size_t>(image.Count));
    for (const std::string& name : image.Names) Require(name.size() <= 25);
  }
  return 0;
}
