// LAMEEnc.so's contract: the library of the program folder exports exactly
// its four entry points, takes the documented block, refuses what no caller
// asks for, and every chunk fits the output size it reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LameEncContract.h"
#include "LibraryLoader.h"

namespace {

const std::string LibraryPath = TAVMIR_DIST_DIR "/LAMEEnc.so";

class LAMEEncContract : public ::testing::Test {
 protected:
  void SetUp() override {
    library = OpenLibrary(LibraryPath);
    ASSERT_TRUE(library.Available()) << library.Error;
    init = reinterpret_cast<TBeInitStream>(LibrarySymbol(library, "beInitStream"));
    encode = reinterpret_cast<TBeEncodeChunk>(LibrarySymbol(library, "beEncodeChunk"));
    deinit = reinterpret_cast<TBeDeinitStream>(LibrarySymbol(library, "beDeinitStream"));
    close = reinterpret_cast<TBeCloseStream>(LibrarySymbol(library, "beCloseStream"));
    ASSERT_TRUE(init && encode && deinit && close);
  }
  void TearDown() override { CloseLibrary(library); }

  // The block the MP3 writer sends.
  static std::vector<uint8_t> Block(int32_t inRate, int32_t outRate, int32_t mode = 1, int32_t bitrate = 160) {
    std::vector<uint8_t> b(LAME_CONFIG_SIZE, 0);
    auto put = [&](int offset, int32_t v) { std::memcpy(b.data() + offset, &v, 4); };
    put(LAME_CFG_KIND, LAME_CONFIG_KIND);
    put(LAME_CFG_VERSION, 1);
    put(LAME_CFG_SIZE, 327);
    put(LAME_CFG_IN_RATE, inRate);
    put(LAME_CFG_OUT_RATE, outRate);
    put(LAME_CFG_MODE, mode);
    put(LAME_CFG_BITRATE, bitrate);
    put(LAME_CFG_MAX_BITRATE, bitrate);
    put(LAME_CFG_PRESET, 2);
    put(LAME_CFG_MPEG_VERSION, 1);
    put(LAME_CFG_CRC, -1);
    put(LAME_CFG_COPYRIGHT, -1);
    put(LAME_CFG_ORIGINAL, -1);
    put(LAME_CFG_ENABLE_VBR, -1);
    return b;
  }

  TLibrary library;
  TBeInitStream init = nullptr;
  TBeEncodeChunk encode = nullptr;
  TBeDeinitStream deinit = nullptr;
  TBeCloseStream close = nullptr;
};

TEST_F(LAMEEncContract, ExportsExactlyItsFourEntryPoints) {
  std::string out;
  FILE* p = ::popen(("nm -D --defined-only '" + LibraryPath + "' | awk '$2 == \"T\" {print $3}' | sort").c_str(), "r");
  char line[256];
  while (p && std::fgets(line, sizeof line, p)) out += line;
  if (p) ::pclose(p);
  EXPECT_EQ(out, "beCloseStream\nbeDeinitStream\nbeEncodeChunk\nbeInitStream\n");
  EXPECT_EQ(LibrarySymbol(library, "beVersion"), nullptr);
}

TEST_F(LAMEEncContract, TheBlockIsReadAndBadValuesRefused) {
  uint32_t frames = 0, size = 0;
  TLameStream stream = 0;
  ASSERT_EQ(init(Block(44100, 44100).data(), &frames, &size, &stream), 0u);
  EXPECT_EQ(frames, 1152u);
  std::vector<int16_t> input(2 * 1153, 1000);
  std::vector<uint8_t> output(size);
  uint32_t written = 0;
  EXPECT_EQ(encode(stream, 2 * 1153, input.data(), output.data(), &written), uint32_t(LAME_BAD_PARAMETERS));
  EXPECT_EQ(encode(stream, 3, input.data(), output.data(), &written), uint32_t(LAME_BAD_PARAMETERS));
  EXPECT_EQ(encode(stream, 2 * 1152, input.data(), output.data(), &written), 0u);
  EXPECT_EQ(close(stream), 0u);
  EXPECT_EQ(encode(0, 2, input.data(), output.data(), &written), uint32_t(LAME_BAD_HANDLE));
  EXPECT_EQ(deinit(0, output.data(), &written), uint32_t(LAME_BAD_HANDLE));
  EXPECT_EQ(close(0), uint32_t(LAME_BAD_HANDLE));

  std::vector<uint8_t> kind = Block(44100, 44100);
  std::memset(kind.data(), 0, 4);
  EXPECT_EQ(init(kind.data(), &frames, &size, &stream), uint32_t(LAME_BAD_KIND));
  EXPECT_EQ(init(Block(0, 44100).data(), &frames, &size, &stream), uint32_t(LAME_BAD_PARAMETERS));
  EXPECT_EQ(init(Block(44100, 22050).data(), &frames, &size, &stream), uint32_t(LAME_BAD_PARAMETERS));
  EXPECT_EQ(init(Block(44100, 44100, 2).data(), &frames, &size, &stream), uint32_t(LAME_BAD_PARAMETERS));
  EXPECT_EQ(init(Block(44100, 44100, 1, 0).data(), &frames, &size, &stream), uint32_t(LAME_BAD_PARAMETERS));
  std::vector<uint8_t> span = Block(44100, 44100);
  const int32_t max = 256;
  std::memcpy(span.data() + LAME_CFG_MAX_BITRATE, &max, 4);
  EXPECT_EQ(init(span.data(), &frames, &size, &stream), uint32_t(LAME_BAD_PARAMETERS));
}

TEST_F(LAMEEncContract, AFullChunkFitsTheReportedSizeAtEveryRatePair) {
  uint32_t seed = 1;
  for (int32_t in : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000})
    for (int32_t out : {32000, 44100, 48000}) {
      uint32_t frames = 0, size = 0;
      TLameStream stream = 0;
      ASSERT_EQ(init(Block(in, out, 1, 320).data(), &frames, &size, &stream), 0u) << in << " " << out;
      std::vector<int16_t> input(2 * frames);
      std::vector<uint8_t> output(size);  // exactly the size: ASan sees any overrun
      for (int k = 0; k < 4; ++k) {
        for (int16_t& v : input) v = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
        uint32_t written = 0;
        ASSERT_EQ(encode(stream, 2 * frames, input.data(), output.data(), &written), 0u) << in << " " << out;
        EXPECT_LE(written, size);
      }
      uint32_t written = 0;
      EXPECT_EQ(deinit(stream, output.data(), &written), 0u);
      EXPECT_LE(written, size);
      EXPECT_EQ(close(stream), 0u);
    }
}

}  // namespace
