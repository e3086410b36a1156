// Feeds bytes to the synth state reader through an engine, in one of two
// forms: bytes that start with "BODY" are a decompressed body, which is
// compressed and given the version 19 first; all others are the host's
// stream as it stands (so a state file is a seed as it is). A load that fails must show one message and
// leave the engine's saved state byte for byte as it was; one that succeeds
// must leave a state that saves and loads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "SilentHost.h"
#include "plugin/SynthStartup.h"
#include "StringStream.h"
#include "state/SynthState.h"
#include "StateFuzzInput.h"
#include "headless/RecordingMessageSink.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct TFuzzEngine {
  TFuzzEngine() {
    StartLibrary();
    SetMessageSink(&Sink);
    Plug = std::make_unique<TTestPlug>(1, &Host.Record);
    // As a host starts an instance; the state it then saves loads back to
    // itself.
    Plug->Dispatcher(HPM_SetSampleRate, 0, 44100);
    Sink.Calls.clear();
    Before = Save();
  }
  std::string Save() {
    TStringStream s;
    Plug->SaveLoadState(&s, true);
    return s.Data;
  }
  void Load(const std::string& bytes) {
    TStringStream s(bytes);
    Plug->SaveLoadState(&s, false);
  }

  TSilentHost Host;
  TRecordingMessageSink Sink;
  std::unique_ptr<TTestPlug> Plug;
  std::string Before;
};

TFuzzEngine& Engine() {
  static TFuzzEngine engine;
  return engine;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzEngine& e = Engine();
  const std::string stream = StateStreamOfFuzzInput(data, size);
  e.Sink.Calls.clear();
  e.Load(stream);
  if (!e.Sink.Calls.empty()) {
    Require(e.Sink.Calls.size() == 1);
    Require(e.Save() == e.Before);
    return 0;
  }
  const std::string loaded = e.Save();
  e.Load(loaded);
  Require(e.Sink.Calls.empty());
  Require(e.Save() == loaded);
  e.Load(e.Before);
  Require(e.Save() == e.Before);
  return 0;
}
