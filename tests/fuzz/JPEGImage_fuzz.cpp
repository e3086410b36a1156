// Feeds bytes to the JPEG loader: a load ends in its error or a complete
// image whose every pixel can be read.
#include <cstddef>
#include <exception>

#include "ImageFuzz.h"
#include "JPEGImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return StartImageFuzz(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TJPEGImage j;
  try {
    j.LoadFromMemory(data, size);
  } catch (const std::exception&) {
    return 0;
  }
  TDIB d;
  d.Assign(&j);
  SamplePixels(d);
  return 0;
}
