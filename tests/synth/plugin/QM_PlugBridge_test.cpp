// The plugin bridge: construction and teardown, the host texts and menus, the
// state file, and a copy of Tavmir.so running without its signal library.
#include "plugin/QM_PlugBridge.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AllTools.h"
#include "MiniHost.h"
#include "plugin/QM_Extra.h"
#include "plugin/SynthStartup.h"
#include "core/WinTools.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder, removed with everything in it at the end of the scope.
struct TTempDir {
  TTempDir() {
    std::string pattern = (fs::temp_directory_path() / "tavmir-bridge-XXXXXX").string();
    if (mkdtemp(pattern.data())) Path = fs::canonical(pattern);
  }
  ~TTempDir() {
    std::error_code ignored;
    if (!Path.empty()) fs::remove_all(Path, ignored);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path)) names.push_back(entry.path().filename());
    return names;
  }
  fs::path Path;
};

std::string FileText(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& File, const std::string& Text) {
  std::ofstream(File, std::ios::binary) << Text;
}

// This thread's progress hook, read outside the null-pointer check: in this
// executable the linker rewrites the thread-local address into a form whose
// check tests stale flags and reports a null pointer that is not there.
__attribute__((noinline, no_sanitize("null"))) TProgressCallback CurrentProgressHandler() {
  return ProgressHandler;
}

class PlugBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartLibrary(); }

  std::unique_ptr<TVanticPlugBridge> Make(TMiniHost& Host, intptr_t Tag) {
    return std::make_unique<TVanticPlugBridge>(Tag, Host.Host());
  }

  TMiniHost host;
};

TEST_F(PlugBridge, ConstructionTakesTheHostsAnswersAndTeardownUndoesIt) {
  host.ProgramPath = "/opt/tavmir-test";
  host.MainWindow = 0x1234;
  auto plug = Make(host, 42);
  EXPECT_EQ(plug->Tag(), 42);
  EXPECT_EQ(plug->ProgramPath, "/opt/tavmir-test/");
  intptr_t window = 0;
  PlugHelper().GetHostMainWindow(window);
  EXPECT_EQ(window, 0x1234);
  ASSERT_NE(plug->MsgQueue, nullptr);
  EXPECT_EQ(plug->MsgQueue->FIFOCount(), 4);
  ASSERT_NE(plug->Renderer, nullptr);
  EXPECT_EQ(plug->Renderer->Rate, 44100);
  EXPECT_EQ(plug->Info(), nullptr) << "the engine sets the info record";
  EXPECT_EQ(plug->EditorHandle(), 0);
  EXPECT_GE(PluginList().IndexOf(plug.get()), 0);
  EXPECT_EQ(CurrentProgressHandler().Obj, plug.get());

  // Slot 0 ends it: out of the list, and the thread's progress hook no
  // longer points at it.
  TVanticPlugBridge* raw = plug.release();
  raw->Record()->Table->DestroySelf(raw->Record());
  EXPECT_LT(PluginList().IndexOf(raw), 0);
  EXPECT_FALSE(CurrentProgressHandler().Assigned());
}

TEST_F(PlugBridge, AHostWithoutAProgramPathGetsTheLibraryFolder) {
  const std::string ownFolder = fs::canonical("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(PluginPath(), ownFolder);
  auto plug = Make(host, 1);  // the host answers nil
  EXPECT_EQ(plug->ProgramPath, ownFolder);
}

TEST_F(PlugBridge, TheVoiceLimitEventIsKept) {
  auto plug = Make(host, 1);
  EXPECT_EQ(plug->ProcessEvent(PE_VoiceLimit, 12, 0), 0);
  EXPECT_EQ(plug->ProcessEvent(PE_Tempo, 0x42F00000, 0), 0);
  EXPECT_EQ(plug->VoiceLimit.load(), 12);
  EXPECT_EQ(plug->Dispatcher(HPM_EditorCommand, 1, 1), 0) << "no popup menu is open";
}

// An in-memory menu.
struct TMemMenu : IHostMenu {
  struct TItem {
    std::string Caption;
    int32_t Tag;
    bool Checked, Enabled;
  };
  std::vector<TItem> Items;
  int32_t Count() const override { return static_cast<int32_t>(Items.size()); }
  void DeleteLast() override { Items.pop_back(); }
  void Add(const std::string& Caption, int32_t Tag, bool Checked, bool Enabled,
           const THostMenuClick&) override {
    Items.push_back({Caption, Tag, Checked, Enabled});
  }
};

TEST_F(PlugBridge, HostTextAndMenuCases) {
  auto plug = Make(host, 7);
  host.Progress.clear();

  // ReportProgress through this thread's hook.
  struct TProgressCase {
    int32_t Position, Total;
    std::string Sent;
  } progress[] = {
      {5, 10, "^.kLoading"}, {-3, 10, "^.aLoading"}, {11, 10, "^.uLoading"},
      {0, 10, "^.aLoading"}, {10, 10, "^.uLoading"}, {3, 0, "Loading"},
  };
  for (const TProgressCase& c : progress) {
    host.Progress.clear();
    SetProgressText(nullptr, "Loading", c.Position, c.Total);
    ASSERT_EQ(host.Progress.size(), 1u);
    EXPECT_EQ(host.Progress[0], c.Sent) << c.Position << "/" << c.Total;
  }
  host.Progress.clear();
  std::thread([] { SetProgressText(nullptr, "elsewhere", 1, 2); }).join();
  EXPECT_TRUE(host.Progress.empty()) << "only the creating thread reports";

  // Value texts.
  struct THintCase {
    std::function<void()> Show;
    std::string Shown;
  } hints[] = {
      {[&] { plug->ShowTimeHint(100); }, "2:04"},
      {[&] { plug->ShowTimeHint(48); }, "1:00"},
      {[&] { plug->ShowPitchHint(1, PitchHintSemitone); }, "+1 semitone"},
      {[&] { plug->ShowPitchHint(-2, PitchHintCent); }, "-2 cents"},
      {[&] { plug->ShowPitchHint(0, PitchHintHz); }, "+0 Hz"},
      {[&] { plug->ShowPitchHint(3, PitchHintHz); }, "+3 Hz"},
      {[&] { plug->ShowPitchHint(-1, PitchHintOctave); }, "-1 octave"},
      {[&] { plug->ShowRatioHint(1, 4); }, "25%"},
      {[&] { plug->ShowValue64Hint(-16); }, "25% left"},
  };
  for (const THintCase& c : hints) {
    host.Hints.clear();
    c.Show();
    ASSERT_EQ(host.Hints.size(), 1u);
    EXPECT_EQ(host.Hints[0], c.Shown);
    EXPECT_EQ(host.HintTags[0], 7);
  }

  // Hint codes.
  const std::pair<std::string, std::string> strips[] = {
      {"^a^bText", "Text"}, {"^_skip^Text", "Text"}, {"^Text", "ext"},
      {"x^aText", "x^aText"}, {"^", "^"}, {"^`open", "open"},
  };
  for (const auto& [text, stripped] : strips) EXPECT_EQ(StripHintCodes(text), stripped) << text;

  // The 64-bit helpers.
  EXPECT_EQ(MulDivInt(100000, 300000, 1000), 30000000);  // the product needs 35 bits
  EXPECT_EQ(MulDivInt(-7, 3, 2), -10);                    // toward zero
  EXPECT_EQ(MulDivInt(1, 1, 0), INT32_MIN);
  EXPECT_EQ(ZeroPadInt(4, 2), "04");
  EXPECT_EQ(ZeroPadInt(1234, 2), "34");

  // Host menus: KeepCount 2 on 5 items, then the host's items.
  for (size_t hostItems : {3u, 0u}) {
    SCOPED_TRACE(hostItems);
    TMemMenu menu;
    for (int i = 0; i < 5; ++i) menu.Items.push_back({"own" + std::to_string(i), i, false, true});
    const TVanticMenuItem offered[3] = {
        {"One", 0}, {"Two", VANTIC_MENU_DISABLED}, {"Three", VANTIC_MENU_CHECKED}};
    host.MenuItems.assign(offered, offered + hostItems);
    host.MenuIDs.clear();
    plug->FillHostMenu(menu, 31, 2, THostMenuClick{});
    ASSERT_EQ(menu.Items.size(), 2 + hostItems);
    EXPECT_EQ(menu.Items[1].Caption, "own1");
    EXPECT_EQ(host.MenuIDs, std::vector<int32_t>(hostItems + 1, 31));
    if (hostItems == 3) {
      EXPECT_EQ(menu.Items[2].Caption, "One");
      EXPECT_EQ(menu.Items[3].Tag, 1);
      EXPECT_FALSE(menu.Items[3].Enabled);
      EXPECT_TRUE(menu.Items[4].Checked);
      EXPECT_TRUE(menu.Items[4].Enabled);
      EXPECT_FALSE(menu.Items[2].Checked);
    }
  }

  // Application hints go to the first instance: without an editor no
  // instance owns the control under the mouse.
  TMiniHost second;
  auto other = Make(second, 8);
  host.Hints.clear();
  int control = 0;
  PlugHelper().RouteAppHint("Cutoff|Cutoff frequency of the filter", &control);
  PlugHelper().RouteAppHint("No separator", nullptr);
  EXPECT_EQ(host.Hints, (std::vector<std::string>{"Cutoff frequency of the filter", "No separator"}));
  EXPECT_TRUE(second.Hints.empty());
}

// Writes Payload on save (stopping with an error after StopAfter bytes) and
// reads everything on load.
class TStatePlug : public TVanticPlug {
 public:
  std::string Payload;
  size_t StopAfter = SIZE_MAX;
  std::string Loaded;

  void SaveLoadState(IStream* Stream, bool Save) override {
    TIStreamToStream s(Stream);
    if (Save) {
      const size_t n = std::min(StopAfter, Payload.size());
      s.WriteBuffer(Payload.data(), static_cast<int32_t>(n));
      if (n < Payload.size()) throw EStreamError("the state writer stopped");
      return;
    }
    char buffer[4096];
    Loaded.clear();
    for (int32_t got; (got = s.Read(buffer, sizeof buffer)) > 0;) Loaded.append(buffer, static_cast<size_t>(got));
  }
};

// Lets files grow to Bytes only; writes beyond fail instead of raising the
// signal.
struct TFileSizeLimit {
  explicit TFileSizeLimit(rlim_t Bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit limit = Old;
    limit.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, SIG_DFL);
  }
  rlimit Old{};
};

TEST(SaveLoadStateFile, ASaveThatFailsPartWayLeavesTheOldFileAsItWas) {
  TTempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  const fs::path file = dir.Path / "Default.dat";
  const std::string old(500, 'o');
  TStatePlug plug;
  plug.Payload = std::string(1000, 'n');

  struct TCase {
    const char* Failure;
    rlim_t FileLimit;
    size_t StopAfter;
  } cases[] = {
      {"the file refuses bytes after 100", 100, SIZE_MAX},
      {"the plugin stops after 100 bytes", RLIM_INFINITY, 100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Failure);
    WriteFile(file, old);
    plug.StopAfter = c.StopAfter;
    {
      TFileSizeLimit limit(c.FileLimit);
      EXPECT_THROW(SaveLoadStateFile(plug, file.string(), true), EStreamError);
    }
    EXPECT_EQ(FileText(file), old);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Default.dat"}) << "the temporary file is gone";
  }

  plug.StopAfter = SIZE_MAX;
  SaveLoadStateFile(plug, file.string(), true);
  EXPECT_EQ(FileText(file), plug.Payload);
  SaveLoadStateFile(plug, file.string(), false);
  EXPECT_EQ(plug.Loaded, plug.Payload);
}

TEST(SaveLoadStateFile, LoadingAMissingFileRaisesAnErrorTheCallerCatches) {
  TTempDir dir;
  TStatePlug plug;
  plug.Loaded = "unchanged";
  EXPECT_THROW(SaveLoadStateFile(plug, (dir.Path / "missing.dat").string(), false), EStreamError);
  EXPECT_EQ(plug.Loaded, "unchanged");
  EXPECT_THROW(SaveLoadStateFile(plug, (dir.Path / "no folder" / "x.dat").string(), true), EStreamError);
}

// A copy of the library alone in a folder: no signal library next to it.
TEST(TavmirCopy, RunsInAnEmptyFolderAndReportsTheMissingSignalLibrary) {
  TTempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  fs::copy_file(fs::path(TAVMIR_DIST_DIR) / "Tavmir.so", dir.Path / "Tavmir.so");
  TPluginLibrary library((dir.Path / "Tavmir.so").string());
  ASSERT_NE(library.Create, nullptr) << dlerror();

  TMiniHost host;  // answers nil for the program path: the library's folder is used
  TVanticPlugRecord* r = library.Create(host.Host(), 3);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(host.Progress.size(), 1u);
  EXPECT_NE(host.Progress[0].find((dir.Path / "DSP_IPP.so").string()), std::string::npos)
      << host.Progress[0];
  EXPECT_EQ(std::string(r->Info->LongName), "Tavmir");
  EXPECT_EQ(r->Info->NumParams, 597);
  EXPECT_EQ(r->Table->Dispatcher(r, HPM_Query7, 0, 0), 2);
  TVanticPlugRecord* second = library.Create(host.Host(), 4);
  ASSERT_NE(second, nullptr);
  second->Table->DestroySelf(second);
  r->Table->DestroySelf(r);
}

}  // namespace
