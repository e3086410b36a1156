#include "sample/WAVClipboard.h"

#include <sys/stat.h>
#include <unistd.h>

#include "../SampleTests.h"
#include "core/WinTools.h"
#include "headless/HeadlessClipboard.h"

namespace {

class AudioClipboard : public SampleTest {
 protected:
  void SetUp() override {
    SampleTest::SetUp();
    previous_ = SetClipboard(&clip_);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime) savedRuntime_ = runtime;
    hadRuntime_ = runtime != nullptr;
    setenv("XDG_RUNTIME_DIR", (Folder / "run").c_str(), 1);
    mkdir((Folder / "run").c_str(), 0700);
  }
  void TearDown() override {
    SetClipboard(previous_);
    if (hadRuntime_)
      setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    SampleTest::TearDown();
  }
  std::string Private() const { return (Folder / "run" / "Tavmir").string(); }
  std::vector<uint8_t> RecordFor(const std::string& path, size_t size = AudioClipboardRecordSize) {
    std::vector<uint8_t> r(size, 0);
    std::memcpy(r.data() + 4, path.data(), std::min(path.size(), size - 4));
    return r;
  }
  std::string RecordPath() {
    std::vector<uint8_t> r;
    if (!clip_.Get(AudioClipboardFormat, r)) return {};
    return reinterpret_cast<const char*>(r.data() + 4);
  }

  // 16-bit stereo with a loop, two regions, a marker, a tempo and a title.
  static std::unique_ptr<TWAVSample> Source() {
    auto s = std::make_unique<TWAVSample>(2, 0, 8000, true);
    FillPattern(*s);
    s->SetLoop(1500, 3999);
    s->AddRegion("one", 1200, 1800);
    s->AddRegion("two", 2500, 4500);
    s->AddRegion("mark", 3000, MaxInt);
    s->Tempo = 128;
    s->Title = "Clip";
    return s;
  }
  static void ExpectPastedRange(TWAVSample& got, TWAVSample& source) {
    ASSERT_EQ(got.Length, 4000);
    EXPECT_EQ(got.Channels, 2);
    EXPECT_EQ(std::memcmp(got.Data, source.FramePtr(1000), 4000 * 4), 0);
    EXPECT_EQ(got.Loop.Start, 500);
    EXPECT_EQ(got.Loop.End, 2999);
    ASSERT_EQ(got.Regions.size(), 3u);
    EXPECT_EQ(got.Regions[0].Start, 200);
    EXPECT_EQ(got.Regions[0].End, 800);
    EXPECT_EQ(got.Regions[1].Start, 1500);
    EXPECT_EQ(got.Regions[2].Start, 2000);
    EXPECT_EQ(got.Regions[2].End, MaxInt);
    EXPECT_EQ(got.Tempo, 128);
    EXPECT_EQ(got.Title, "Clip");
  }

  THeadlessClipboard clip_;
  IClipboard* previous_ = nullptr;
  std::string savedRuntime_;
  bool hadRuntime_ = false;
};

TEST_F(AudioClipboard, CopyAndPasteTheImage) {
  auto s = Source();
  EXPECT_FALSE(ClipboardHasAudio());
  ASSERT_TRUE(s->CopyToClipboard(1000, 4999));
  EXPECT_TRUE(clip_.Has(CF_WAVE));
  EXPECT_TRUE(ClipboardHasAudio());
  TWAVSample got;
  ASSERT_EQ(got.PasteFromClipboard(), 0);
  ExpectPastedRange(got, *s);
}

TEST_F(AudioClipboard, LargeCopyGoesThroughAPrivateFile) {
  auto s = Source();
  clip_.SetSizeLimit(AudioClipboardRecordSize);
  ASSERT_TRUE(s->CopyToClipboard(1000, 4999));
  EXPECT_FALSE(clip_.Has(CF_WAVE));
  const std::string path = RecordPath();
  ASSERT_EQ(path.substr(0, Private().size() + 17), Private() + "/Audio clipboard-");
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat(Private().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  TWAVSample got;
  ASSERT_EQ(got.PasteFromClipboard(), 0);
  ExpectPastedRange(got, *s);

  // A second copy gets a new name and removes this process's first file.
  ASSERT_TRUE(s->CopyToClipboard(1000, 4999));
  EXPECT_NE(RecordPath(), path);
  EXPECT_NE(access(path.c_str(), F_OK), 0);

  // Both formats: the record wins.
  const std::string image = ImageOf(*s, 0, 99);
  clip_.SetFormat(CF_WAVE, {image.begin(), image.end()});
  TWAVSample both;
  ASSERT_EQ(both.PasteFromClipboard(), 0);
  EXPECT_EQ(both.Length, 4000);
}

TEST_F(AudioClipboard, PrivateFolderFallsBackAndRefusesStrangers) {
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(GetPrivateTempFolder(), GetTempFolder() + "tavmir-" + std::to_string(getuid()) + "/");

  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(GetPrivateTempFolder().substr(0, GetTempFolder().size()), GetTempFolder());

  auto s = Source();
  clip_.SetSizeLimit(AudioClipboardRecordSize);
  setenv("XDG_RUNTIME_DIR", (Folder / "run").c_str(), 1);
  ASSERT_EQ(symlink(Folder.c_str(), Private().c_str()), 0);  // a planted link
  EXPECT_EQ(GetPrivateTempFolder(), "");
  EXPECT_FALSE(s->CopyToClipboard(0, 99));
  unlink(Private().c_str());
  ASSERT_EQ(mkdir(Private().c_str(), 0755), 0);
  chmod(Private().c_str(), 0755);
  EXPECT_FALSE(s->CopyToClipboard(0, 99));
  EXPECT_EQ(clip_.FormatCount(), 0);
}

TEST_F(AudioClipboard, RecordsOutsideThePrivateFileAnswerOne) {
  auto s = Source();
  ASSERT_FALSE(GetPrivateTempFolder().empty());
  const std::string inside = Private() + "/inside.wav";
  SaveWAVFile(*s, inside);
  const std::string fifo = Private() + "/fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = Private() + "/link.wav";
  ASSERT_EQ(symlink(inside.c_str(), link.c_str()), 0);
  const std::string outside = PathOf("outside.wav");
  SaveWAVFile(*s, outside);
  mkdir((Private() + "/sub").c_str(), 0700);

  struct Case {
    const char* what;
    std::vector<uint8_t> record;
  } const cases[] = {
      {"passwd", RecordFor("/etc/passwd")},
      {"fifo", RecordFor(fifo)},
      {"link", RecordFor(link)},
      {"dotdot", RecordFor(Private() + "/../../outside.wav")},
      {"outside", RecordFor(outside)},
      {"folder", RecordFor(Private() + "/sub")},
      {"short record", RecordFor(inside, 200)},
      {"no zero", std::vector<uint8_t>(AudioClipboardRecordSize, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clip_.RemoveAll();
    clip_.SetFormat(AudioClipboardFormat, c.record);
    TWAVSample target(1, 0, 10, true);
    const std::string before = Snapshot(target);
    EXPECT_EQ(PasteWAVFromClipboard(target), 1);
    EXPECT_EQ(Snapshot(target), before);
  }
  // The check lets the file in the folder through.
  clip_.SetFormat(AudioClipboardFormat, RecordFor(inside));
  TWAVSample got;
  EXPECT_EQ(PasteWAVFromClipboard(got), 0);
  EXPECT_EQ(got.Length, s->Length);
}

TEST_F(AudioClipboard, GarbledOrMissingImage) {
  TWAVSample target(1, 0, 10, true);
  const std::string before = Snapshot(target);
  EXPECT_EQ(PasteWAVFromClipboard(target), WAVNoClipboardData);
  clip_.SetFormat(CF_WAVE, {'R', 'I', 'F', 'X', 1, 2, 3});
  EXPECT_EQ(PasteWAVFromClipboard(target), WAVNotWave);
  EXPECT_EQ(Snapshot(target), before);
}

TEST_F(AudioClipboard, HasAudioByFormat) {
  struct Case {
    TClipboardFormat format;
    bool has;
  } const cases[] = {{0, false}, {CF_WAVE, true}, {AudioClipboardFormat, true}, {CF_TEXT, false}};
  for (const Case& c : cases) {
    clip_.RemoveAll();
    if (c.format) clip_.SetFormat(c.format, {1, 2, 3});
    EXPECT_EQ(ClipboardHasAudio(), c.has) << c.format;
  }
}

TEST_F(AudioClipboard, CutKeepsTheFramesWhenTheCopyFails) {
  auto s = Source();
  clip_.SetRefuse(true);
  ASSERT_EQ(symlink(Folder.c_str(), Private().c_str()), 0);  // no private folder either
  const std::string before = Snapshot(*s);
  s->DeleteRange(1000, 4999, true);
  EXPECT_EQ(Snapshot(*s), before);
  clip_.SetRefuse(false);
  s->DeleteRange(1000, 4999, true);
  EXPECT_EQ(s->Length, 4000);
  EXPECT_TRUE(clip_.Has(CF_WAVE));
}

}  // namespace
