#include "AtomicFile.h"
#include "RegIniFile.h"
#include "Registry.h"
#include "SettingsStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const SynthKey = "Software\\Vornquist\\Shared\\Plugins\\Tavmir";

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& file, std::string_view data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::set<std::string> FolderEntries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TSettingsValue Str(std::string text) { return TSettingsValue::String(std::move(text)); }

// Restores one environment variable when it goes out of scope.
class TSavedEnv {
 public:
  explicit TSavedEnv(const char* name) : Name(name) {
    if (const char* value = std::getenv(name)) Old = value;
  }
  ~TSavedEnv() {
    if (Old) ::setenv(Name, Old->c_str(), 1);
    else ::unsetenv(Name);
  }

 private:
  const char* Name;
  std::optional<std::string> Old;
};

// Every test gets its own folder and points the store file into it.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavmir-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    UseFile(Dir / "registry");
  }
  void TearDown() override {
    SetAtomicSaveTestHook(nullptr);
    fs::remove_all(Dir);
  }
  void UseFile(const fs::path& file) {
    File = file;
    ::setenv("TAVMIR_REGISTRY_FILE", File.c_str(), 1);
  }

  TSavedEnv SavedRegistry{"TAVMIR_REGISTRY_FILE"}, SavedXdg{"XDG_CONFIG_HOME"}, SavedHome{"HOME"};
  fs::path Dir, File;
};

TEST_F(Settings, WrittenValuesReadBackThroughASecondStore) {
  UseFile(Dir / "a" / "b" / "registry");
  {
    TQuickRegIniFile reg(SynthKey);
    reg.WriteString("Environment", "SpecGradient", "Furnace");
    reg.WriteInteger("Environment", "SnapKind", -3);
    reg.WriteBool("Environment", "ViewLoop", true);
    reg.WriteString("MRU", "0", "/home/me/a b.wav");
    EXPECT_EQ(reg.ReadString("Environment", "SpecGradient", ""), "Furnace");
    EXPECT_FALSE(fs::exists(File)) << "written before the object is destroyed";
  }
  ASSERT_TRUE(fs::exists(File));
  EXPECT_EQ(ModeOf(File), 0600u);
  EXPECT_EQ(ModeOf(Dir / "a"), 0700u);
  EXPECT_EQ(ModeOf(Dir / "a" / "b"), 0700u);

  // An independent store on the same file, addressed in other case.
  TSettingsStore second(File);
  const TSettingsPath env = SplitKeyPath("SOFTWARE\\vornquist\\SHARED\\plugins\\TAVMIR\\environment");
  EXPECT_EQ(second.ReadValue(env, "specgradient"), Str("Furnace"));
  EXPECT_EQ(second.ReadValue(env, "SNAPKIND"), Str("-3"));
  EXPECT_EQ(second.ReadValue(env, "viewloop"), Str("1"));
  EXPECT_EQ(second.ReadValue(SplitKeyPath(std::string(SynthKey) + "\\MRU"), "0"),
            Str("/home/me/a b.wav"));

  // A name written in other case replaces the value and keeps the first spelling.
  {
    TQuickRegIniFile reg("software\\VORNQUIST\\Shared\\Plugins\\Tavmir");
    EXPECT_EQ(reg.ReadInteger("ENVIRONMENT", "snapkind", 0), -3);
    reg.WriteInteger("environment", "SNAPKIND", 4);
  }
  const std::string text = ReadBytes(File);
  EXPECT_NE(text.find("[Software\\Vornquist\\Shared\\Plugins\\Tavmir\\Environment]\n"), std::string::npos);
  EXPECT_NE(text.find("SnapKind=\"4\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("SNAPKIND"), std::string::npos) << text;
}

TEST_F(Settings, FileIsReadableTextWithEscapes) {
  {
    TQuickRegIniFile reg("");
    reg.WriteBool("Software\\Vornquist\\Shared\\General", "UseStylus", true);
    TRegistry raw;
    ASSERT_TRUE(raw.OpenKey(std::string(SynthKey) + "\\Favorite dirs", true));
    raw.WriteInteger("Count", 2);
    raw.WriteString("0", "/home/me/Samples");
    raw.WriteString("1", std::string("a%b\n\"\xC3\xA9\"", 8));
    raw.WriteString("=[x", "");
  }
  EXPECT_EQ(ReadBytes(File),
            "TavmirSettings 1\n"
            "[Software\\Vornquist\\Shared\\General]\n"
            "UseStylus=\"1\"\n"
            "[Software\\Vornquist\\Shared\\Plugins\\Tavmir\\Favorite dirs]\n"
            "0=\"/home/me/Samples\"\n"
            "1=\"a%25b%0A\"%C3%A9\"\"\n"
            "%3D[x=\"\"\n"
            "Count=2\n"
            "end\n");
}

TEST_F(Settings, EveryByteSurvivesTheFile) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const TSettingsPath key = SplitKeyPath(all);  // '\' splits it in two
  ASSERT_EQ(key.size(), 2u);
  {
    TSettingsStore store(File);
    store.WriteValue(key, all, Str(all));
    store.WriteValue(key, "", Str("empty name"));
    store.WriteValue({"end"}, "end", TSettingsValue::Integer(INT32_MIN));
    ASSERT_TRUE(store.Flush());
  }
  TSettingsStore second(File);
  EXPECT_EQ(second.ReadValue(key, all), Str(all));
  EXPECT_EQ(second.ReadValue(key, ""), Str("empty name"));
  EXPECT_EQ(second.ReadValue({"END"}, "END"), TSettingsValue::Integer(INT32_MIN));
}

TEST_F(Settings, SectionsArePathsBelowTheKey) {
  {
    TQuickRegIniFile reg("Software\\Vornquist");
    reg.WriteBool("Shared\\General", "UseStylus", true);
    TQuickRegIniFile synth(SynthKey);
    synth.WriteInteger("Tools\\MEBlurToolForm", "RadiusWheel", 7);
  }
  TQuickRegIniFile root("");
  EXPECT_TRUE(root.ReadBool("Software\\Vornquist\\Shared\\General", "UseStylus", false));
  // Leading, trailing and doubled separators name the same key.
  EXPECT_TRUE(root.ReadBool("\\Software\\\\Vornquist\\Shared\\General\\", "UseStylus", false));
  EXPECT_TRUE(root.SectionExists("Software\\Vornquist\\Shared"));
  EXPECT_FALSE(root.SectionExists("Software\\Vornquist\\Shared\\Nothing"));
  TQuickRegIniFile tools(std::string(SynthKey) + "\\Tools");
  EXPECT_EQ(tools.ReadInteger("MEBlurToolForm", "RadiusWheel", 0), 7);
  EXPECT_TRUE(tools.ValueExists("meblurtoolform", "radiuswheel"));
  EXPECT_FALSE(tools.ValueExists("MEBlurToolForm", "Other"));
}

TEST_F(Settings, IntegersAndBooleansReadFromText) {
  constexpr int32_t Def = 2147483647;
  const struct {
    const char* text;
    int32_t number;
  } cases[] = {
      {"12x", Def}, {"", Def}, {"99999999999", Def}, {" -12", -12}, {"\t+7", 7},
      {"0042", 42}, {"-2147483648", INT32_MIN}, {"2147483647", 2147483647},
      {"2147483648", Def}, {"-2147483649", Def}, {"12 ", Def}, {"1 2", Def},
      {"-", Def}, {"+-1", Def}, {"0x10", Def}, {"$10", Def}, {"1e3", Def},
  };
  TQuickRegIniFile reg(SynthKey);
  for (const auto& c : cases) {
    reg.WriteString("Environment", "V", c.text);
    EXPECT_EQ(reg.ReadInteger("Environment", "V", Def), c.number) << '"' << c.text << '"';
  }
  EXPECT_EQ(reg.ReadInteger("Environment", "Missing", -5), -5);

  reg.WriteBool("Environment", "B", true);
  EXPECT_EQ(reg.ReadString("Environment", "B", ""), "1");
  EXPECT_TRUE(reg.ReadBool("Environment", "B", false));
  reg.WriteBool("Environment", "B", false);
  EXPECT_EQ(reg.ReadString("Environment", "B", ""), "0");
  EXPECT_FALSE(reg.ReadBool("Environment", "B", true));
  reg.WriteString("Environment", "B", "2");
  EXPECT_TRUE(reg.ReadBool("Environment", "B", false));
  reg.WriteString("Environment", "B", "yes");
  EXPECT_FALSE(reg.ReadBool("Environment", "B", false));
  EXPECT_TRUE(reg.ReadBool("Environment", "B", true));
  EXPECT_TRUE(reg.ReadBool("Environment", "Missing", true));

  // An integer value (as the favourite lists write them) reads as its number.
  TRegistry raw;
  ASSERT_TRUE(raw.OpenKey(std::string(SynthKey) + "\\Environment", false));
  raw.WriteInteger("Count", -42);
  EXPECT_EQ(reg.ReadInteger("Environment", "Count", 0), -42);
  EXPECT_EQ(reg.ReadString("Environment", "Count", ""), "-42");
  EXPECT_TRUE(reg.ReadBool("Environment", "Count", false));
}

TEST_F(Settings, ReadingNeverChangesTheFileNorCreatesKeys) {
  auto readEverything = [](bool keyExists) {
    TQuickRegIniFile reg(SynthKey);
    EXPECT_EQ(reg.ReadString("Environment", "SpecGradient", "d"), "d");
    EXPECT_EQ(reg.ReadInteger("Tools\\Missing", "X", 3), 3);
    EXPECT_FALSE(reg.ReadBool("Environment", "Missing", false));
    EXPECT_FALSE(reg.SectionExists("Tools\\Missing"));
    EXPECT_FALSE(reg.ValueExists("Tools\\Missing", "X"));
    TRegistry raw;
    EXPECT_FALSE(raw.OpenKey("Software\\Missing", false));
    EXPECT_EQ(raw.OpenKey(SynthKey, false), keyExists);
    EXPECT_EQ(raw.ReadString("Missing"), "");
    EXPECT_FALSE(raw.ValueExists("Missing"));
    EXPECT_TRUE(reg.UpdateFile());
  };

  // Without a file nothing at all appears, not even the folder.
  UseFile(Dir / "cfg" / "registry");
  readEverything(false);
  EXPECT_TRUE(FolderEntries(Dir).empty());

  UseFile(Dir / "registry");
  {
    TQuickRegIniFile reg(SynthKey);
    reg.WriteString("Other", "X", "1");
  }
  const timespec old[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, File.c_str(), old, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(File.c_str(), &before), 0);
  const std::string bytes = ReadBytes(File);

  readEverything(true);

  struct stat after {};
  ASSERT_EQ(::stat(File.c_str(), &after), 0);
  EXPECT_EQ(ReadBytes(File), bytes);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  TSettingsStore fresh(File);
  EXPECT_FALSE(fresh.KeyExists(SplitKeyPath(std::string(SynthKey) + "\\Tools")));
  EXPECT_FALSE(fresh.KeyExists(SplitKeyPath(std::string(SynthKey) + "\\Environment")));
}

// The file is shared with other programs: a malformed line costs that line
// alone, a save keeps every key and value it does not change, and a file that
// cannot be read at all is never replaced.
TEST_F(Settings, AnotherProgramsSectionSurvivesDamageAndSaves) {
  const std::string other = "[Software\\Vornquist\\Other]\nColour=\"teal\"\nRuns=7\n";
  const std::string ours = "[Software\\General]\nUseStylus=\"1\"\n";
  std::string garbage;
  uint32_t seed = 12345;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1664525u + 1013904223u;
    garbage += static_cast<char>(seed >> 24);
  }
  auto crlf = [](const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const std::string h = "TavmirSettings 1\n";
  const struct {
    const char* Name;
    std::string Bytes;
    bool Readable;  // false: the file is kept as it is and the change dropped
    bool Stylus;    // our own value survives the damage
  } cases[] = {
      {"a malformed line", h + other + "this is no line of the store\n" + ours + "end\n", true, true},
      {"a malformed value", h + other + "Bad=\"unterminated\n" + ours + "end\n", true, true},
      {"a malformed key line and its values", h + ours + "[a\\\\b]\nx=1\n" + other + "end\n", true, true},
      {"a raw byte", h + other + "[Software\\General]\nUseStylus=\"1\"\nName=\"\xC3\xA9\"\nend\n", true, true},
      {"a 1 MB line", h + other + ours + "Long=\"" + std::string(1 << 20, 'a') + "\"\nend\n", true, true},
      {"cut off before the end marker", h + other + ours, true, true},
      {"cut off inside a line", h + other + ours + "Count=12", true, true},
      {"garbage after the end marker", h + other + ours + "end\n" + garbage, true, true},
      {"carriage returns", crlf(h + other + ours + "end\n"), true, true},
      {"empty file", "", true, false},
      {"binary garbage", garbage, false, false},
      {"another format", "[Software\\Vornquist\\Other]\nColour=teal\n", false, false},
      {"a newer version", "TavmirSettings 2\n" + other + "end\n", false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    UseFile(Dir / ("registry" + std::to_string(n++)));
    WriteBytes(File, c.Bytes);
    {
      TQuickRegIniFile reg("Software");
      EXPECT_EQ(reg.ReadString("General", "UseStylus", "default"), c.Stylus ? "1" : "default");
      EXPECT_TRUE(reg.UpdateFile());
      EXPECT_EQ(ReadBytes(File), c.Bytes) << "reading alone leaves the file";
      reg.WriteString("Tools", "New", "v");
      testing::internal::CaptureStderr();
      EXPECT_EQ(reg.UpdateFile(), c.Readable);
      const std::string said = testing::internal::GetCapturedStderr();
      if (c.Readable) {
        EXPECT_EQ(said, "");
      } else {
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(File.string()), std::string::npos) << said;
      }
      EXPECT_TRUE(reg.UpdateFile()) << "the dropped change is not tried again";
    }
    if (!c.Readable) {
      EXPECT_EQ(ReadBytes(File), c.Bytes) << "a file that cannot be read is never replaced";
      continue;
    }
    const std::optional<TSettingsKey> saved = ParseSettingsText(ReadBytes(File));
    ASSERT_TRUE(saved.has_value());
    TSettingsKey expected;
    TSettingsKey& software = expected.Keys["Software"];
    software.Keys["Tools"].Values["New"] = Str("v");
    if (c.Stylus) {
      software.Keys["General"].Values["UseStylus"] = Str("1");
      TSettingsKey& vornquist = software.Keys["Vornquist"].Keys["Other"];
      vornquist.Values["Colour"] = Str("teal");
      vornquist.Values["Runs"] = TSettingsValue::Integer(7);
    }
    EXPECT_EQ(*saved, expected);
  }
}

TEST_F(Settings, TwoStoresChangingDifferentValuesKeepBoth) {
  const TSettingsPath key = SplitKeyPath(SynthKey);
  {
    TSettingsStore setup(File);
    setup.WriteValue(key, "Old", Str("o"));
    setup.WriteValue(key, "Both", Str("setup"));
    ASSERT_TRUE(setup.Flush());
  }
  TSettingsStore a(File), b(File);
  EXPECT_EQ(a.ReadValue(key, "Old"), Str("o"));
  EXPECT_EQ(b.ReadValue(key, "Old"), Str("o"));
  a.WriteValue(key, "A", Str("from a"));
  a.WriteValue(key, "Both", Str("a"));
  b.WriteValue(key, "B", TSettingsValue::Integer(2));
  EXPECT_TRUE(b.DeleteValue(key, "old"));
  b.WriteValue(key, "Both", Str("b"));
  ASSERT_TRUE(a.Flush());
  EXPECT_EQ(b.ReadValue(key, "A"), Str("from a")) << "b sees a's saved change";
  EXPECT_EQ(b.ReadValue(key, "Both"), Str("b")) << "b's own unsaved change still shows";
  ASSERT_TRUE(b.Flush());

  TSettingsStore c(File);
  EXPECT_EQ(c.ReadValue(key, "A"), Str("from a"));
  EXPECT_EQ(c.ReadValue(key, "B"), TSettingsValue::Integer(2));
  EXPECT_FALSE(c.ReadValue(key, "Old").has_value());
  EXPECT_EQ(c.ReadValue(key, "Both"), Str("b")) << "the same value: the last save wins";
  EXPECT_EQ(a.ReadValue(key, "B"), TSettingsValue::Integer(2));
}

TEST_F(Settings, TwoProcessesChangingDifferentValuesKeepBoth) {
  constexpr int Writes = 40;
  const TSettingsPath key = SplitKeyPath(SynthKey);
  auto writeMany = [&](const char* prefix) {
    TSettingsStore store(File);
    bool ok = true;
    for (int i = 0; i < Writes; ++i) {
      store.WriteValue(key, prefix + std::to_string(i), TSettingsValue::Integer(i));
      ok = store.Flush() && ok;
    }
    return ok;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(writeMany("Child") ? 0 : 1);
  EXPECT_TRUE(writeMany("Parent"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  TSettingsStore check(File);
  for (int i = 0; i < Writes; ++i) {
    EXPECT_EQ(check.ReadValue(key, "Parent" + std::to_string(i)), TSettingsValue::Integer(i));
    EXPECT_EQ(check.ReadValue(key, "Child" + std::to_string(i)), TSettingsValue::Integer(i));
  }
}

fs::path HookTempName;
std::string HookTempBytes;

bool FailAfterTempIsWritten(const fs::path& tempName) {
  HookTempName = tempName;
  HookTempBytes = ReadBytes(tempName);
  return false;
}

TEST_F(Settings, FailedSaveLeavesTheOldFileByteForByte) {
  TQuickRegIniFile reg(SynthKey);
  reg.WriteString("Environment", "SpecGradient", "Furnace");
  ASSERT_TRUE(reg.UpdateFile());
  const std::string before = ReadBytes(File);
  const std::set<std::string> entries = FolderEntries(Dir);

  SetAtomicSaveTestHook(FailAfterTempIsWritten);
  HookTempName.clear();
  reg.WriteString("Environment", "SpecGradient", "Ice");
  EXPECT_FALSE(reg.UpdateFile());
  EXPECT_EQ(HookTempName.parent_path(), Dir) << "the temporary file lives next to the file";
  const std::optional<TSettingsKey> written = ParseSettingsText(HookTempBytes);
  ASSERT_TRUE(written.has_value()) << "the hook ran after the whole file was written";
  EXPECT_EQ(written->Keys.begin()->first, "Software");
  EXPECT_EQ(ReadBytes(File), before);
  EXPECT_EQ(FolderEntries(Dir), entries) << "no temporary file is left";
  EXPECT_EQ(reg.ReadString("Environment", "SpecGradient", ""), "Ice") << "the change is kept";

  // The pending change goes out with the next save that works.
  SetAtomicSaveTestHook(nullptr);
  EXPECT_TRUE(reg.UpdateFile());
  TSettingsStore second(File);
  EXPECT_EQ(second.ReadValue(SplitKeyPath(std::string(SynthKey) + "\\Environment"), "SpecGradient"),
            Str("Ice"));
}

TEST_F(Settings, AtomicSaveFailingAtTheRenameRemovesItsTemporaryFile) {
  fs::create_directory(Dir / "target");
  std::string error;
  EXPECT_FALSE(AtomicSaveFile(Dir / "target", "data", 0600, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(FolderEntries(Dir), std::set<std::string>{"target"});
  EXPECT_FALSE(AtomicSaveFile(Dir / "missing" / "file", "data", 0600, &error));
  EXPECT_TRUE(AtomicSaveFile(Dir / "file", "data", 0644, &error)) << error;
  EXPECT_EQ(ReadBytes(Dir / "file"), "data");
  EXPECT_EQ(ModeOf(Dir / "file"), 0644u);
}

TEST_F(Settings, StoreFileLocation) {
  const fs::path home = Dir / "home";
  const std::string xdg = (Dir / "xdg").string(), custom = (Dir / "custom.reg").string();
  const struct {
    std::optional<std::string> registry, xdg;  // nullopt: unset
    fs::path expected;
  } cases[] = {
      {std::nullopt, std::nullopt, home / ".config" / "Vornquist" / "registry"},
      {std::nullopt, "relative/config", home / ".config" / "Vornquist" / "registry"},
      {std::nullopt, "", home / ".config" / "Vornquist" / "registry"},
      {std::nullopt, xdg, Dir / "xdg" / "Vornquist" / "registry"},
      {custom, xdg, Dir / "custom.reg"},
  };
  ::setenv("HOME", home.c_str(), 1);
  auto set = [](const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    set("TAVMIR_REGISTRY_FILE", c.registry);
    set("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(SettingsFileName(), c.expected);
    fs::remove(c.expected);
    {
      TQuickRegIniFile reg("Software");
      reg.WriteString("General", "Where", c.expected.string());
    }
    EXPECT_EQ(TSettingsStore(c.expected).ReadValue({"Software", "General"}, "Where"),
              Str(c.expected.string()));
    EXPECT_EQ(ModeOf(c.expected), 0600u);
  }
  EXPECT_EQ(ModeOf(home), 0700u) << "the missing home folder was created too";
  EXPECT_EQ(ModeOf(home / ".config"), 0700u);
  EXPECT_EQ(ModeOf(home / ".config" / "Vornquist"), 0700u);
}

TEST_F(Settings, EraseSectionAndDeleteKey) {
  {
    TQuickRegIniFile reg(SynthKey);
    reg.WriteInteger("Tools\\A", "X", 1);
    reg.WriteInteger("Tools\\B", "X", 2);
    reg.WriteInteger("Environment", "Keep", 3);
    reg.WriteInteger("Environment", "Drop", 4);
  }
  {
    TQuickRegIniFile reg(SynthKey);
    reg.EraseSection("tools");
    reg.DeleteKey("Environment", "DROP");
    reg.DeleteKey("Environment", "NotThere");
    reg.EraseSection("NotThere");
    EXPECT_FALSE(reg.SectionExists("Tools\\A"));
    EXPECT_FALSE(reg.ValueExists("Environment", "Drop"));
  }
  TQuickRegIniFile check(SynthKey);
  EXPECT_FALSE(check.SectionExists("Tools"));
  EXPECT_FALSE(check.ValueExists("Environment", "Drop"));
  EXPECT_EQ(check.ReadInteger("Environment", "Keep", 0), 3);
  TSettingsStore second(File);
  EXPECT_FALSE(second.KeyExists(SplitKeyPath(std::string(SynthKey) + "\\Tools")));
  EXPECT_FALSE(second.ReadValue(SplitKeyPath(std::string(SynthKey) + "\\Environment"), "Drop"));
}

TEST_F(Settings, FavouriteListThroughRawKeys) {
  const std::string key = std::string(SynthKey) + "\\Favorite dirs";
  {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(key, false));
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger("Count", 2);
    reg.WriteString("0", "/home/me/Samples");
    reg.WriteString("1", "/home/me/Shapes");
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Vornquist", false));
  ASSERT_TRUE(reg.OpenKey("Shared\\Plugins\\Tavmir\\favorite DIRS", false)) << "relative to the open key";
  ASSERT_TRUE(reg.ValueExists("count"));
  EXPECT_EQ(reg.ReadInteger("Count"), 2);
  EXPECT_EQ(reg.ReadString("0"), "/home/me/Samples");
  EXPECT_EQ(reg.ReadString("1"), "/home/me/Shapes");
  EXPECT_EQ(reg.ReadString("2"), "");
  EXPECT_THROW(reg.ReadInteger("0"), ERegistryException) << "a string is not an integer value";
  EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
  EXPECT_THROW(reg.ReadString("Count"), ERegistryException);
  EXPECT_TRUE(reg.DeleteValue("1"));
  EXPECT_FALSE(reg.DeleteValue("1"));
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey("\\" + key, false)) << "a leading separator counts from the root";
  EXPECT_FALSE(reg.ValueExists("1"));
  EXPECT_EQ(TSettingsStore(File).ReadValue(SplitKeyPath(key), "Count"), TSettingsValue::Integer(2));
}

TEST_F(Settings, WritesBeyondTheLimitsAreRefused) {
  TQuickRegIniFile reg(SynthKey);
  EXPECT_THROW(reg.WriteString("S", "V", std::string(MaxSettingsStringLength + 1, 'x')), ERegistryException);
  EXPECT_THROW(reg.WriteString("S", std::string(MaxSettingsNameLength + 1, 'n'), ""), ERegistryException);
  const std::string longSection(MaxSettingsKeyPathLength, 's');
  EXPECT_THROW(reg.WriteInteger(longSection, "V", 1), ERegistryException);
  EXPECT_EQ(reg.ReadInteger(longSection, "V", 9), 9);
  EXPECT_TRUE(reg.UpdateFile());
  EXPECT_FALSE(fs::exists(File)) << "a refused write changes nothing";

  const std::string longest(MaxSettingsStringLength, '\n');  // escaped to three bytes each
  reg.WriteString("S", std::string(MaxSettingsNameLength, '='), longest);
  ASSERT_TRUE(reg.UpdateFile());
  TSettingsStore second(File);
  EXPECT_EQ(second.ReadValue(SplitKeyPath(std::string(SynthKey) + "\\S"),
                             std::string(MaxSettingsNameLength, '=')),
            Str(longest));
}

// A malformed line is skipped and the lines around it read; after a
// malformed key line its values are skipped too.
TEST(SettingsText, MalformedLinesAreSkipped) {
  const std::string h = "TavmirSettings 1\n";
  const std::string bad[] = {
      "",                                    // an empty line
      "x=\"%G1\"", "x=\"%4\"",               // bad escapes
      "x=\"abc", "x=\"",                     // unterminated strings
      "x=2147483648", "x=+1", "x=1.0", "x=", "x",  // integers: 32 bits, plain decimal
      "[a\\\\b]", "[\\a]", "[a]x", "[",      // empty key names, bad key lines
      "x=\"\t\"", "x=\"\xC3\xA9\"",          // raw bytes
      std::string(MaxSettingsNameLength + 1, 'n') + "=1",
      "x=\"" + std::string(MaxSettingsStringLength + 1, 's') + "\"",
      "[" + std::string(MaxSettingsKeyPathLength + 1, 'k') + "]",
  };
  TSettingsKey expected;
  expected.Keys["a"].Values["ok"] = TSettingsValue::Integer(1);
  expected.Keys["b"].Values["k"] = TSettingsValue::Integer(2);
  for (const std::string& line : bad) {
    const std::optional<TSettingsKey> tree =
        ParseSettingsText(h + "[a]\nok=1\n" + line + "\n[b]\nk=2\nend\n");
    ASSERT_TRUE(tree.has_value()) << line.substr(0, 80);
    EXPECT_EQ(*tree, expected) << line.substr(0, 80);
  }
  // A value before any key, and the values of a malformed key line.
  TSettingsKey onlyB;
  onlyB.Keys["b"].Values["k"] = TSettingsValue::Integer(2);
  EXPECT_EQ(ParseSettingsText(h + "x=\"a\"\n[b]\nk=2\nend\n"), onlyB);
  EXPECT_EQ(ParseSettingsText(h + "[b]\nk=2\n[a\\\\b]\nx=1\nend\n"), onlyB);
  // The end marker ends the file; a last line without its line end was cut
  // off and is not taken.
  EXPECT_EQ(ParseSettingsText(h + "[b]\nk=2\nend\n[c]\nx=1\n"), onlyB);
  EXPECT_EQ(ParseSettingsText(h + "[b]\nk=2\nq=3"), onlyB);

  std::string deep = "x";
  for (size_t i = 1; i < MaxSettingsKeyDepth; ++i) deep += "\\x";
  EXPECT_TRUE(ParseSettingsText(h + "[" + deep + "]\nend\n").value().Keys.count("x"));
  EXPECT_TRUE(ParseSettingsText(h + "[" + deep + "\\x]\nend\n").value().Keys.empty());
}

// Text that is no store file at all.
TEST(SettingsText, ForeignTextIsRefused) {
  for (const std::string& text :
       {std::string("TavmirSettings 1"), std::string("TavmirSettings 2\nend\n"),
        std::string("[a]\nx=1\nend\n"), std::string(MaxSettingsFileSize + 1, '\n')})
    EXPECT_FALSE(ParseSettingsText(text).has_value()) << text.substr(0, 40);
  EXPECT_EQ(ParseSettingsText(""), TSettingsKey{});
}

TEST(SettingsText, LenientWhereNothingIsAmbiguous) {
  // Lower-case escapes, repeated keys and values in other case: the last
  // value wins, the first spelling stays.
  const std::optional<TSettingsKey> tree = ParseSettingsText(
      "TavmirSettings 1\n[A\\b]\nX=1\n[a]\n[a\\B]\nx=\"%2f\"\n[]\nr=-0\nend\n");
  ASSERT_TRUE(tree.has_value());
  TSettingsKey expected;
  expected.Values["r"] = TSettingsValue::Integer(0);
  expected.Keys["A"].Keys["b"].Values["X"] = Str("/");
  EXPECT_EQ(*tree, expected);
  EXPECT_EQ(FormatSettingsText(*tree), "TavmirSettings 1\n[]\nr=0\n[A\\b]\nX=\"/\"\nend\n");
}

}  // namespace
