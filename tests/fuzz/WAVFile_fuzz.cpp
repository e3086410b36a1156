// Feeds bytes to the WAV reader with regions and slices on. A parse must
// answer a code and never crash; an accepted image, written again by the
// WAV writer, must parse back with the same channels, format, length and
// frame bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Streams.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAV.h"
#include "sample/WAVFiles.h"
#include "sample/WAVUnit.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

int32_t Parse(TWAVSample& sample, const uint8_t* data, int64_t size) {
  sample.ReadRegions = true;
  sample.ReadSlices = true;
  TParseWAV parser(&sample, WAVChunkHandler);
  return parser.LoadFromMemory(data, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  Require(LoadIPPLibrary());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWAVSample sample;
  const int32_t result = Parse(sample, data, static_cast<int64_t>(size));
  Require(result == 0 || result == 2 || result == 3 || result == 6);
  if (result != 0) return 0;
  TMemoryStream stream;
  WriteWAVChunks(sample, stream, 0, sample.Length - 1, 0);
  TWAVSample again;
  Require(Parse(again, stream.Memory(), stream.Size()) == 0);
  Require(again.Channels == sample.Channels && again.SampleFormat == sample.SampleFormat &&
          again.Length == sample.Length);
  Require(sample.DataBytes() == 0 || std::memcmp(again.Data, sample.Data, static_cast<size_t>(sample.DataBytes())) == 0);
  return 0;
}
