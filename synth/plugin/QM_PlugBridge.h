#pragma once
// The plugin bridge: the layer between the host-facing base class and the
// engine. It keeps the host object and the instance's services (message
// queue, renderer, render scratch block, editor, the host's program folder)
// and offers the helpers through which the engine talks to the host: hints,
// progress texts, host-supplied menus, value texts and state files. The unit
// also keeps the list of live plugin objects of the library.
//
// Construction, destruction, the dispatcher, idle, the hint and menu routines
// run on the GUI thread. VoiceLimit is the one field the audio thread reads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dsp/AudioRenderer.h"
#include "EditorServices.h"
#include "QM_PlugClass.h"
#include "QuickLFLists.h"
#include "core/QuickLists.h"

// Holds the host's Lock from construction to destruction, so no return path
// and no exception can leave the host locked. The host's lock nests.
class THostLock {
 public:
  explicit THostLock(TVanticHostRecord* Host) : FHost(Host) { FHost->Table->Lock(FHost); }
  ~THostLock() { FHost->Table->Unlock(FHost); }
  THostLock(const THostLock&) = delete;
  THostLock& operator=(const THostLock&) = delete;

 private:
  TVanticHostRecord* FHost;
};

// The click event of an item FillHostMenu adds: Code (Obj, Sender).
struct THostMenuClick {
  void* Obj = nullptr;
  void (*Code)(void* Obj, void* Sender) = nullptr;
};

// The menu FillHostMenu fills; the control library's popup menu implements it.
class IHostMenu {
 public:
  virtual int32_t Count() const = 0;
  virtual void DeleteLast() = 0;
  // Appends an item the menu owns.
  virtual void Add(const std::string& Caption, int32_t Tag, bool Checked, bool Enabled,
                   const THostMenuClick& OnClick) = 0;

 protected:
  ~IHostMenu() = default;
};

// Units of ShowPitchHint.
enum : int32_t {
  PitchHintOctave = -1,
  PitchHintSemitone = 0,
  PitchHintCent = 1,
  PitchHintHz = 2,
};

class TVanticPlugBridge : public TVanticPlug {
 public:
  // Host must be a host object with its table. The library's start-up
  // (StartLibrary) has run.
  TVanticPlugBridge(intptr_t Tag, TVanticHostRecord* Host);
  // Frees the renderer, the queue, the editor and the scratch block and
  // leaves the plugin list. DestroySelf reaches it through delete.
  ~TVanticPlugBridge() override;

  // HPM_SetAnimationInterval and HPM_EditorCommand; 0 for every other ID.
  intptr_t Dispatcher(int32_t ID, int32_t Index, intptr_t Value) override;
  void Idle() override;
  // PE_VoiceLimit stores EventValue in VoiceLimit; answers 0.
  int32_t ProcessEvent(int32_t EventID, int32_t EventValue, int32_t Flags) override;

  // The host's hint bar (OnHint) and its progress text (PHM_ShowProgress).
  void ShowHintMsg(const std::string& Text);
  void SendHostText(const std::string& Text);

  // The progress hook of the creating thread (a TProgressCallback's Code,
  // Obj the bridge): "^." and 'a' + the step 0..20, then this thread's
  // ProgressText; the text alone when Total < 1.
  static void ReportProgress(void* Obj, void* Sender, int32_t Position, int32_t Total);

  // Value texts shown through ShowHintMsg.
  void ShowRatioHint(int32_t A, int32_t B);      // PercentToText (A / B)
  void ShowPitchHint(int32_t Value, int32_t Unit);  // "+1 semitone", "-2 cents", "+3 Hz"
  void ShowValue64Hint(int32_t Value);           // PanToText (Value / 64)
  void ShowTimeHint(int32_t Value);              // 48ths as "2:04"

  // Cuts Menu down to KeepCount items, then appends the host's items of
  // MenuID (PHM_GetMenuItem, Index 0, 1, ... until the host answers nil).
  void FillHostMenu(IHostMenu& Menu, int32_t MenuID, int32_t KeepCount,
                    const THostMenuClick& OnClick);

  // ScratchBuffer nil, ScratchSize 0.
  void FreeScratchBuffer();

  TVanticHostRecord* Host;                  // not owned
  std::unique_ptr<IEditorServices> EditorForm;  // set by the engine
  std::unique_ptr<TAudioRenderer> Renderer;
  float* ScratchBuffer = nullptr;           // std::malloc block the render grows
  int32_t ScratchSize = 0;                  // capacity in frames
  std::atomic<int32_t> VoiceLimit{0};       // 0 = no limit; read by the audio thread
  std::string ProgramPath;                  // the host's program folder, ending in '/'
  std::unique_ptr<TMLFMsgHandler> MsgQueue;

 private:
  intptr_t AskHost(int32_t ID, int32_t Index, intptr_t Value);
  void LoadSignalLibrary();
  void ReleaseResources() noexcept;
};

// Saves Plugin's state into FileName (Save) or loads it from there. A save
// goes to a temporary file in the same folder that replaces FileName only once
// it is complete and on the disk, so a failed save leaves the old file as it
// was. Throws EStreamError when the file cannot be read or written; whatever
// the plugin's SaveLoadState throws reaches the caller as well.
void SaveLoadStateFile(TVanticPlug& Plugin, const std::string& FileName, bool Save);
// The largest state file SaveLoadStateFile reads: far above any real state.
constexpr int64_t MaxStateFileSize = int64_t{64} << 20;

// True when Control belongs to Plugin's editor. Without an editor nothing
// does.
bool OwnsControl(const TVanticPlugBridge& Plugin, const void* Control);

// Text without its leading hint codes ("^a^bText" and "^_skip^Text" give
// "Text").
std::string StripHintCodes(std::string_view Text);

// The library's one helper object for the application's events.
class TPlugHelper {
 public:
  intptr_t HostMainWindow = 0;  // the last PHM_GetMainWindow answer

  void GetHostMainWindow(intptr_t& Handle) const { Handle = HostMainWindow; }
  // Sends the long part of Hint (after its "|", or all of it) to the
  // instance whose editor owns MouseControl, searching from the newest; to
  // the first instance when none does. Nothing without instances.
  void RouteAppHint(const std::string& Hint, const void* MouseControl) const;
};

// Unit globals, made on first use.
TQuickList& PluginList();  // every live TVanticPlugBridge, unordered
TPlugHelper& PlugHelper();
// The folder of the module that holds this code (Tavmir.so), absolute and
// ending in '/'.
const std::string& PluginPath();

// Unit start-up: the library folder, the helper and the plugin list.
void StartPlugBridge();
