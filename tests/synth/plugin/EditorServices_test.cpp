#include "plugin/EditorServices.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(EditorServices, UpdateKindsKeepTheirBitOrder) {
  // The kinds that stop playing voices form the mask 0x0D9D.
  const TMEUpdate stopping =
      TMEUpdate::Of({MEUpdate_Points, MEUpdate_TempoBased, MEUpdate_Global, MEUpdate_Enable,
                     MEUpdate_Waveform, MEUpdate_Format, MEUpdate_Regions, MEUpdate_NoiseThres});
  EXPECT_EQ(stopping.Bits, 0x0D9D);
  const TMEUpdate others =
      TMEUpdate::Of({MEUpdate_Tensions, MEUpdate_ADSR, MEUpdate_LFOParam, MEUpdate_Selection});
  EXPECT_EQ(others.Bits | stopping.Bits, 0x0FFF);
  EXPECT_FALSE(others.HasAny(stopping));
  EXPECT_TRUE(TMEUpdate{0x0002}.Has(MEUpdate_Tensions));
  EXPECT_FALSE(TMEUpdate{0x0002}.Has(MEUpdate_Points));
}

TEST(EditorServices, NullEditorAnswers) {
  TNullEditorServices editor;
  IEditorServices& e = editor;
  EXPECT_FALSE(e.NavigateQuickPopup(1, 0));
  EXPECT_FALSE(e.EnvEditorVisible());
  EXPECT_EQ(e.ShowKeys(), 0);
  EXPECT_FALSE(e.UpdateAnimationFlag());
  EXPECT_FALSE(e.InfoPanelVisible());
  EXPECT_EQ(e.PlaceEditorPanel(1234), 0);
  struct Case {
    int32_t index;
    bool locked;
  };
  for (const Case& c : {Case{INT_MIN, true}, Case{-1, true}, Case{0, false}, Case{255, false},
                        Case{256, true}, Case{INT_MAX, true}}) {
    EXPECT_EQ(e.IsHarmonicLocked(c.index), c.locked) << c.index;
  }
}

// Records the events in the order they arrive.
class RecordingEvents : public IEnvEditorEvents {
 public:
  std::vector<std::string> Log;
  void EditorBeginUpdate(TMEUpdate ID) override { Log.push_back("begin " + std::to_string(ID.Bits)); }
  void EditorEndUpdate(TMEUpdate ID) noexcept override {
    Log.push_back("end " + std::to_string(ID.Bits));
  }
  void EditorShowHint(const std::string&) override {}
  void EditorGetValueHint(double, int32_t, std::string&) override {}
};

bool EditWithEarlyReturn(IEnvEditorEvents* events, bool stop) {
  TMEUpdateBracket bracket(events, TMEUpdate{1});
  if (stop) return false;
  return true;
}

TEST(EditorServices, BracketEndsEveryBegin) {
  RecordingEvents events;
  {
    TMEUpdateBracket outer(&events, TMEUpdate{1});
    TMEUpdateBracket inner(&events, TMEUpdate{2});
    EXPECT_EQ(events.Log, (std::vector<std::string>{"begin 1", "begin 2"}));
  }
  EXPECT_EQ(events.Log, (std::vector<std::string>{"begin 1", "begin 2", "end 2", "end 1"}));

  events.Log.clear();
  EXPECT_FALSE(EditWithEarlyReturn(&events, true));
  EXPECT_THROW(
      {
        TMEUpdateBracket bracket(&events, TMEUpdate{4});
        throw std::runtime_error("edit failed");
      },
      std::runtime_error);
  EXPECT_EQ(events.Log, (std::vector<std::string>{"begin 1", "end 1", "begin 4", "end 4"}));

  EXPECT_TRUE(EditWithEarlyReturn(nullptr, false));  // no handlers bound: nothing fires
}

// The engine's editor is an interface: the plugin library pulls in no window
// system, directly or through the libraries it needs.
TEST(EditorServices, PluginLinksNoWindowSystem) {
  const std::string plugin = std::string(TAVMIR_DIST_DIR) + "/Tavmir.so";
  ASSERT_TRUE(std::filesystem::exists(plugin)) << plugin;
  FILE* pipe = popen(("ldd '" + plugin + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) listing += line;
  ASSERT_EQ(pclose(pipe), 0) << listing;
  EXPECT_NE(listing.find("libc.so"), std::string::npos) << listing;
  for (const char* name : {"libX11", "libXext", "libxcb", "libXrender", "libwayland"})
    EXPECT_EQ(listing.find(name), std::string::npos) << name << " in\n" << listing;
}

}  // namespace
