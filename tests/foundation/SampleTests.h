#pragma once
// What the sample-layer tests share: the foundation started and the
// signal-processing library of this build bound, a temporary folder per
// test, and short ways to write a buffer to a WAV image and to parse one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Streams.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAV.h"
#include "sample/WAVFiles.h"
#include "sample/WAVUnit.h"

class SampleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartFoundation();
    IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
    LoadIPPLibrary();
  }
  void SetUp() override {
    ASSERT_TRUE(IPPLibraryComplete()) << "DSP_IPP.so not bound";
    std::string pattern = (std::filesystem::temp_directory_path() / "tavmir-sample-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
    SetAllocationGranularity(PageGranularity());
    AllowedFormats = DefaultAllowedFormats;
    AllowedChannels = DefaultAllowedChannels;
  }
  std::string PathOf(const std::string& name) const { return (Folder / name).string(); }

  std::filesystem::path Folder;
};

// The WAV image of frames Start..End of Sample.
inline std::string ImageOf(TWAVSample& sample, int32_t start = 0, int32_t end = MaxInt, uint8_t flags = 0) {
  TMemoryStream stream;
  WriteWAVChunks(sample, stream, start, end, flags);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// Parses an image into Sample as the reader does (frames converted into memory).
inline int32_t ParseImage(TWAVSample& sample, const std::string& image) {
  TParseWAV parser(&sample, WAVChunkHandler);
  return parser.LoadFromMemory(reinterpret_cast<const uint8_t*>(image.data()), static_cast<int64_t>(image.size()));
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A buffer of Length frames whose values are a known pattern.
inline void FillPattern(TWAVSample& sample, uint32_t seed = 1) {
  uint32_t x = seed;
  for (int32_t f = 0; f < sample.Length; ++f)
    for (int32_t c = 0; c < sample.Channels; ++c) {
      x = x * 1664525u + 1013904223u;
      sample.SetValue(f, c, static_cast<float>(static_cast<int32_t>(x >> 8) - (1 << 23)) / float(1 << 23) * 0.9f);
    }
}

// Every byte of the sample's state that a load may change, as a text, so
// that "left untouched" is one comparison.
inline std::string Snapshot(TWAVSample& s) {
  std::string t = std::to_string(s.Channels) + "|" + std::to_string(s.SampleFormat) + "|" +
                  std::to_string(s.SampleRate) + "|" + std::to_string(s.Length) + "|" + s.Title + "|" + s.Comment +
                  "|" + std::to_string(s.Loop.Start) + "|" + std::to_string(s.Loop.End) + "|" +
                  std::to_string(s.RootNote) + "|" + std::to_string(s.FineTune) + "|" + std::to_string(s.Tempo) +
                  "|" + std::to_string(s.InfoFlags) + "|" + std::to_string(s.Regions.size()) + "|" +
                  std::to_string(s.LowKey) + "|" + std::to_string(s.HighKey);
  for (const TWAVRegion& r : s.Regions) t += "|" + std::to_string(r.Start) + "," + std::to_string(r.End) + r.Name;
  if (s.Data) t.append(reinterpret_cast<const char*>(s.Data), static_cast<size_t>(s.DataBytes()));
  return t;
}

// The chunks of an image in file order, lists included (their members
// follow the list), as identifier and body.
struct TFoundChunk {
  std::string ID;
  std::string Body;
  size_t Offset;  // of the body in the image
};
inline void CollectChunks(const std::string& image, size_t pos, size_t end, std::vector<TFoundChunk>& out) {
  while (pos + 8 <= end) {
    uint32_t size;
    std::memcpy(&size, image.data() + pos + 4, 4);
    const std::string id = image.substr(pos, 4);
    const size_t body = pos + 8;
    out.push_back({id, image.substr(body, std::min<size_t>(size, end - body)), body});
    if (id == "LIST" && size >= 4) CollectChunks(image, body + 4, std::min<size_t>(body + size, end), out);
    pos = body + size + (size & 1);
  }
}
inline std::vector<TFoundChunk> ChunksOf(const std::string& image) {
  std::vector<TFoundChunk> out;
  CollectChunks(image, 12, image.size(), out);
  return out;
}
inline const TFoundChunk* FindChunk(const std::vector<TFoundChunk>& chunks, const std::string& id, int nth = 0) {
  for (const TFoundChunk& c : chunks)
    if (c.ID == id && nth-- == 0) return &c;
  return nullptr;
}
template <typename T>
T Field(const std::string& body, size_t offset) {
  T v{};
  if (offset + sizeof(T) <= body.size()) std::memcpy(&v, body.data() + offset, sizeof(T));
  return v;
}
