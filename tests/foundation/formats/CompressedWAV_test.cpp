// Compressed WAV: the chooser's entries, the editor's save path through the
// scripted chooser, and what sox, ffmpeg, libsndfile and our reader make of
// the files.
#include "formats/CompressedWAV.h"

#include <cmath>

#include "SignalMeasureHelpers.h"
#include "ToolTests.h"
#include "formats/AudioCodecs.h"
#include "headless/ScriptedFormatChooser.h"

namespace {

class CompressedWAV : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    previous_ = SetFormatChooser(&chooser_);
    InitCompressedWAV();
  }
  void TearDown() override {
    SetFormatChooser(previous_);
    ToolTest::TearDown();
  }
  // Picks the entry with this name and attributes' start.
  void WillChoose(const std::string& name, const std::string& attributes) {
    chooser_.Answers.push_back([name, attributes](const TScriptedFormatChooser::TCall& call) {
      for (size_t i = 0; i < call.Entries.size(); ++i)
        if (call.Entries[i].Name == name && call.Entries[i].Attributes.rfind(attributes, 0) == 0)
          return static_cast<int32_t>(i);
      return FormatChoiceCancelled;
    });
  }
  TScriptedFormatChooser chooser_;
  IFormatChooser* previous_ = nullptr;
};

// 2 s of 1 kHz at -6 dBFS, stereo 44100 Hz, a loop and two regions.
std::unique_ptr<TWAVSample> Sine() {
  auto s = std::make_unique<TWAVSample>(2, 0, 88200, true);
  for (int32_t f = 0; f < s->Length; ++f)
    for (int32_t c = 0; c < 2; ++c) s->SetValue(f, c, static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * f / 44100.0)));
  s->SetLoop(22050, 66149);
  s->AddRegion("first", 4410, 8819);
  s->AddRegion("second", 44100, 52919);
  return s;
}

// The resampler of the whole-sample operations is in the tree.
bool CanResample() {
  TWAVSample probe(1, 0, 100, true);
  probe.SetSampleRate(6, 22050);
  return probe.Length == 50;
}

double RMS(TWAVSample& s) {
  double sum = 0;
  for (int32_t f = 0; f < s.Length; ++f)
    for (int32_t c = 0; c < s.Channels; ++c) sum += double(s.GetValue(f, c)) * s.GetValue(f, c);
  return std::sqrt(sum / (double(s.Length) * s.Channels));
}

TEST_F(CompressedWAV, ChooserEntries) {
  TWaveFormat suggest;
  suggest.wFormatTag = 1;
  suggest.nChannels = 2;
  suggest.nSamplesPerSec = 44100;
  const auto entries = CompressedFormatEntries(&suggest);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].Name, "IMA ADPCM");
  EXPECT_EQ(entries[0].Format.wFormatTag, 0x11);
  EXPECT_EQ(entries[0].Format.nSamplesPerSec, 44100u);
  EXPECT_EQ(entries[0].Format.nChannels, 2);
  for (const auto& e : entries) {
    EXPECT_LE(e.Format.nSamplesPerSec, 44100u) << e.Name;
    if (e.Format.wFormatTag == 0x31) {
      EXPECT_EQ(e.Format.nChannels, 1);
    }
  }
  const char* order[] = {"IMA ADPCM", "Microsoft ADPCM", "GSM 6.10", "CCITT A-Law", "CCITT u-Law", "PCM"};
  size_t k = 0;
  for (const auto& e : entries) {
    while (k < 6 && e.Name != order[k]) ++k;
    ASSERT_LT(k, 6u) << e.Name << " out of order";
  }
  // Without a suggestion 48000 Hz joins: six kinds in stereo and mono, GSM in mono.
  EXPECT_EQ(CompressedFormatEntries(nullptr).size(), entries.size() + 13);

  // The start-up default is the Vorbis record in a zeroed block.
  EXPECT_EQ(LastACMFormat.wFormatTag, 0x674F);
  EXPECT_EQ(LastACMFormat.cbSize, 8);
  uint32_t extra[2];
  std::memcpy(extra, LastACMFormat.Extra, 8);
  EXPECT_EQ(extra[0], 0x20090708u);
  EXPECT_EQ(extra[1], 0x20011231u);
  for (size_t i = 8; i < sizeof LastACMFormat.Extra; ++i) EXPECT_EQ(LastACMFormat.Extra[i], 0);

  TWaveFormat chosen;
  WillChoose("Microsoft ADPCM", "44100 Hz, 4 bit, stereo");
  ASSERT_EQ(ChooseACMFormat("t", chosen, &suggest), 0);
  EXPECT_EQ(chooser_.Calls.back().Start, 0);
  EXPECT_EQ(chosen.wFormatTag, 2);
  suggest.nChannels = 1;
  suggest.nSamplesPerSec = 22050;
  EXPECT_EQ(ChooseACMFormat("t", chosen, &suggest), 1);  // cancelled
  const auto& shown = chooser_.Calls.back();
  EXPECT_EQ(shown.Entries[shown.Start].Name, "Microsoft ADPCM");
  EXPECT_EQ(shown.Entries[shown.Start].Attributes.substr(0, 19), "22050 Hz, 4 bit, mo");
  EXPECT_EQ(chosen.wFormatTag, 0);
}

TEST_F(CompressedWAV, SavesReadInEveryTool) {
  struct Case {
    const char* name;
    const char* attributes;
    uint16_t tag;
    uint32_t rate;
    uint16_t channels;
    double rmsDB;
  } const cases[] = {
      {"IMA ADPCM", "44100 Hz, 4 bit, stereo", 0x11, 44100, 2, 1},
      {"Microsoft ADPCM", "44100 Hz, 4 bit, stereo", 0x02, 44100, 2, 1},
      {"GSM 6.10", "8000 Hz", 0x31, 8000, 1, 2},
      {"CCITT A-Law", "22050 Hz, 8 bit, stereo", 0x06, 22050, 2, 1},
      {"CCITT u-Law", "44100 Hz, 8 bit, mono", 0x07, 44100, 1, 1},
      {"PCM", "11025 Hz, 8 bit, mono", 0x01, 11025, 1, 1},
  };
  auto edited = Sine();
  const double sourceRMS = RMS(*edited);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rate != 44100 && !CanResample()) continue;  // needs the resampler
    TCompressedWAVSample save;
    save.AssignFrom(*edited, 0x03FF);
    WillChoose(c.name, c.attributes);
    ASSERT_TRUE(save.ChooseFormat(true));
    ASSERT_TRUE(save.Compress());
    const std::string path = PathOf("c.wav");
    SaveWAVFile(save, path);

    const auto chunks = ChunksOf(ReadFileBytes(path));
    const TFoundChunk* fmt = FindChunk(chunks, "fmt ");
    ASSERT_NE(fmt, nullptr);
    EXPECT_EQ(Field<uint16_t>(fmt->Body, 0), c.tag);
    EXPECT_EQ(Field<uint16_t>(fmt->Body, 2), c.channels);
    EXPECT_EQ(Field<uint32_t>(fmt->Body, 4), c.rate);
    const int64_t frames = int64_t{88200} * c.rate / 44100;
    if (c.tag != 1) {
      ASSERT_NE(FindChunk(chunks, "fact"), nullptr);
      EXPECT_EQ(Field<uint32_t>(FindChunk(chunks, "fact")->Body, 0), frames);
    }
    int status = 0;
    const std::string info = RunCommand("sndfile-info '" + path + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(info.find("Sample Rate : " + std::to_string(c.rate)), std::string::npos) << info;
    EXPECT_NE(info.find("Channels    : " + std::to_string(c.channels)), std::string::npos) << info;
    RunCommand("sox '" + path + "' -t s16 /dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << "sox";
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f s16le - 2>&1 >/dev/null"), "");

    TWAVSample back;
    ASSERT_EQ(LoadWAVFile(back, path), 0);
    EXPECT_EQ(back.Length, frames);
    std::vector<double> left;
    for (int32_t f = 0; f < std::min<int32_t>(back.Length, static_cast<int32_t>(c.rate)); ++f) left.push_back(back.GetValue(f, 0));
    EXPECT_NEAR(PeakBetween(left, c.rate, 980, 1020), 1000.0, 5.0);
    EXPECT_NEAR(20 * std::log10(RMS(back) / sourceRMS), 0.0, c.rmsDB);
  }
}

TEST_F(CompressedWAV, SaveOrdersAndFailures) {
  auto edited = Sine();
  // Without an explicit Compress the save writes the same bytes.
  TCompressedWAVSample a, b;
  a.AssignFrom(*edited, 0x03FF);
  b.AssignFrom(*edited, 0x03FF);
  WillChoose("IMA ADPCM", "44100 Hz, 4 bit, stereo");
  WillChoose("IMA ADPCM", "44100 Hz, 4 bit, stereo");
  ASSERT_TRUE(a.ChooseFormat(true));
  ASSERT_TRUE(b.ChooseFormat(true));
  ASSERT_TRUE(a.Compress());
  SaveWAVFile(a, PathOf("a.wav"));
  SaveWAVFile(b, PathOf("b.wav"));
  EXPECT_EQ(ReadFileBytes(PathOf("a.wav")), ReadFileBytes(PathOf("b.wav")));

  // The reader cuts the decoded blocks to "fact": the loop still ends on the last frame.
  TWAVSample back;
  ASSERT_EQ(LoadWAVFile(back, PathOf("a.wav")), 0);
  EXPECT_EQ(back.Length, 88200);
  EXPECT_EQ(back.Loop.Start, 22050);
  EXPECT_EQ(back.Loop.End, 66149);

  // A cancelled choice: the save raises and the old file stays.
  TCompressedWAVSample cancelled;
  cancelled.AssignFrom(*edited, 0x03FF);
  EXPECT_FALSE(cancelled.ChooseFormat(true));
  const std::string before = ReadFileBytes(PathOf("a.wav"));
  EXPECT_THROW(SaveWAVFile(cancelled, PathOf("a.wav")), EStreamError);
  EXPECT_EQ(ReadFileBytes(PathOf("a.wav")), before);
}

TEST_F(CompressedWAV, HalfRatePositions) {
  if (!CanResample()) GTEST_SKIP() << "needs the resampler of the whole-sample operations";
  auto edited = Sine();
  TCompressedWAVSample save;
  save.AssignFrom(*edited, 0x03FF);
  WillChoose("CCITT A-Law", "22050 Hz, 8 bit, stereo");
  ASSERT_TRUE(save.ChooseFormat(true));
  SaveWAVFile(save, PathOf("h.wav"));
  const auto chunks = ChunksOf(ReadFileBytes(PathOf("h.wav")));
  EXPECT_EQ(Field<uint32_t>(FindChunk(chunks, "fact")->Body, 0), 44100u);
  EXPECT_EQ(Field<uint32_t>(FindChunk(chunks, "smpl")->Body, 8), 45351u);
  TWAVSample back;
  ASSERT_EQ(LoadWAVFile(back, PathOf("h.wav")), 0);
  EXPECT_EQ(back.Loop.Start, 11025);
  EXPECT_EQ(back.Loop.End, 33074);
  ASSERT_EQ(back.Regions.size(), 2u);
  EXPECT_EQ(back.Regions[0].Start, 2205);
  EXPECT_EQ(back.Regions[1].Start, 22050);
}

// The WAV fuzzer's codec seeds: short saves of our own and one MP3 inside WAV.
TEST_F(CompressedWAV, WriteFuzzSeeds) {
  const char* folder = std::getenv("TAVMIR_WRITE_WAV_SEEDS");
  if (!folder) GTEST_SKIP() << "set TAVMIR_WRITE_WAV_SEEDS to the corpus folder to write it";
  TWAVSample source(1, 0, 800, true);
  for (int32_t f = 0; f < source.Length; ++f) source.SetValue(f, 0, static_cast<float>(0.5 * std::sin(f * 0.3)));
  source.SetSampleRate(0, 8000);
  const std::pair<const char*, const char*> kinds[] = {
      {"IMA ADPCM", "ima.wav"}, {"Microsoft ADPCM", "msadpcm.wav"}, {"GSM 6.10", "gsm.wav"},
      {"CCITT A-Law", "alaw.wav"}, {"CCITT u-Law", "ulaw.wav"}, {"PCM", "u8.wav"}};
  for (const auto& [name, file] : kinds) {
    TCompressedWAVSample save;
    save.AssignFrom(source, 0x03FF);
    WillChoose(name, "8000 Hz");
    ASSERT_TRUE(save.ChooseFormat(true)) << name;
    SaveWAVFile(save, (std::filesystem::path(folder) / file).string());
  }
  Make("mp3.wav", "ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.1 -ar 8000 -c:a libmp3lame -b:a 16k OUT");
  std::filesystem::copy_file(PathOf("mp3.wav"), std::filesystem::path(folder) / "mp3.wav",
                             std::filesystem::copy_options::overwrite_existing);
}

// A codec for a Vorbis tag that records the protected spans it is told.
std::vector<std::vector<TProtectedSpan>> toldSpans;
int32_t blocksBeforeSpans = 0;
int32_t RecordingEncode(const TCodecFrames& in, const TWaveFormat&, void*, std::vector<uint8_t>& out) {
  if (toldSpans.empty()) ++blocksBeforeSpans;
  out.assign(static_cast<size_t>(in.Frames()), 1);
  return 0;
}
void RecordSpans(const std::vector<TProtectedSpan>& spans) { toldSpans.push_back(spans); }

TEST_F(CompressedWAV, ProtectedSpans) {
  TWAVSample s(1, 0, 88200, true);
  s.SetLoop(10000, 30000);
  auto spans = ProtectedSpans(s, 44100);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ((std::vector<int32_t>{spans[0].First, spans[0].Count, spans[0].LeadIn, spans[0].LeadOut}),
            (std::vector<int32_t>{9338, 3529, 662, 662}));
  EXPECT_EQ((std::vector<int32_t>{spans[1].First, spans[1].Count, spans[1].LeadIn, spans[1].LeadOut}),
            (std::vector<int32_t>{27133, 3529, 662, 662}));
  EXPECT_EQ(spans[0].RecordSize, 24);

  TWAVSample m(1, 0, 88200, true);
  m.AddRegion("a", 5000, MaxInt);
  m.AddRegion("b", 5100, MaxInt);
  spans = ProtectedSpans(m, 44100);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].Count, 540);

  TWAVSample edges(1, 0, 1000, true);
  edges.AddRegion("start", 0, MaxInt);
  edges.AddRegion("end", 999, MaxInt);
  spans = ProtectedSpans(edges, 44100);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].First, 0);
  EXPECT_EQ(spans[0].LeadIn, 0);
  EXPECT_EQ(spans[1].First + spans[1].Count - 1, 999);
  EXPECT_EQ(spans[1].LeadOut, 0);

  TCodecEntry vorbis;
  vorbis.Tag = 0x674F;
  vorbis.Encode = RecordingEncode;
  vorbis.Spans = RecordSpans;
  RegisterCodec(vorbis);
  TWaveFormat dst = LastACMFormat;  // the Vorbis default, 44100 stereo
  TWAVSample st(2, 0, 88200, true);
  st.SetLoop(10000, 30000);
  uint8_t* out = nullptr;
  int64_t bytes = 0;
  EXPECT_EQ(ConvertAudio(st.Data, out, st.DataBytes(), &st, dst, st.GetWaveFormat(), bytes), 0);
  FreeFrames(out);
  RemoveCodec(0x674F);
  ASSERT_EQ(toldSpans.size(), 1u);
  EXPECT_EQ(toldSpans[0].size(), 2u);
  EXPECT_EQ(blocksBeforeSpans, 0);
}

}  // namespace
