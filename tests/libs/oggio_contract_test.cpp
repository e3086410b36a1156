// oggio.so's contract: the library of the program folder exports exactly its
// five entry points and refuses what the encode record must not ask for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "LibraryLoader.h"
#include "OggioRecords.h"

namespace {

const std::string LibraryPath = TAVMIR_DIST_DIR "/oggio.so";

std::string Exports() {
  std::string out;
  FILE* p = ::popen(("nm -D --defined-only '" + LibraryPath + "' | awk '$2 == \"T\" {print $3}' | sort").c_str(), "r");
  char line[256];
  while (p && std::fgets(line, sizeof line, p)) out += line;
  if (p) ::pclose(p);
  return out;
}

TEST(OggioContract, ExportsExactlyItsFiveEntryPoints) {
  EXPECT_EQ(Exports(), "OggioFreeInfo\nOggioLoadFile\nOggioSaveEncode\nOggioSaveFinish\nOggioSaveInit\n");
}

TEST(OggioContract, TheEncoderRefusesWhatNoCallerAsks) {
  TLibrary library = OpenLibrary(LibraryPath);
  ASSERT_TRUE(library.Available()) << library.Error;
  auto init = reinterpret_cast<TOggioSaveInit>(LibrarySymbol(library, "OggioSaveInit"));
  ASSERT_NE(init, nullptr);
  const std::string file = ::testing::TempDir() + "oggio-contract.ogg";
  struct TCase {
    int32_t rate, channels;
    float quality;
  };
  for (const TCase& c : {TCase{44100, 2, 0.5f}, TCase{44100, 2, -1.5f}, TCase{0, 2, -0.5f}, TCase{44100, 3, -0.5f},
                         TCase{44100, 0, -0.5f}}) {
    TOggEncodeRecord record{};
    record.SampleRate = c.rate;
    record.Channels = c.channels;
    record.Quality = c.quality;
    record.Flags = 1;
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_NE(init(file.c_str(), &record, &handle), 0) << c.rate << " " << c.channels << " " << c.quality;
    EXPECT_EQ(handle, nullptr);
  }
  std::remove(file.c_str());
  CloseLibrary(library);
}

}  // namespace
