// tavmir-sample's command line: info and convert over a small table of files.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "ChunkBuilder.h"
#include "SampleTests.h"

namespace {

struct TRun {
  int Exit;
  std::string Out;
};

TRun Tool(const std::string& arguments) {
  const std::string command = std::string(TAVMIR_DIST_DIR "/tavmir-sample ") + arguments + " 2>/dev/null";
  TRun run{-1, {}};
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) run.Out.append(buffer, n);
  const int status = ::pclose(p);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class SampleTool : public SampleTest {};

TEST_F(SampleTool, InfoOfASoxFileWithALoop) {
  const std::string plain = PathOf("sox.wav");
  ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 -b 16 '" + plain + "' synth 0.5 sine 300 2>/dev/null").c_str()), 0);
  // sox writes no loop: one is appended to its file.
  std::string image = ReadFileBytes(plain);
  TChunkBuilder smpl;
  smpl.Begin("smpl").Zeros(12).U32(48).U32(0).Zeros(8).U32(1).U32(0).U32(7).U32(1).U32(100).U32(9000).Zeros(8).End();
  image += smpl.String();
  const uint32_t riff = static_cast<uint32_t>(image.size() - 8);
  image.replace(4, 4, reinterpret_cast<const char*>(&riff), 4);
  WriteFileBytes(plain, image);
  const TRun run = Tool("info '" + plain + "'");
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Out,
            "Format: 22050Hz, 16Bit int mono, 0:500\n"
            "Channels: 1\n"
            "Rate: 22050\n"
            "Frames: 11025\n"
            "Loop: 100 9000 bidirectional\n"
            "Regions: 0\n"
            "Tempo: 0\n"
            "RootNote: 48\n"
            "FineTune: 0\n"
            "Title: \n");
}

TEST_F(SampleTool, InfoAndConvertOfAFloatFileWithRegions) {
  TWAVSample s(2, 1, 44100, true);
  FillPattern(s);
  s.AddRegion("Intro", 0, 999);
  const int32_t i = s.AddRegion("", 20000, MaxInt);
  s.Regions[i].Kind = RegionKindDownbeat;
  s.Title = "Song";
  s.Tempo = 128;
  s.FineTune = -12.5;
  const std::string in = PathOf("float.wav");
  SaveWAVFile(s, in);
  const TRun info = Tool("info '" + in + "'");
  EXPECT_EQ(info.Exit, 0);
  EXPECT_NE(info.Out.find("Format: 44100Hz, 32Bit float stereo, 1:000\n"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("Regions: 2\nRegion: 2 0 999 Intro\nRegion: 3 20000 -1 Marker #2\n"), std::string::npos)
      << info.Out;
  EXPECT_NE(info.Out.find("Tempo: 128\n"), std::string::npos);
  EXPECT_NE(info.Out.find("Title: Song\n"), std::string::npos);

  const std::string out = PathOf("converted.wav");
  const TRun convert = Tool("convert '" + in + "' '" + out + "' --format 16");
  EXPECT_EQ(convert.Exit, 0);
  EXPECT_EQ(convert.Out, "");
  TWAVSample back;
  ASSERT_EQ(LoadWAVFile(back, out), 0);
  EXPECT_EQ(back.SampleFormat, 0);
  EXPECT_EQ(back.Regions.size(), 2u);
  EXPECT_NEAR(back.GetValue(500, 1), s.GetValue(500, 1), 1.0 / 32767);
}

TEST_F(SampleTool, InfoAndConvertReadEveryFormatOfTheFrontEnd) {
  TChunkBuilder b(true);
  b.BeginAIFF().Comm(1, 4, 16, 22050.0);
  b.Begin("NAME").Raw("Aiff", 4).End();
  b.Begin("SSND").U32(0).U32(0).U16(1).U16(2).U16(3).U16(4).End();
  b.End();
  const std::string aiff = PathOf("x.aif");
  WriteFileBytes(aiff, b.String());
  const TRun info = Tool("info '" + aiff + "'");
  EXPECT_EQ(info.Exit, 0);
  EXPECT_NE(info.Out.find("Frames: 4\n"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("Title: Aiff\n"), std::string::npos) << info.Out;
  const std::string wav = PathOf("x.wav");
  ASSERT_EQ(Tool("convert '" + aiff + "' '" + wav + "'").Exit, 0);
  TWAVSample s;
  ASSERT_EQ(LoadWAVFile(s, wav), 0);
  EXPECT_EQ(s.Length, 4);
  EXPECT_EQ(s.SampleRate, 22050.0);
  WriteFileBytes(PathOf("x.flac"), "fLaC");
  EXPECT_EQ(Tool("info '" + PathOf("x.flac") + "'").Exit, 1);
  // WavPack out and back in, lossless.
  const std::string wv = PathOf("x.wv");
  ASSERT_EQ(Tool("convert '" + aiff + "' '" + wv + "'").Exit, 0);
  const TRun packed = Tool("info '" + wv + "'");
  EXPECT_EQ(packed.Exit, 0);
  EXPECT_EQ(packed.Out, info.Out);
}

TEST_F(SampleTool, FailuresAndUsage) {
  const std::string bad = PathOf("bad.wav");
  WriteFileBytes(bad, "RIFF\x04\0\0\0WAVE");
  const std::string out = PathOf("out.wav");
  const std::pair<std::string, int> cases[] = {
      {"info '" + bad + "'", 1},
      {"convert '" + bad + "' '" + out + "'", 1},
      {"info '" + PathOf("missing.wav") + "'", 1},
      {"", 2},
      {"info", 2},
      {"play x.wav", 2},
      {"convert a.wav b.wav --format 24", 2},
  };
  for (const auto& [arguments, exit] : cases) {
    const TRun run = Tool(arguments);
    EXPECT_EQ(run.Exit, exit) << arguments;
    EXPECT_EQ(run.Out, "") << arguments;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  TWAVSample s(1, 0, 10, true);
  SaveWAVFile(s, PathOf("good.wav"));
  EXPECT_EQ(Tool("convert '" + PathOf("good.wav") + "' '" + PathOf("x.mp3") + "'").Exit, 1);
  EXPECT_FALSE(std::filesystem::exists(PathOf("x.mp3")));
}

}  // namespace
