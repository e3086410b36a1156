#include "core/WinTools.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "headless/RecordingMessageSink.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder for one test, removed with everything in it afterwards.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = fs::temp_directory_path().string() + "/tavmir_wintools_XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& text = "") {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets or clears an environment variable for the life of the scope.
class TEnvScope {
 public:
  TEnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~TEnvScope() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Whether Text has the form of Pattern, where H stands for an upper-case
// hex digit, D for a decimal digit, V for one of 8, 9, A, B.
bool Matches(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    switch (pattern[i]) {
      case 'H': if (!digit && !(c >= 'A' && c <= 'F')) return false; break;
      case 'D': if (!digit) return false; break;
      case 'V': if (c != '8' && c != '9' && c != 'A' && c != 'B') return false; break;
      default: if (c != pattern[i]) return false;
    }
  }
  return true;
}

}  // namespace

// ---- Files

TEST(WinTools, SmallFileNameRoutines) {
  EXPECT_FALSE(IsSubDirName("."));
  EXPECT_FALSE(IsSubDirName(".."));
  EXPECT_TRUE(IsSubDirName("..."));
  EXPECT_TRUE(IsSubDirName(".hidden"));

  for (auto [in, out] : {std::pair{"", ""}, {"a", "a/"}, {"a/", "a/"}, {"/", "/"}}) {
    std::string path = in;
    AddTrailingBackslash(path);
    EXPECT_EQ(path, out) << in;
  }

  TTempFolder tmp;
  EXPECT_TRUE(ForceFolder(tmp / "x/y/z"));
  EXPECT_TRUE(fs::is_directory(tmp / "x/y/z"));
  EXPECT_TRUE(ForceFolder(tmp / "x/y"));  // already there
  WriteFile(tmp / "file");
  EXPECT_FALSE(ForceFolder(tmp / "file"));
  EXPECT_FALSE(ForceFolder(tmp / "file/sub"));
  EXPECT_FALSE(ForceFolder(""));
}

TEST(WinTools, TempFolderAndTempFiles) {
  TTempFolder tmp;
  {
    TEnvScope env("TMPDIR", tmp.Path().c_str());
    EXPECT_EQ(GetTempFolder(), tmp.Path() + "/");
    const std::string a = CreateTempFile("tavmir-");
    const std::string b = CreateTempFile("tavmir-");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(tmp.Path() + "/tavmir-", 0), 0u) << a;
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(CreateTempFile("sub/name"), "");
  }
  {
    TEnvScope env("TMPDIR", (tmp / "missing").c_str());
    EXPECT_EQ(GetTempFolder(), "/tmp/");
  }
  {
    TEnvScope env("TMPDIR", nullptr);
    EXPECT_EQ(GetTempFolder(), "/tmp/");
  }
}

TEST(WinTools, GUIDStringsAreRandomVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) {
    const std::string guid = CreateGUIDString();
    ASSERT_TRUE(Matches(guid, "{HHHHHHHH-HHHH-4HHH-VHHH-HHHHHHHHHHHH}")) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 10000u);
}

TEST(WinTools, MakeUniqueFileName) {
  TTempFolder tmp;
  ASSERT_TRUE(ForceFolder(tmp / "dotted.d"));
  struct Case {
    std::vector<std::string> existing;
    std::string name, expected;
  };
  const Case cases[] = {
      {{}, "free.wav", "free.wav"},
      {{"a.wav"}, "a.wav", "a_2.wav"},
      {{"a.wav", "a_2.wav", "a_3.wav"}, "a.wav", "a_4.wav"},
      {{"b_7.wav"}, "b_7.wav", "b_8.wav"},
      {{"b_7.wav", "b_8.wav"}, "b_7.wav", "b_9.wav"},
      {{"c_.wav"}, "c_.wav", "c_1.wav"},
      {{"take3.wav"}, "take3.wav", "take3_2.wav"},
      {{"d_007.wav"}, "d_007.wav", "d_8.wav"},
      // A suffix too large for 32 bits is part of the name.
      {{"e_99999999999.wav"}, "e_99999999999.wav", "e_99999999999_2.wav"},
      // The largest 32-bit suffix still counts on, past 32 bits.
      {{"f_2147483647.wav"}, "f_2147483647.wav", "f_2147483648.wav"},
      {{"noext"}, "noext", "noext_2"},
      {{"dotted.d/g"}, "dotted.d/g", "dotted.d/g_2"},  // the folder's dot is no extension
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.existing) WriteFile(tmp / name);
    EXPECT_EQ(MakeUniqueFileName(tmp / c.name), tmp / c.expected) << c.name;
  }
  // A folder of that name is taken too.
  ASSERT_TRUE(ForceFolder(tmp / "h.wav"));
  EXPECT_EQ(MakeUniqueFileName(tmp / "h.wav"), tmp / "h_2.wav");
}

namespace {

// root/
//   .hidden.wav  Alpha.WAV  beta.wav  gamma.txt  link.wav -> beta.wav  noext
//   .hiddendir/e.wav
//   Sub/c.Wav  Sub/Deep/d.wav  Sub/back -> ..  (a loop back to root)
class FindFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {".hidden.wav", "Alpha.WAV", "beta.wav", "gamma.txt", "noext",
                             ".hiddendir/e.wav", "Sub/c.Wav", "Sub/Deep/d.wav"}) {
      ASSERT_TRUE(ForceFolder(fs::path(tmp / name).parent_path().string()));
      WriteFile(tmp / name);
    }
    fs::create_symlink("beta.wav", tmp / "link.wav");
    fs::create_directory_symlink("..", tmp / "Sub/back");
  }
  std::vector<std::string> Find(const std::vector<std::string>& exts, uint8_t options,
                                bool expected = true) {
    std::vector<std::string> list;
    EXPECT_EQ(FindFiles(tmp.Path(), exts, list, options), expected);
    return list;
  }
  using List = std::vector<std::string>;
  TTempFolder tmp;
};

}  // namespace

TEST_F(FindFilesTest, FullPathsInNameOrderIgnoringCase) {
  EXPECT_EQ(Find({".WAV"}, 0), (List{tmp / "Alpha.WAV", tmp / "beta.wav", tmp / "link.wav"}));
  EXPECT_EQ(Find({".TXT", ".WAV"}, 0),
            (List{tmp / "Alpha.WAV", tmp / "beta.wav", tmp / "gamma.txt", tmp / "link.wav"}));
  // Extensions in the list are upper case; a lower-case one matches nothing.
  EXPECT_EQ(Find({".wav"}, 0, false), List{});
  // A Dir that already ends in '/' gets no second one.
  std::vector<std::string> list;
  EXPECT_TRUE(FindFiles(tmp.Path() + "/", {".TXT"}, list, 0));
  EXPECT_EQ(list, List{tmp / "gamma.txt"});
}

TEST_F(FindFilesTest, RecursionHiddenRelativeAndExtensionlessNames) {
  EXPECT_EQ(Find({".WAV"}, ffRelativeNames | ffRecurse),
            (List{"Alpha.WAV", "beta.wav", "link.wav", "Sub/c.Wav", "Sub/Deep/d.wav"}));
  EXPECT_EQ(Find({".WAV"}, ffRelativeNames | ffRecurse | ffHidden),
            (List{".hidden.wav", ".hiddendir/e.wav", "Alpha.WAV", "beta.wav", "link.wav",
                  "Sub/c.Wav", "Sub/Deep/d.wav"}));
  EXPECT_EQ(Find({}, ffRelativeNames | ffNoExtension),
            (List{"Alpha", "beta", "gamma", "link", "noext"}));
  EXPECT_EQ(Find({".WAV"}, ffNoExtension | ffRecurse).back(), tmp / "Sub/Deep/d");
}

TEST_F(FindFilesTest, TestOnlyAddsNothing) {
  std::vector<std::string> list{"kept"};
  EXPECT_TRUE(FindFiles(tmp.Path(), {".WAV"}, list, ffTestOnly | ffRecurse));
  EXPECT_EQ(list, List{"kept"});
  EXPECT_TRUE(FindFiles(tmp.Path(), {".TXT"}, list, ffTestOnly));
  EXPECT_FALSE(FindFiles(tmp.Path(), {".BMP"}, list, ffTestOnly | ffRecurse | ffHidden));
  EXPECT_EQ(list, List{"kept"});
}

TEST_F(FindFilesTest, EmptyOrMissingFolderAnswersFalse) {
  std::vector<std::string> list;
  EXPECT_FALSE(FindFiles("", {}, list, ffRecurse));
  EXPECT_FALSE(FindFiles(tmp / "missing", {}, list, ffRecurse));
  EXPECT_FALSE(FindFiles(tmp / "beta.wav", {}, list, 0));  // a file, not a folder
  EXPECT_TRUE(list.empty());
}

TEST(WinTools, DeleteToRecycleBin) {
  TTempFolder tmp;
  TEnvScope env("XDG_DATA_HOME", (tmp / "data").c_str());
  const std::string trash = tmp / "data/Trash";
  const std::string name = "my take%1.wav";
  WriteFile(tmp / name, "first");
  DeleteToRecycleBin(tmp / name);
  EXPECT_FALSE(fs::exists(tmp / name));
  EXPECT_EQ(ReadFile(trash + "/files/" + name), "first");
  const std::string info = ReadFile(trash + "/info/" + name + ".trashinfo");
  const std::string path = "Path=" + tmp.Path() + "/my%20take%251.wav";
  const std::string head = "[Trash Info]\n" + path + "\nDeletionDate=";
  ASSERT_EQ(info.substr(0, head.size()), head) << info;
  EXPECT_TRUE(Matches(info.substr(head.size()), "DDDD-DD-DDTDD:DD:DD\n")) << info;
  EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);

  // The same name again gets a name of its own in the trash.
  WriteFile(tmp / name, "second");
  DeleteToRecycleBin(tmp / name);
  EXPECT_EQ(ReadFile(trash + "/files/my take%1_2.wav"), "second");
  EXPECT_TRUE(fs::exists(trash + "/info/my take%1_2.wav.trashinfo"));

  // A missing file changes nothing; one that cannot be moved (the trash into
  // itself) stays and leaves no info file behind.
  DeleteToRecycleBin(tmp / "missing.wav");
  DeleteToRecycleBin(trash);
  EXPECT_TRUE(fs::is_directory(trash + "/files"));
  EXPECT_EQ(std::distance(fs::directory_iterator(trash + "/info"), fs::directory_iterator()), 2);

  // Without a usable trash folder the file stays where it is.
  WriteFile(tmp / "blocker");
  TEnvScope blocked("XDG_DATA_HOME", (tmp / "blocker").c_str());
  WriteFile(tmp / "stays.wav", "x");
  DeleteToRecycleBin(tmp / "stays.wav");
  EXPECT_EQ(ReadFile(tmp / "stays.wav"), "x");
}

// ---- Texts and messages

TEST(WinTools, UncapitalizeFirst) {
  for (auto [in, out] : {std::pair{"Loop", "loop"}, {"MIDI", "MIDI"}, {"X", "X"}, {"", ""},
                         {"A1", "a1"}, {"already", "already"}, {"\xC3\x9C" "ber", "\xC3\x9C" "ber"}})
    EXPECT_EQ(UncapitalizeFirst(in), out) << in;
}

TEST(WinTools, MessageBoxesSplitCaptionAndText) {
  TRecordingMessageSink sink;
  TMessageSinkScope scope(&sink);
  sink.Answers = {MsgAnswerRetry};
  EXPECT_EQ(ShowMessageBox("A|B|C", MsgIconError | MsgButtonsRetryCancel), MsgAnswerRetry);
  ShowMessageBox("No bar here", 0);
  ShowMessageBox("|only text", 0);
  ShowDebugMessage("x = 3");
  ASSERT_EQ(sink.Calls.size(), 4u);
  EXPECT_EQ(sink.Calls[0].Caption, "A");
  EXPECT_EQ(sink.Calls[0].Text, "B|C");
  EXPECT_EQ(sink.Calls[0].Flags, MsgIconError | MsgButtonsRetryCancel);
  EXPECT_EQ(sink.Calls[1].Caption, "No bar here");
  EXPECT_EQ(sink.Calls[1].Text, "No bar here");
  EXPECT_EQ(sink.Calls[2].Caption, "");
  EXPECT_EQ(sink.Calls[2].Text, "only text");
  EXPECT_EQ(sink.Calls[3].Caption, "Debug");
  EXPECT_EQ(sink.Calls[3].Text, "x = 3");
  EXPECT_EQ(sink.Calls[3].Flags, MsgIconInformation);
}

// ---- Drag threshold

TEST(WinTools, DragThresholdExceeded) {
  struct Case {
    int32_t originX, originY, x, y, threshold;
    bool exceeded;
  };
  const Case cases[] = {
      {100, 100, 108, 100, -1, false},  // -1 is 8 pixels
      {100, 100, 109, 100, -1, true},
      {100, 100, 100, 92, -1, false},
      {100, 100, 100, 91, -1, true},
      {100, 100, 100, 100, 0, false},
      {100, 100, 99, 100, 0, true},
      {100, 100, 120, 80, 20, false},
      {100, 100, 121, 100, 20, true},
      {100, 100, 104, 96, -2, false},  // other negatives: 4 pixels
      {100, 100, 105, 100, -7, true},
      {INT32_MAX, 0, -5, 0, 8, true},  // the popup menus' origin: any point counts
      {INT32_MAX, 0, INT32_MIN, 0, INT32_MAX, true},
      {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 0, false},
  };
  for (const Case& c : cases) {
    SetDragOrigin(c.originX, c.originY);
    EXPECT_EQ(DragOrigin.X, c.originX);
    EXPECT_EQ(DragThresholdExceeded(c.x, c.y, c.threshold), c.exceeded)
        << c.originX << "," << c.originY << " -> " << c.x << "," << c.y << " threshold "
        << c.threshold;
  }
}

// ---- TIStreamToStream

namespace {

// A host stream kept in memory whose answers the test can spoil.
class TFakeStream final : public IStream {
 public:
  enum class TMode { Normal, SilentCount, Fail, OverCount };
  TMode Mode = TMode::Normal;
  uint32_t RefCount = 1;
  std::vector<uint8_t> Data;
  uint64_t Pos = 0;
  int64_t LastMove = 0;
  uint32_t LastOrigin = 0;

  uint32_t AddRef() override { return ++RefCount; }
  uint32_t Release() override { return --RefCount; }  // owned by the test

  int32_t Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (Mode == TMode::Fail) {
      *read = count;  // even a count does not make a failure a success
      return StreamStatusFailed;
    }
    const uint64_t n = Pos >= Data.size() ? 0 : std::min<uint64_t>(count, Data.size() - Pos);
    std::copy_n(Data.begin() + static_cast<ptrdiff_t>(Pos), n, static_cast<uint8_t*>(buffer));
    Pos += n;
    Report(read, static_cast<uint32_t>(n));
    return StreamStatusOK;
  }
  int32_t Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (Mode == TMode::Fail) return StreamStatusFailed;
    if (Data.size() < Pos + count) Data.resize(Pos + count);
    std::copy_n(static_cast<const uint8_t*>(buffer), count, Data.begin() + static_cast<ptrdiff_t>(Pos));
    Pos += count;
    Report(written, count);
    return StreamStatusOK;
  }
  int32_t Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
    LastMove = move;
    LastOrigin = origin;
    if (Mode == TMode::Fail) return StreamStatusFailed;
    const uint64_t base = origin == 0 ? 0 : origin == 1 ? Pos : Data.size();
    Pos = base + static_cast<uint64_t>(move);
    *newPosition = Pos;
    return StreamStatusOK;
  }

 private:
  void Report(uint32_t* count, uint32_t n) {
    if (Mode == TMode::Normal) *count = n;
    if (Mode == TMode::OverCount) *count = n + 1000;
  }
};

}  // namespace

TEST(WinTools, IStreamToStreamCountsAndReference) {
  TFakeStream host;
  {
    TIStreamToStream s(&host);
    EXPECT_EQ(host.RefCount, 2u);
    s.WriteBuffer("hello", 5);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 5);  // Size leaves the position
    EXPECT_EQ(s.Seek(1, soBeginning), 1);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 4);
    EXPECT_STREQ(buf, "ello");
    EXPECT_EQ(s.Read(buf, 8), 0);
    EXPECT_EQ(s.Read(buf, -1), 0);
  }
  EXPECT_EQ(host.RefCount, 1u);
}

TEST(WinTools, IStreamToStreamFailuresMoveNothing) {
  TFakeStream host;
  host.Data.assign(16, 'z');
  TIStreamToStream s(&host);
  char buf[8];

  host.Mode = TFakeStream::TMode::SilentCount;  // success, count untouched
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.Write("abc", 3), 0);
  EXPECT_THROW(s.ReadBuffer(buf, 8), EStreamError);

  host.Mode = TFakeStream::TMode::Fail;
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.Write("abc", 3), 0);
  EXPECT_EQ(s.Seek(int64_t{0}, soBeginning), -1);
  EXPECT_EQ(s.Seek(0, soBeginning), -1);

  host.Mode = TFakeStream::TMode::OverCount;  // never more than asked
  host.Pos = 0;
  EXPECT_EQ(s.Read(buf, 8), 8);
}

TEST(WinTools, IStreamToStreamSeekBeyond4GiB) {
  TFakeStream host;
  TIStreamToStream s(&host);
  const int64_t far = (int64_t{1} << 32) + 0x80000010;  // 6 GiB + 16
  EXPECT_EQ(s.Seek(far, soBeginning), far);
  // The 32-bit form widens -16 with its sign and answers the low 32 bits of
  // 0x1'8000'0000.
  EXPECT_EQ(s.Seek(-16, soCurrent), INT32_MIN);
  EXPECT_EQ(host.LastMove, -16);
  EXPECT_EQ(host.LastOrigin, 1u);
  EXPECT_EQ(host.Pos, 0x180000000u);
  EXPECT_EQ(s.Seek(int64_t{0}, soCurrent), int64_t{0x180000000});
  EXPECT_EQ(s.Seek(int64_t{0}, 3), -1);  // no such origin
}
