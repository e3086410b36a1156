// Feeds bytes to the BMP stream reader. A load must end in its error (the
// image left as it was) or an image; an image must answer Pixels (all of
// them, or lines through a large image), and saved and loaded again it must
// give the same pixels.
#include <cstddef>
#include <exception>

#include "ImageFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return StartImageFuzz(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
  stream.SetPosition(0);
  TDIB d;
  try {
    d.LoadFromStream(stream);
  } catch (const std::exception&) {
    if (!d.Empty()) std::abort();
    return 0;
  }
  if (d.Empty()) return 0;
  const std::vector<uint32_t> pixels = SamplePixels(d);
  TMemoryStream saved;
  d.SaveToStream(saved);
  saved.SetPosition(0);
  TDIB again;
  again.LoadFromStream(saved);
  if (SamplePixels(again) != pixels) std::abort();
  return 0;
}
