#pragma once
// The test plugin as the wrapper tests use it: the test opens the plugin's
// library itself to reach its control record (the loader hands the host the
// same library), sets it, then creates the wrapper on a recording host.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingHost.h"
#include "TestPluginControl.h"
#include "core/Startup.h"
#include "core/SysTools.h"
#include "plughost/VSTPlug.h"

inline std::string TestPluginPath(const std::string& variant) {
  return std::string(TAVMIR_TEST_VST_DIR) + "/testplugin_" + variant + ".so";
}

// Whether the library at Path is loaded in this process.
inline bool LibraryLoaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

class TestPluginFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartFoundation();
    Reach("default");
  }
  void TearDown() override {
    Plugin.reset();
    CloseLibrary(Control);
  }

  // Opens Variant's library and resets its control record.
  void Reach(const std::string& variant) {
    CloseLibrary(Control);
    Variant = variant;
    Control = OpenLibrary(TestPluginPath(variant));
    ASSERT_TRUE(Control.Available()) << Control.Error;
    auto control = reinterpret_cast<TestPluginControl* (*)()>(LibrarySymbol(Control, "testplugin_control"));
    ASSERT_NE(control, nullptr);
    Ctl = control();
    ASSERT_NE(Ctl, nullptr);
    reinterpret_cast<void (*)()>(LibrarySymbol(Control, "testplugin_reset"))();
    CallHost = reinterpret_cast<decltype(CallHost)>(LibrarySymbol(Control, "testplugin_call_host"));
    Ctl->expectedMXCSR = static_cast<uint32_t>(DefaultMXCSR);
  }

  TAudioPluginRec Rec() const {
    TAudioPluginRec rec;
    rec.FileName = TestPluginPath(Variant);
    return rec;
  }

  // A new wrapper; the plugin's records start afresh.
  void Create(TAudioPluginRec rec, const TAudioSettings& settings = TAudioSettings(), int32_t shellID = 0) {
    Plugin.reset();
    Ctl->callCount = Ctl->processCalls = Ctl->eventsReceived = 0;
    Plugin = std::make_unique<TVSTPlugin>(&Host, rec, settings, shellID);
  }
  void Create() { Create(Rec()); }

  // Creates a synthesizer with no inputs and one stereo output.
  void CreateSynth(int32_t rate = 48000, int32_t block = 256) {
    Ctl->flags |= effFlagsIsSynth;
    Ctl->numInputs = 0;
    TAudioSettings s;
    s.SampleRate = rate;
    s.BlockSize = block;
    Create(Rec(), s);
  }

  // The opcodes the plugin's dispatcher received, from the From-th call on,
  // without Skip.
  std::vector<int32_t> Opcodes(int32_t from = 0, int32_t skip = -1) const {
    std::vector<int32_t> r;
    for (int32_t i = from; i < Ctl->callCount && i < TP_MAX_CALLS; ++i)
      if (Ctl->calls[i].opcode != skip) r.push_back(Ctl->calls[i].opcode);
    return r;
  }
  int32_t CountOf(int32_t opcode) const {
    int32_t n = 0;
    for (int32_t op : Opcodes()) n += op == opcode;
    return n;
  }

  TRecordingHost Host;
  TLibrary Control;
  std::string Variant;
  TestPluginControl* Ctl = nullptr;
  intptr_t (*CallHost)(int32_t, int32_t, intptr_t, void*, float) = nullptr;
  std::unique_ptr<TVSTPlugin> Plugin;
};
