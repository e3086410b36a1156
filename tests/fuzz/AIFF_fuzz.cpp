// Feeds files to the AIFF reader with regions and slices on. A load must
// answer one of its codes and never crash; a failed load leaves the target
// as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "formats/SmpLoader_AIFF.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  Require(LoadIPPLibrary());
  path = "/tmp/tavmir-aiff-fuzz-" + std::to_string(getpid()) + ".aiff";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Require(f != nullptr);
  Require(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  TWAVSample sample(1, 0, 4, true);
  sample.ReadRegions = true;
  sample.ReadSlices = true;
  const int32_t result = LoadAIFFFile(path, sample);
  Require(result == 0 || result == 2 || result == 3 || result == 6);
  if (result != 0) Require(sample.Length == 4 && sample.Channels == 1);
  if (result == 0) Require(sample.Length >= 1 && (sample.Channels == 1 || sample.Channels == 2));
  return 0;
}
