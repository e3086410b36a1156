// Feeds slice-grid files to the grid reader over a sample of 44100 frames.
// A read must never crash; markers that it adds lie inside the sample, in
// order, and a grid that does not read changes nothing.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "formats/BeatSlicer_Tools.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFoundationForFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
  stream.SetPosition(0);
  TWAVSample sample(1, 0, 44100, true);
  LoadSliceGridStream(sample, stream, 1.0);
  if (sample.InfoFlags == 0) Require(sample.Regions.empty() && sample.Tempo == 0.0);
  for (size_t i = 0; i < sample.Regions.size(); ++i) {
    Require(sample.IsValidFrame(sample.Regions[i].Start));
    if (i > 0) Require(sample.Regions[i - 1].Start <= sample.Regions[i].Start);
  }
  return 0;
}
