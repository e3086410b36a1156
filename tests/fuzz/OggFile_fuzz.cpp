// Feeds files to the Ogg reader through this build's oggio.so. A load
// answers 0, 3 or the library's negative code and never crashes; a failed
// one leaves the target as it was.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "MemFile.h"
#include "formats/SmpLoader_Ogg.h"

// libvorbisfile 1.3.7 loses 8 bytes when it gives up on some damaged
// headers in ov_open_callbacks, whatever its caller does afterwards; that
// leak is the library's, so the leak checker leaves it out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFoundationForFuzzing();
  OggLibraryName = TAVMIR_DIST_DIR "/oggio.so";
  Require(LoadOggLibrary());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TMemFile file(data, size);
  TWAVSample sample(1, 0, 4, true);
  const int32_t result = LoadOggFile(file.Path(), sample);
  Require(result == 0 || result == 3 || result < 0);
  if (result != 0) Require(sample.Length == 4 && sample.SampleFormat == 0);
  if (result == 0) Require(sample.SampleFormat == 1 && (sample.Channels == 1 || sample.Channels == 2));
  return 0;
}
