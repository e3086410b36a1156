// The host-facing trampolines: floating-point state, exception stop, the
// nil-voice rule, the name buffer and the host stream; then the same through
// the real Tavmir.so as a host loads it.
#include "plugin/QM_PlugClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "MiniHost.h"
#include "plugin/QM_PlugBridge.h"
#include "core/WinTools.h"

namespace {

// Every operation takes the host's lock and then throws.
class TThrowingPlug : public TVanticPlug {
 public:
  explicit TThrowingPlug(TVanticHostRecord* Host) : FHost(Host) {}

  uint32_t SeenMXCSR = 0;

  void Fail() {
    SeenMXCSR = _mm_getcsr();
    THostLock lock(FHost);
    throw std::runtime_error("operation failed");
  }
  intptr_t Dispatcher(int32_t, int32_t, intptr_t) override { Fail(); return 1; }
  void Idle() override { Fail(); }
  void SaveLoadState(IStream*, bool) override { Fail(); }
  bool GetName(int32_t, int32_t, int32_t, std::string& Name) override {
    Name = "partial";
    Fail();
    return true;
  }
  int32_t ProcessEvent(int32_t, int32_t, int32_t) override { Fail(); return 1; }
  int32_t ProcessParam(int32_t, int32_t, int32_t) override { Fail(); return 1; }
  void RenderGenerator(float*, int32_t*) override { Fail(); }
  intptr_t TriggerVoice(TVanticVoiceParams*, intptr_t) override { Fail(); return 1; }
  void ReleaseVoice(intptr_t) override { Fail(); }
  void KillVoice(intptr_t) override { Fail(); }
  int32_t VoiceEvent(intptr_t, int32_t, int32_t, int32_t) override { Fail(); return 1; }

 private:
  TVanticHostRecord* FHost;
};

TEST(PlugTrampolines, AThrownOperationAnswersTheFailureValueWithStateRestored) {
  TMiniHost host;
  auto* plug = new TThrowingPlug(host.Host());
  TVanticPlugRecord* r = plug->Record();
  const TVanticPlugTable* t = r->Table;
  TVanticVoiceParams params{};
  float buffer[4] = {};
  int32_t length = 2;
  char name[VANTIC_NAME_BUFFER_SIZE];
  std::memset(name, '#', sizeof name);
  TPlugStream stream{nullptr};

  struct TCase {
    const char* Slot;
    std::function<intptr_t()> Call;  // the answer, 0 for operations without one
  };
  const TCase cases[] = {
      {"Dispatcher", [&] { return t->Dispatcher(r, HPM_Query7, 0, 0); }},
      {"Idle", [&] { t->Idle(r); return intptr_t{0}; }},
      {"SaveLoadState", [&] { t->SaveLoadState(r, &stream, 1); return intptr_t{0}; }},
      {"GetName", [&] { t->GetName(r, 0, 3, 0, name); return intptr_t{0}; }},
      {"ProcessEvent", [&] { return intptr_t{t->ProcessEvent(r, PE_Tempo, 0, 0)}; }},
      {"ProcessParam", [&] { return intptr_t{t->ProcessParam(r, 1, 5, 0)}; }},
      {"RenderGenerator", [&] { t->RenderGenerator(r, buffer, &length); return intptr_t{0}; }},
      {"TriggerVoice", [&] { return t->TriggerVoice(r, &params, 77); }},
      {"ReleaseVoice", [&] { t->ReleaseVoice(r, 1); return intptr_t{0}; }},
      {"KillVoice", [&] { t->KillVoice(r, 1); return intptr_t{0}; }},
      {"VoiceEvent", [&] { return intptr_t{t->VoiceEvent(r, 1, 0, 0, 0)}; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Slot);
    const int callsBefore = host.LockCalls;
    plug->SeenMXCSR = 0;
    intptr_t answer = -1;
    EXPECT_EQ(MXCSRAfter([&] { answer = c.Call(); }), CallerMXCSR);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(IsProcessingMXCSR(plug->SeenMXCSR)) << std::hex << plug->SeenMXCSR;
    EXPECT_EQ(host.LockCalls, callsBefore + 1);
    EXPECT_EQ(host.LockDepth, 0);
  }
  EXPECT_EQ(name[0], '#') << "a failed GetName leaves the host's buffer alone";
  EXPECT_EQ(length, 2);
  EXPECT_EQ(MXCSRAfter([&] { t->DestroySelf(r); }), CallerMXCSR);
}

TEST(PlugTrampolines, CreationThatThrowsAnswersNil) {
  TMiniHost host;
  TVanticPlugRecord* made = reinterpret_cast<TVanticPlugRecord*>(1);
  auto throwing = [](TVanticHostRecord*, intptr_t) -> TVanticPlug* { throw std::bad_alloc(); };
  EXPECT_EQ(MXCSRAfter([&] { made = CreatePlugGuarded(throwing, host.Host(), 1); }), CallerMXCSR);
  EXPECT_EQ(made, nullptr);
  // A bridge refuses to run without a host object.
  auto bridge = [](TVanticHostRecord* Host, intptr_t Tag) -> TVanticPlug* {
    return new TVanticPlugBridge(Tag, Host);
  };
  EXPECT_EQ(CreatePlugGuarded(bridge, nullptr, 1), nullptr);
}

// Counts what reaches the C++ operations.
class TCountingPlug : public TVanticPlug {
 public:
  int Calls = 0;
  std::string Name;
  std::string Written;
  std::string Read;

  void ReleaseVoice(intptr_t) override { ++Calls; }
  void KillVoice(intptr_t) override { ++Calls; }
  int32_t VoiceEvent(intptr_t, int32_t, int32_t, int32_t) override { return ++Calls; }
  bool GetName(int32_t, int32_t, int32_t, std::string& Out) override {
    Out = Name;
    return !Name.empty();
  }
  void SaveLoadState(IStream* Stream, bool Save) override {
    TIStreamToStream s(Stream);
    if (Save) {
      s.WriteBuffer(Written.data(), static_cast<int32_t>(Written.size()));
    } else {
      char buffer[64];
      const int32_t n = s.Read(buffer, sizeof buffer);
      Read.assign(buffer, static_cast<size_t>(n));
    }
  }
};

TEST(PlugTrampolines, VoiceOperationsOnANilHandleDoNothing) {
  TCountingPlug plug;
  TVanticPlugRecord* r = plug.Record();
  r->Table->ReleaseVoice(r, 0);
  r->Table->KillVoice(r, 0);
  EXPECT_EQ(r->Table->VoiceEvent(r, 0, 1, 2, 3), 0);
  EXPECT_EQ(plug.Calls, 0);
  r->Table->ReleaseVoice(r, 5);
  r->Table->KillVoice(r, 5);
  EXPECT_EQ(r->Table->VoiceEvent(r, 5, 1, 2, 3), 3);
}

TEST(PlugTrampolines, GetNameStoresAtMost255BytesAndItsZero) {
  const std::string long300(300, 'x');
  // "é" (two bytes) at bytes 254 and 255 does not fit whole.
  const std::string splitChar = std::string(254, 'y') + "\xC3\xA9" + "zz";
  struct TCase {
    std::string Name;
    std::string Stored;
  } cases[] = {
      {"Cutoff", "Cutoff"},
      {long300, std::string(255, 'x')},
      {splitChar, std::string(254, 'y')},
      {std::string(255, 'w'), std::string(255, 'w')},
  };
  for (const TCase& c : cases) {
    TCountingPlug plug;
    plug.Name = c.Name;
    char buffer[VANTIC_NAME_BUFFER_SIZE + 1];
    std::memset(buffer, '#', sizeof buffer);
    plug.Record()->Table->GetName(plug.Record(), 0, 1, 0, buffer);
    EXPECT_EQ(std::string(buffer), c.Stored);
    EXPECT_EQ(buffer[VANTIC_NAME_BUFFER_SIZE], '#') << "wrote past the host's 256 bytes";
  }
  TCountingPlug nameless;
  char buffer[VANTIC_NAME_BUFFER_SIZE];
  std::memset(buffer, '#', sizeof buffer);
  nameless.Record()->Table->GetName(nameless.Record(), 0, 1, 0, buffer);
  EXPECT_EQ(buffer[0], '#');
}

// A host stream over a string; Limit bytes may be written before it fails.
struct TStringStream {
  TPlugStream Base{&Table};
  std::string Data;
  size_t ReadPos = 0;
  size_t Limit = SIZE_MAX;

  static int32_t VANTIC_CALL Read(TPlugStream* S, void* Buffer, uint32_t Count, uint32_t* Done) {
    auto* s = reinterpret_cast<TStringStream*>(S);
    const size_t n = std::min<size_t>(Count, s->Data.size() - s->ReadPos);
    std::memcpy(Buffer, s->Data.data() + s->ReadPos, n);
    s->ReadPos += n;
    *Done = static_cast<uint32_t>(n);
    return 0;
  }
  static int32_t VANTIC_CALL Write(TPlugStream* S, const void* Buffer, uint32_t Count, uint32_t* Done) {
    auto* s = reinterpret_cast<TStringStream*>(S);
    *Done = 0;
    if (s->Data.size() + Count > s->Limit) return -1;
    s->Data.append(static_cast<const char*>(Buffer), Count);
    *Done = Count;
    return 0;
  }
  static constexpr TPlugStreamTable Table = {&Read, &Write};
};

TEST(PlugTrampolines, SaveLoadStateWorksOnTheHostsStream) {
  TCountingPlug plug;
  TVanticPlugRecord* r = plug.Record();
  TStringStream stream;
  plug.Written = "state bytes";
  r->Table->SaveLoadState(r, &stream.Base, 1);
  EXPECT_EQ(stream.Data, "state bytes");
  r->Table->SaveLoadState(r, &stream.Base, 0);
  EXPECT_EQ(plug.Read, "state bytes");

  // A host stream that refuses the write: the failure stays inside.
  TStringStream full;
  full.Limit = 4;
  EXPECT_EQ(MXCSRAfter([&] { r->Table->SaveLoadState(r, &full.Base, 1); }), CallerMXCSR);
  EXPECT_EQ(full.Data, "");
}

// ---------------------------------------------------------------------------
// Tavmir.so as a host sees it

const std::string LibraryPath = std::string(TAVMIR_DIST_DIR) + "/Tavmir.so";

TEST(TavmirLibrary, LoadingAndEveryOperationKeepTheCallersMXCSR) {
  ASSERT_EQ(dlopen(LibraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "this test must be the first to load the library";
  TPluginLibrary* library = nullptr;
  EXPECT_EQ(MXCSRAfter([&] { library = new TPluginLibrary(LibraryPath); }), CallerMXCSR);
  std::unique_ptr<TPluginLibrary> owner(library);
  ASSERT_NE(library->Handle, nullptr) << dlerror();
  ASSERT_NE(library->Create, nullptr);

  TMiniHost host;
  host.ProgramPath = std::string(TAVMIR_DIST_DIR) + "/";
  TVanticPlugRecord* r = nullptr;
  EXPECT_EQ(MXCSRAfter([&] { r = library->Create(host.Host(), 9); }), CallerMXCSR);
  ASSERT_NE(r, nullptr);
  ASSERT_FALSE(host.DispatcherMXCSR.empty());
  for (uint32_t seen : host.DispatcherMXCSR) EXPECT_TRUE(IsProcessingMXCSR(seen)) << std::hex << seen;

  const TVanticPlugTable* t = r->Table;
  TVanticVoiceParams params{};
  float buffer[8] = {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
  int32_t length = 4;
  char name[VANTIC_NAME_BUFFER_SIZE];
  std::memset(name, '#', sizeof name);
  TStringStream stream;
  intptr_t answer = -1;
  struct TCase {
    const char* Slot;
    std::function<void()> Call;
    intptr_t Expected;  // the answer this stage gives
  };
  const TCase cases[] = {
      {"Dispatcher Query7", [&] { answer = t->Dispatcher(r, HPM_Query7, 3, 4); }, 2},
      {"Dispatcher 99", [&] { answer = t->Dispatcher(r, 99, 0, 0); }, 0},
      {"Idle", [&] { t->Idle(r); answer = 0; }, 0},
      {"SaveLoadState", [&] { t->SaveLoadState(r, &stream.Base, 1); answer = 0; }, 0},
      {"GetName", [&] { t->GetName(r, 0, 5, 0, name); answer = 0; }, 0},
      {"ProcessEvent", [&] { answer = t->ProcessEvent(r, PE_VoiceLimit, 8, 0); }, 0},
      {"ProcessParam inside", [&] { answer = t->ProcessParam(r, 596, 42, 0); }, 42},
      {"ProcessParam 597", [&] { answer = t->ProcessParam(r, 597, 42, 0); }, 42},
      {"ProcessParam -1", [&] { answer = t->ProcessParam(r, -1, -7, 0); }, -7},
      {"RenderGenerator", [&] { t->RenderGenerator(r, buffer, &length); answer = 0; }, 0},
      {"TriggerVoice", [&] { answer = t->TriggerVoice(r, &params, 5) != 0 ? 1 : 0; }, 1},
      {"ReleaseVoice", [&] { t->ReleaseVoice(r, 1); answer = 0; }, 0},
      {"KillVoice", [&] { t->KillVoice(r, 1); answer = 0; }, 0},
      {"VoiceEvent", [&] { answer = t->VoiceEvent(r, 1, 0, 0, 0); }, 0},
      {"Placeholder7", [&] { answer = t->Placeholder7(r); }, 0},
      {"Placeholder17", [&] { answer = t->Placeholder17(r); }, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Slot);
    answer = -1;
    EXPECT_EQ(MXCSRAfter(c.Call), CallerMXCSR);
    EXPECT_EQ(answer, c.Expected);
  }
  EXPECT_STREQ(name, "Main - Volume sustain");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(buffer[0], 0.25f);
  EXPECT_EQ(stream.Data.substr(0, 4), std::string("\x13\0\0\0", 4));  // a version-19 state
  EXPECT_EQ(MXCSRAfter([&] { t->DestroySelf(r); }), CallerMXCSR);
}

}  // namespace
