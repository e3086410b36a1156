// Feeds WavPack streams to the decoder from memory. A decode answers 0 or
// raises the library's exception; it never crashes, and a failed one leaves
// the target as it was.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "formats/SmpLoader_WavPack.h"
#include "formats/WavPackDLL.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFoundationForFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
  stream.SetPosition(0);
  TWAVSample sample(1, 0, 4, true);
  int32_t result = -1;
  try {
    result = DecodeWavPack(sample, stream);
  } catch (const EWavpackException&) {
  }
  if (result != 0) Require(sample.Length == 4 && sample.Channels == 1);
  if (result == 0) Require(sample.Channels == 1 || sample.Channels == 2);
  return 0;
}
