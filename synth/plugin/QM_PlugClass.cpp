#include "QM_PlugClass.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/SysTools.h"

static_assert(std::is_standard_layout_v<TVanticPlug::THostView>,
              "the host's record must start a standard-layout object");
static_assert(offsetof(TVanticPlug::THostView, Record) == 0, "the record starts the view");

namespace {

// Every host-facing operation runs here: the caller's MXCSR is saved, the
// processing value loaded, and on the way out (normal or thrown) the caller's
// value comes back exactly. A thrown operation answers Failure.
template <typename R, typename Op>
R Guarded(R Failure, Op&& Operation) noexcept {
  TFPGuard guard(false, true);
  try {
    return Operation();
  } catch (...) {
    return Failure;
  }
}

template <typename Op>
void GuardedVoid(Op&& Operation) noexcept {
  TFPGuard guard(false, true);
  try {
    Operation();
  } catch (...) {
  }
}

// The host's stream in the shape the state code reads and writes. It lives on
// the trampoline's stack for one call, so the reference count only counts.
class THostStream final : public IStream {
 public:
  explicit THostStream(TPlugStream* Stream) : stream_(Stream) {}

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }

  int32_t Read(void* Buffer, uint32_t Count, uint32_t* Done) override {
    if (Done) *Done = 0;
    if (!stream_->Table || !stream_->Table->Read) return StreamStatusFailed;
    uint32_t done = 0;
    const int32_t status = stream_->Table->Read(stream_, Buffer, Count, &done);
    if (Done) *Done = done;
    return status;
  }

  int32_t Write(const void* Buffer, uint32_t Count, uint32_t* Done) override {
    if (Done) *Done = 0;
    if (!stream_->Table || !stream_->Table->Write) return StreamStatusFailed;
    uint32_t done = 0;
    const int32_t status = stream_->Table->Write(stream_, Buffer, Count, &done);
    if (Done) *Done = done;
    return status;
  }

  // The host's stream table has no seek.
  int32_t Seek(int64_t, uint32_t, uint64_t* NewPosition) override {
    if (NewPosition) *NewPosition = 0;
    return StreamStatusFailed;
  }

 private:
  TPlugStream* stream_;
  uint32_t refs_ = 1;
};

// ---- Trampolines, slot by slot

void VANTIC_CALL DestroySelfT(TVanticPlugRecord* Self) {
  GuardedVoid([&] { TVanticPlug::FromRecord(Self)->DestroySelf(); });
}

intptr_t VANTIC_CALL DispatcherT(TVanticPlugRecord* Self, int32_t ID, int32_t Index,
                                 intptr_t Value) {
  return Guarded<intptr_t>(0, [&] { return TVanticPlug::FromRecord(Self)->Dispatcher(ID, Index, Value); });
}

void VANTIC_CALL IdleT(TVanticPlugRecord* Self) {
  GuardedVoid([&] { TVanticPlug::FromRecord(Self)->Idle(); });
}

void VANTIC_CALL SaveLoadStateT(TVanticPlugRecord* Self, TPlugStream* Stream, int32_t Save) {
  if (!Stream) return;
  GuardedVoid([&] {
    THostStream stream(Stream);
    TVanticPlug::FromRecord(Self)->SaveLoadState(&stream, Save != 0);
  });
}

void VANTIC_CALL GetNameT(TVanticPlugRecord* Self, int32_t Section, int32_t Index, int32_t Value,
                          char* Name) {
  if (!Name) return;
  GuardedVoid([&] {
    std::string name;
    if (TVanticPlug::FromRecord(Self)->GetName(Section, Index, Value, name)) StoreHostName(Name, name);
  });
}

int32_t VANTIC_CALL ProcessEventT(TVanticPlugRecord* Self, int32_t EventID, int32_t EventValue,
                                  int32_t Flags) {
  return Guarded<int32_t>(0, [&] {
    return TVanticPlug::FromRecord(Self)->ProcessEvent(EventID, EventValue, Flags);
  });
}

int32_t VANTIC_CALL ProcessParamT(TVanticPlugRecord* Self, int32_t Index, int32_t Value,
                                  int32_t Flags) {
  return Guarded<int32_t>(0, [&] {
    return TVanticPlug::FromRecord(Self)->ProcessParam(Index, Value, Flags);
  });
}

void VANTIC_CALL RenderGeneratorT(TVanticPlugRecord* Self, float* Buffer, int32_t* Length) {
  GuardedVoid([&] { TVanticPlug::FromRecord(Self)->RenderGenerator(Buffer, Length); });
}

intptr_t VANTIC_CALL TriggerVoiceT(TVanticPlugRecord* Self, TVanticVoiceParams* Params,
                                   intptr_t HostTag) {
  return Guarded<intptr_t>(0, [&] {
    return TVanticPlug::FromRecord(Self)->TriggerVoice(Params, HostTag);
  });
}

void VANTIC_CALL ReleaseVoiceT(TVanticPlugRecord* Self, intptr_t Voice) {
  if (!Voice) return;
  GuardedVoid([&] { TVanticPlug::FromRecord(Self)->ReleaseVoice(Voice); });
}

void VANTIC_CALL KillVoiceT(TVanticPlugRecord* Self, intptr_t Voice) {
  if (!Voice) return;
  GuardedVoid([&] { TVanticPlug::FromRecord(Self)->KillVoice(Voice); });
}

int32_t VANTIC_CALL VoiceEventT(TVanticPlugRecord* Self, intptr_t Voice, int32_t EventID,
                                int32_t EventValue, int32_t Flags) {
  if (!Voice) return 0;
  return Guarded<int32_t>(0, [&] {
    return TVanticPlug::FromRecord(Self)->VoiceEvent(Voice, EventID, EventValue, Flags);
  });
}

// Slots 7 and 13 to 17 have no defined operation: a host that calls one
// gets 0 and nothing happens.
intptr_t VANTIC_CALL PlaceholderT(TVanticPlugRecord*) { return 0; }

const TVanticPlugTable PlugTable = {
    DestroySelfT,     DispatcherT,  IdleT,         SaveLoadStateT, GetNameT,
    ProcessEventT,    ProcessParamT, PlaceholderT, RenderGeneratorT, TriggerVoiceT,
    ReleaseVoiceT,    KillVoiceT,   VoiceEventT,   PlaceholderT,   PlaceholderT,
    PlaceholderT,     PlaceholderT, PlaceholderT,
};

}  // namespace

const TVanticPlugTable& VanticPlugTable() { return PlugTable; }

TVanticPlug::TVanticPlug() : View{} {
  View.Record.Table = &PlugTable;
  View.Owner = this;
}

TVanticPlug::~TVanticPlug() = default;

TVanticPlug* TVanticPlug::FromRecord(TVanticPlugRecord* R) {
  return reinterpret_cast<THostView*>(R)->Owner;
}

void TVanticPlug::DestroySelf() { delete this; }
intptr_t TVanticPlug::Dispatcher(int32_t, int32_t, intptr_t) { return 0; }
void TVanticPlug::Idle() {}
void TVanticPlug::SaveLoadState(IStream*, bool) {}
bool TVanticPlug::GetName(int32_t, int32_t, int32_t, std::string&) { return false; }
int32_t TVanticPlug::ProcessEvent(int32_t, int32_t, int32_t) { return 0; }
int32_t TVanticPlug::ProcessParam(int32_t, int32_t, int32_t) { return 0; }
void TVanticPlug::RenderGenerator(float*, int32_t*) {}
intptr_t TVanticPlug::TriggerVoice(TVanticVoiceParams*, intptr_t) { return 0; }
void TVanticPlug::ReleaseVoice(intptr_t) {}
void TVanticPlug::KillVoice(intptr_t) {}
int32_t TVanticPlug::VoiceEvent(intptr_t, int32_t, int32_t, int32_t) { return 0; }

TVanticPlugRecord* CreatePlugGuarded(TPlugFactory Create, TVanticHostRecord* Host, intptr_t Tag) {
  return Guarded<TVanticPlugRecord*>(nullptr, [&]() -> TVanticPlugRecord* {
    TVanticPlug* plug = Create(Host, Tag);
    return plug ? plug->Record() : nullptr;
  });
}

void StoreHostName(char* Name, std::string_view Text) {
  size_t n = Text.size();
  if (n > VANTIC_NAME_BUFFER_SIZE - 1) {
    n = VANTIC_NAME_BUFFER_SIZE - 1;
    // Byte n starts the part cut off; when it continues a character, that
    // character goes too.
    while (n > 0 && (static_cast<uint8_t>(Text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(Name, Text.data(), n);
  Name[n] = '\0';
}
