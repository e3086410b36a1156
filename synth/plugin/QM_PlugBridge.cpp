#include "QM_PlugBridge.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "core/AllTools.h"
#include "AtomicFile.h"
#include "dsp/DSP_IPP.h"
#include "LibraryLoader.h"
#include "QM_Extra.h"
#include "core/ValueTexts.h"
#include "core/WinTools.h"

namespace {

// A TStream seen as an IStream, for handing a file or memory stream to a
// plugin's SaveLoadState. It lives on the caller's stack for one call and
// remembers whether a write fell short or a seek failed, so a save that the
// plugin did not notice failing is still caught.
class TStreamAsIStream final : public IStream {
 public:
  explicit TStreamAsIStream(TStream& Stream) : stream_(Stream) {}

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }

  int32_t Read(void* Buffer, uint32_t Count, uint32_t* Done) override {
    const int32_t n = stream_.Read(Buffer, static_cast<int32_t>(std::min<uint32_t>(Count, INT32_MAX)));
    if (Done) *Done = n > 0 ? static_cast<uint32_t>(n) : 0;
    return n < 0 ? StreamStatusFailed : StreamStatusOK;  // a short read is the end of the data
  }

  int32_t Write(const void* Buffer, uint32_t Count, uint32_t* Done) override {
    const int32_t want = static_cast<int32_t>(std::min<uint32_t>(Count, INT32_MAX));
    const int32_t n = stream_.Write(Buffer, want);
    if (Done) *Done = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (n == want && static_cast<uint32_t>(want) == Count) return StreamStatusOK;
    failed_ = true;
    return StreamStatusFailed;
  }

  int32_t Seek(int64_t Move, uint32_t Origin, uint64_t* NewPosition) override {
    if (NewPosition) *NewPosition = 0;
    const int64_t position = Origin <= soEnd ? stream_.Seek(Move, static_cast<int>(Origin)) : -1;
    if (position < 0) {
      failed_ = true;
      return StreamStatusFailed;
    }
    if (NewPosition) *NewPosition = static_cast<uint64_t>(position);
    return StreamStatusOK;
  }

  bool Failed() const { return failed_; }

 private:
  TStream& stream_;
  uint32_t refs_ = 1;
  bool failed_ = false;
};

std::string PitchHintText(int32_t Value, int32_t Unit) {
  std::string text = (Value >= 0 ? "+" : "") + std::to_string(Value);
  switch (Unit) {
    case PitchHintOctave: text += " octave"; break;
    case PitchHintSemitone: text += " semitone"; break;
    case PitchHintCent: text += " cent"; break;
    case PitchHintHz: text += " Hz"; break;
    default: return text;
  }
  const int64_t magnitude = Value < 0 ? -static_cast<int64_t>(Value) : Value;
  if (magnitude >= 2 && Unit < PitchHintHz) text += 's';
  return text;
}

// An object of this module: its address names the module's file.
const char ModuleAnchor = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Unit globals

TQuickList& PluginList() {
  static TQuickList list(false);
  return list;
}

TPlugHelper& PlugHelper() {
  static TPlugHelper helper;
  return helper;
}

const std::string& PluginPath() {
  // dladdr names the file of the module that holds the anchor; the folder
  // comes back absolute (symbolic links resolved) with its trailing '/', with
  // no limit on its length.
  static const std::string path = ModuleFolderOf(&ModuleAnchor);
  return path;
}

void StartPlugBridge() {
  // The heap already hands out 16-byte aligned blocks to every thread, and
  // no number text depends on the locale: nothing to switch for either.
  PluginPath();
  PlugHelper();
  PluginList();
}

// ---------------------------------------------------------------------------
// TVanticPlugBridge

TVanticPlugBridge::TVanticPlugBridge(intptr_t Tag, TVanticHostRecord* Host) : Host(Host) {
  if (!Host || !Host->Table) throw std::invalid_argument("no host object");
  SetTag(Tag);
  try {
    MsgQueue = std::make_unique<TMLFMsgHandler>(4);
    PluginList().Add(this);
    // The application object's switches and events (main form on the task
    // bar, the main-form handle and hint events, its window handle, its own
    // idle hint) belong to the platform's application facade, which has
    // nothing to set in a build without an editor.
    PlugHelper().HostMainWindow = AskHost(PHM_GetMainWindow, 0, 0);
    Renderer = std::make_unique<TAudioRenderer>();
    Renderer->SetSampleRate(44100);
    ProgressHandler = TProgressCallback{this, &TVanticPlugBridge::ReportProgress};

    // A host that reports no folder gets the plugin's own: in the program
    // folder layout they are the same, and the search path is never used.
    const char* folder = reinterpret_cast<const char*>(AskHost(PHM_GetProgramPath, 0, 0));
    ProgramPath = folder && *folder ? std::string(folder) : PluginPath();
    AddTrailingBackslash(ProgramPath);
    LoadSignalLibrary();
  } catch (...) {
    ReleaseResources();
    throw;
  }
}

TVanticPlugBridge::~TVanticPlugBridge() { ReleaseResources(); }

void TVanticPlugBridge::ReleaseResources() noexcept {
  Renderer.reset();
  MsgQueue.reset();
  EditorForm.reset();
  FreeScratchBuffer();
  PluginList().Remove(this);
  // The creating thread's hook must not outlive the object it calls.
  if (ProgressHandler.Obj == this) ProgressHandler = TProgressCallback{};
}

intptr_t TVanticPlugBridge::AskHost(int32_t ID, int32_t Index, intptr_t Value) {
  return Host->Table->Dispatcher(Host, Tag(), ID, Index, Value);
}

void TVanticPlugBridge::LoadSignalLibrary() {
  // The library loads once per process: the first instance's folder wins.
  if (IPPLibraryHandle.load(std::memory_order_acquire)) return;
  IPPLibraryName = IPPLibraryPathIn(ProgramPath);
  if (LoadIPPLibrary()) return;
  if (!IPPLibraryHandle.load(std::memory_order_acquire))
    SendHostText("The signal-processing library is not available: cannot load \"" +
                 IPPLibraryName + "\"");
  else
    SendHostText("The signal-processing library \"" + IPPLibraryName +
                 "\" lacks entry points; the features that need them are not available");
}

intptr_t TVanticPlugBridge::Dispatcher(int32_t ID, int32_t Index, intptr_t Value) {
  switch (ID) {
    case HPM_SetAnimationInterval:
      if (EditorForm) EditorForm->SetAnimationInterval(static_cast<int32_t>(Value));
      return 0;
    case HPM_EditorCommand:
      return EditorForm && EditorForm->NavigateQuickPopup(Index, static_cast<int32_t>(Value)) ? 1 : 0;
    default:
      return 0;
  }
}

// The hint follows the control under the mouse only through this call. Only
// an editor has controls, and without one no control is under the mouse.
void TVanticPlugBridge::Idle() {}

int32_t TVanticPlugBridge::ProcessEvent(int32_t EventID, int32_t EventValue, int32_t) {
  if (EventID == PE_VoiceLimit) VoiceLimit.store(EventValue, std::memory_order_relaxed);
  return 0;
}

void TVanticPlugBridge::ShowHintMsg(const std::string& Text) {
  Host->Table->OnHint(Host, Tag(), Text.c_str());
}

void TVanticPlugBridge::SendHostText(const std::string& Text) {
  AskHost(PHM_ShowProgress, 0, reinterpret_cast<intptr_t>(Text.c_str()));
}

void TVanticPlugBridge::ReportProgress(void* Obj, void*, int32_t Position, int32_t Total) {
  auto* self = static_cast<TVanticPlugBridge*>(Obj);
  // An instance destroyed on another thread could not clear this thread's
  // hook: it is no longer in the list then.
  if (PluginList().IndexOf(self) < 0) return;
  std::string text;
  if (Total >= 1) {
    const int32_t step = MulDivInt(Clamp(Position, 0, Total), 20, Total);
    text = "^.";
    text += static_cast<char>('a' + step);
  }
  text += ProgressText;
  self->SendHostText(text);
}

void TVanticPlugBridge::ShowRatioHint(int32_t A, int32_t B) {
  ShowHintMsg(PercentToText(static_cast<double>(A) / B));
}

void TVanticPlugBridge::ShowPitchHint(int32_t Value, int32_t Unit) {
  ShowHintMsg(PitchHintText(Value, Unit));
}

void TVanticPlugBridge::ShowValue64Hint(int32_t Value) { ShowHintMsg(PanToText(Value / 64.0)); }

void TVanticPlugBridge::ShowTimeHint(int32_t Value) {
  ShowHintMsg(std::to_string(Value / 48) + ":" + ZeroPadInt(Value % 48, 2));
}

void TVanticPlugBridge::FillHostMenu(IHostMenu& Menu, int32_t MenuID, int32_t KeepCount,
                                     const THostMenuClick& OnClick) {
  while (Menu.Count() > 0 && Menu.Count() > KeepCount) Menu.DeleteLast();
  for (int32_t index = 0; index < INT32_MAX; ++index) {
    const auto* item =
        reinterpret_cast<const TVanticMenuItem*>(AskHost(PHM_GetMenuItem, MenuID, index));
    if (!item) break;
    Menu.Add(item->Caption ? item->Caption : "", index, (item->Flags & VANTIC_MENU_CHECKED) != 0,
             (item->Flags & VANTIC_MENU_DISABLED) == 0, OnClick);
  }
}

void TVanticPlugBridge::FreeScratchBuffer() {
  std::free(ScratchBuffer);
  ScratchBuffer = nullptr;
  ScratchSize = 0;
}

// ---------------------------------------------------------------------------
// Unit routines

void SaveLoadStateFile(TVanticPlug& Plugin, const std::string& FileName, bool Save) {
  if (!Save) {
    TFileStream file(FileName, TFileMode::OpenRead, MaxStateFileSize);
    TStreamAsIStream stream(file);
    Plugin.SaveLoadState(&stream, false);
    return;
  }
  // The state is collected first and written out at once, so nothing on the
  // disk changes until all of it is there.
  TMemoryStream data;
  TStreamAsIStream stream(data);
  Plugin.SaveLoadState(&stream, true);
  if (stream.Failed()) throw EStreamError("cannot save \"" + FileName + "\": the state could not be written");
  const std::string_view bytes(reinterpret_cast<const char*>(data.Memory()),
                               static_cast<size_t>(data.Size()));
  std::string error;
  if (!AtomicSaveFile(FileName, bytes, 0666, &error))
    throw EStreamError("cannot save \"" + FileName + "\": " + error);
}

bool OwnsControl(const TVanticPlugBridge& Plugin, const void* Control) {
  if (!Plugin.EditorForm || !Control) return false;
  // The editor is asked here once its services answer whether a control is
  // one of its own (by owner, or by window under EditorHandle). Until then
  // no control belongs to any instance.
  return false;
}

std::string StripHintCodes(std::string_view Text) {
  size_t start = 0;
  while (Text.size() - start >= 2 && Text[start] == '^') {
    const char code = Text[start + 1];
    if (code == '^' || code == '_' || code == '`') {
      const size_t next = Text.find('^', start + 2);
      start = next == std::string_view::npos ? start + 2 : next + 1;
    } else {
      start += 2;
    }
  }
  return std::string(Text.substr(start));
}

void TPlugHelper::RouteAppHint(const std::string& Hint, const void* MouseControl) const {
  TQuickList& list = PluginList();
  if (list.Count() == 0) return;
  auto* target = static_cast<TVanticPlugBridge*>(list.Items(0));
  for (int32_t i = list.Count() - 1; i >= 0; --i) {
    auto* plugin = static_cast<TVanticPlugBridge*>(list.Items(i));
    if (OwnsControl(*plugin, MouseControl)) {
      target = plugin;
      break;
    }
  }
  const size_t bar = Hint.find('|');
  target->ShowHintMsg(bar == std::string::npos ? Hint : Hint.substr(bar + 1));
}
