// Feeds files to the MP3 reader, tags included. A load answers one of its
// codes and never crashes; a failed one leaves the target as it was.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "MemFile.h"
#include "formats/SmpLoader_MP3.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFoundationForFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TMemFile file(data, size);
  TWAVSample sample(1, 1, 4, true);
  const int32_t result = LoadMP3File(file.Path(), sample);
  Require(result >= 0 && result <= 3);
  if (result != 0) Require(sample.Length == 4 && sample.SampleFormat == 1);
  if (result == 0) Require(sample.Length >= 1 && sample.SampleFormat == 0);
  return 0;
}
