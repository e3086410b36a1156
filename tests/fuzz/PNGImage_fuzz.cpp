// Feeds bytes to the PNG loader: a load ends in its error or a complete
// image whose every pixel can be read.
#include <cstddef>
#include <exception>

#include "ImageFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return StartImageFuzz(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDIB d;
  try {
    d.LoadPNGFromMemory(data, size);
  } catch (const std::exception&) {
    return 0;
  }
  SamplePixels(d);
  return 0;
}
