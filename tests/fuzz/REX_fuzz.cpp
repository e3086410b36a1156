// Feeds "files" to the REX importer through the fake REX library of this
// build, which reads them as its own text lines, so that every answer a
// hostile library can give reaches the importer. A load answers 0 or 5 and
// never crashes; a failed load leaves the target as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "formats/Rex.h"
#include "formats/SmpLoader_REX.h"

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
  REXLibraryName = TAVMIR_DIST_DIR "/stubs/rex_fuzz/REX Shared Library.so";
  Require(REXLoadDLL() == REXOk);
  path = "/tmp/tavmir-rex-fuzz-" + std::to_string(getpid()) + ".rx2";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Loops longer than a few seconds only slow the search down.
  if (size > 4096) return 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  Require(f != nullptr);
  Require(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
  TWAVSample sample(1, 0, 4, true);
  const int32_t result = LoadREXFile(path, sample);
  Require(result == 0 || result == 5);
  if (result != 0) Require(sample.Length == 4 && sample.Channels == 1);
  return 0;
}
