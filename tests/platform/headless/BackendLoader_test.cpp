#include "gui/BackendLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/Screen.h"
#include "headless/HeadlessBackend.h"

TEST(BackendLoader, TheEnvironmentChoosesHeadlessForTheProcess) {
  // The only test here that asks for the process's backend: it is chosen once.
  setenv("TAVMIR_GUI_BACKEND", "headless", 1);
  IGuiBackend* backend = GuiBackend();
  ASSERT_NE(backend, nullptr) << GuiBackendError();
  EXPECT_EQ(backend->Name(), "headless");
  EXPECT_EQ(GuiBackend(), backend);
  EXPECT_TRUE(DwmIsCompositionEnabled());
}

TEST(BackendLoader, MissingModulesAndEntryPointsAreNotAvailable) {
  const std::string stubs = TAVMIR_BACKEND_STUBS;
  struct Case {
    std::string folder;
    std::string reason;
  };
  for (const Case& c : {Case{stubs, "TavmirX11.so"},
                        Case{stubs + "/no_entry", "no entry point TavmirCreateGuiBackend"},
                        Case{stubs + "/declines", "declined interface version"},
                        Case{"", "module folder is unknown"}}) {
    const TBackendChoice choice = ChooseBackend(nullptr, c.folder);
    EXPECT_EQ(choice.Backend, nullptr) << c.folder;
    EXPECT_NE(choice.Error.find("not available"), std::string::npos) << choice.Error;
    EXPECT_NE(choice.Error.find(c.reason), std::string::npos) << choice.Error;
  }
  // Any other value of the variable still looks for the module.
  EXPECT_EQ(ChooseBackend("x11", stubs).Backend, nullptr);
  EXPECT_NE(ChooseBackend("headless", "").Backend, nullptr);
}
