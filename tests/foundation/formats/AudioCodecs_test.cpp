// WAV codecs through the codec layer: files made by ffmpeg and sox load as
// ffmpeg decodes them, channel and format changes follow the load options,
// and garbled codec files fail cleanly.
#include "formats/AudioCodecs.h"

#include <cmath>
#include <random>

#include "ChunkBuilder.h"
#include "ToolTests.h"

namespace {

class Codecs : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    if (IsSkipped()) return;
    Source = Make("source.wav", "sox -n -r 44100 -c 2 -b 16 OUT synth 1 sine 440 sine 660 vol 0.8");
  }
  std::string Ffmpeg(const std::string& name, const std::string& options) {
    return Make(name, "ffmpeg -v error -y -i '" + Source + "' " + options + " OUT");
  }
  std::string Sox(const std::string& name, const std::string& options) {
    return Make(name, "sox '" + Source + "' " + options + " OUT");
  }
  // The frames the file says it holds: its "fact", else data / block align.
  static int64_t DeclaredFrames(const std::string& path) {
    const auto chunks = ChunksOf(ReadFileBytes(path));
    const TFoundChunk* fact = FindChunk(chunks, "fact");
    if (fact) return Field<uint32_t>(fact->Body, 0);
    const TFoundChunk* fmt = FindChunk(chunks, "fmt ");
    const TFoundChunk* data = FindChunk(chunks, "data");
    return static_cast<int64_t>(data->Body.size()) / Field<uint16_t>(fmt->Body, 12);
  }
  std::string Source;
};

std::vector<int16_t> Shorts(const std::string& bytes) {
  std::vector<int16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

TEST_F(Codecs, FilesDecodeAsFfmpegDecodesThem) {
  enum Check { Exact, Near };
  struct Case {
    const char* what;
    bool sox;
    const char* options;
    Check check;
    int32_t rate, channels;
  } const cases[] = {
      {"ffmpeg A-law", false, "-c:a pcm_alaw", Exact, 44100, 2},
      {"ffmpeg u-law", false, "-c:a pcm_mulaw", Exact, 44100, 2},
      {"ffmpeg u8", false, "-c:a pcm_u8", Exact, 44100, 2},
      {"ffmpeg MS ADPCM", false, "-c:a adpcm_ms", Exact, 44100, 2},
      {"ffmpeg GSM", false, "-ar 8000 -ac 1 -c:a gsm_ms", Exact, 8000, 1},
      {"ffmpeg IMA ADPCM", false, "-c:a adpcm_ima_wav", Near, 44100, 2},
      {"ffmpeg MP3", false, "-c:a libmp3lame -b:a 192k", Near, 44100, 2},
      {"ffmpeg 6 channels", false, "-ac 6 -c:a pcm_s16le", Exact, 44100, 6},
      {"sox A-law", true, "-e a-law", Exact, 44100, 2},
      {"sox u-law", true, "-e u-law", Exact, 44100, 2},
      {"sox u8", true, "-b 8 -e unsigned-integer", Exact, 44100, 2},
      {"sox GSM", true, "-r 8000 -c 1 -e gsm-full-rate", Exact, 8000, 1},
      {"sox IMA ADPCM", true, "-e ima-adpcm", Near, 44100, 2},
      {"sox MS ADPCM", true, "-e ms-adpcm", Near, 44100, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.sox ? Sox("x.wav", c.options) : Ffmpeg("x.wav", c.options);
    TWAVSample s;
    ASSERT_EQ(LoadWAVFile(s, path), 0);
    EXPECT_EQ(s.SampleRate, c.rate);
    EXPECT_EQ(s.Channels, std::min(c.channels, 2));
    EXPECT_EQ(s.SampleFormat, 0);
    EXPECT_EQ(s.Length, DeclaredFrames(path));
    const std::vector<int16_t> want = Shorts(DecodeFfmpeg(path, "s16le"));
    const int64_t frames = std::min<int64_t>(s.Length, static_cast<int64_t>(want.size()) / c.channels);
    ASSERT_GT(frames, c.rate / 2);
    const auto* got = reinterpret_cast<const int16_t*>(s.Data);
    double sum = 0.0;
    int32_t worst = 0;
    for (int64_t f = 0; f < frames; ++f)
      for (int32_t ch = 0; ch < s.Channels; ++ch) {
        const int32_t d = got[f * s.Channels + ch] - want[f * c.channels + ch];
        worst = std::max(worst, std::abs(d));
        sum += double(d) * d;
      }
    const double rmsDB = 20.0 * std::log10(std::sqrt(sum / (frames * s.Channels)) / 32768.0 + 1e-30);
    if (c.check == Exact)
      EXPECT_EQ(worst, 0);
    else
      EXPECT_LT(rmsDB, -60.0) << "worst " << worst;
  }
}

TEST_F(Codecs, FloatBuffersAndSixtyFourBitFloat) {
  const std::string alaw = Ffmpeg("a.wav", "-c:a pcm_alaw");
  AllowedFormats = 2;
  TWAVSample f;
  ASSERT_EQ(LoadWAVFile(f, alaw), 0);
  ASSERT_EQ(f.SampleFormat, 1);
  const std::vector<int16_t> want = Shorts(DecodeFfmpeg(alaw, "s16le"));
  ASSERT_EQ(static_cast<size_t>(f.Length) * 2, want.size());
  for (size_t i = 0; i < want.size(); i += 97)
    ASSERT_EQ(reinterpret_cast<const float*>(f.Data)[i], want[i] / 32768.0f) << i;

  const std::string f64 = Sox("d.wav", "-b 64 -e floating-point");
  TWAVSample d;
  ASSERT_EQ(LoadWAVFile(d, f64), 0);
  const std::string sox = Decode(f64, "f32");
  ASSERT_EQ(sox.size(), static_cast<size_t>(d.DataBytes()));
  const auto* a = reinterpret_cast<const float*>(sox.data());
  const auto* b = reinterpret_cast<const float*>(d.Data);
  for (size_t i = 0; i < sox.size() / 4; ++i) ASSERT_NEAR(a[i], b[i], 1.0f / (1 << 23)) << i;
}

TEST_F(Codecs, ChannelsFollowTheLoadOptions) {
  const std::string monoIMA = Ffmpeg("m.wav", "-ac 1 -c:a adpcm_ima_wav");
  AllowedChannels = 1 << 2;
  TWAVSample twin;
  ASSERT_EQ(LoadWAVFile(twin, monoIMA), 0);
  ASSERT_EQ(twin.Channels, 2);
  for (int32_t f = 0; f < twin.Length; f += 101) ASSERT_EQ(twin.GetValue(f, 0), twin.GetValue(f, 1));

  const std::string stereoALaw = Ffmpeg("a.wav", "-c:a pcm_alaw");
  const std::vector<int16_t> pair = Shorts(DecodeFfmpeg(stereoALaw, "s16le"));
  AllowedChannels = 1 << 1;
  TWAVSample mono;
  ASSERT_EQ(LoadWAVFile(mono, stereoALaw), 0);
  ASSERT_EQ(mono.Channels, 1);
  const auto* m = reinterpret_cast<const int16_t*>(mono.Data);
  for (int32_t f = 0; f < mono.Length; f += 89)
    ASSERT_NEAR(m[f], (pair[2 * f] + pair[2 * f + 1]) / 2.0, 0.5) << f;

  TWAVSample sixteen;
  ASSERT_EQ(LoadWAVFile(sixteen, Source), 0);
  EXPECT_EQ(sixteen.Channels, 1);
  AllowedChannels = DefaultAllowedChannels;
}

// A 16-byte "fmt " of an IMA ADPCM record with the given block align and
// samples per block over Body.
std::string IMAImage(uint16_t align, uint16_t perBlock, const std::vector<uint8_t>& body, uint16_t extra = 2) {
  TChunkBuilder b;
  b.BeginWAVE().Begin("fmt ").U16(0x11).U16(1).U32(8000).U32(4000).U16(align).U16(4).U16(extra).U16(perBlock).End();
  b.Begin("data").Raw(body.data(), body.size()).End();
  return b.End().String();
}

TEST_F(Codecs, GarbledCodecFilesFailCleanly) {
  std::mt19937 random(5);
  std::vector<uint8_t> noise(4096);
  for (uint8_t& x : noise) x = static_cast<uint8_t>(random());
  const std::string goodIMA = ReadFileBytes(Ffmpeg("i.wav", "-c:a adpcm_ima_wav"));
  const std::string mp3 = ReadFileBytes(Ffmpeg("p.wav", "-c:a libmp3lame"));
  std::string randomMP3 = mp3;
  const size_t dataAt = FindChunk(ChunksOf(mp3), "data")->Offset;
  for (size_t i = dataAt; i < randomMP3.size(); ++i) randomMP3[i] = static_cast<char>(random());
  struct Case {
    const char* what;
    std::string image;
  } const cases[] = {
      {"block align 0", IMAImage(0, 505, noise)},
      {"contradicting samples per block", IMAImage(256, 9999, noise)},
      {"extra size past the chunk", IMAImage(256, 505, noise, 200)},
      {"3-byte body", IMAImage(256, 505, {1, 2, 3})},
      {"random MP3 body", randomMP3},
  };
  auto tryLoad = [&](const std::string& what, const std::string& image) {
    SCOPED_TRACE(what);
    WriteFileBytes(PathOf("bad.wav"), image);
    TWAVSample target(1, 0, 50, true);
    FillPattern(target);
    const std::string before = Snapshot(target);
    const int32_t result = LoadWAVFile(target, PathOf("bad.wav"));
    EXPECT_TRUE(result == 0 || result == 3 || result == 2) << result;
    if (result != 0) {
      EXPECT_EQ(Snapshot(target), before);
    }
  };
  for (const Case& c : cases) tryLoad(c.what, c.image);
  for (const std::string* image : {&goodIMA, &mp3})
    for (size_t cut = 16; cut < image->size(); cut += cut < 8192 ? 16 : 512) tryLoad("cut at " + std::to_string(cut), image->substr(0, cut));
}

}  // namespace
