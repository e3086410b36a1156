#include "PluginHost.h"

#include "HostTexts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

int32_t FloatBits32(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void HostDiagnostic(const char* text) { std::fprintf(stderr, "tavmir-host: %s\n", text); }

}  // namespace

// Holds the host lock for one audio call, so the plugin's control-side
// routines that take Lock keep the audio thread out.
class TPluginHost::TLockGuard {
 public:
  explicit TLockGuard(TPluginHost& host) : host_(host) { host_.OnLock(); }
  ~TLockGuard() { host_.OnUnlock(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TPluginHost& host_;
};

TPluginHost::TPluginHost(const TPluginLibrary& library)
    : library_(library),
      voices_(std::make_unique<THostVoiceTable>(THostSettings{}.VoiceCapacity)) {
  InitHostObject(&object_, this);
}

TPluginHost::~TPluginHost() { Destroy(); }

bool TPluginHost::Start(const THostSettings& settings, intptr_t tag) {
  if (plugin_) throw std::logic_error("the host runs an instance already");
  if (!library_.Loaded()) {
    error_ = library_.Error().empty() ? "no plugin loaded" : library_.Error();
    return false;
  }
  if (settings.BlockLength < 1 || settings.SampleRate < 1)
    throw std::invalid_argument("block length and sample rate must be positive");
  settings_ = settings;
  programPath_ = library_.Folder();
  voices_ = std::make_unique<THostVoiceTable>(settings.VoiceCapacity);
  killList_.reserve(voices_->Capacity());
  output_.assign(2 * static_cast<size_t>(settings.BlockLength), 0.0f);
  frames_.store(0, std::memory_order_release);

  plugin_ = library_.CreateInstance()(&object_.Record, tag);
  if (!plugin_) {
    error_ = "the plugin created no instance";
    return false;
  }
  if (!plugin_->Table || !plugin_->Info) {
    error_ = "the plugin instance has no operation table or info record";
    return false;
  }
  if (plugin_->Info->LayoutVersion != VANTIC_LAYOUT_VERSION) {
    error_ = "the plugin's layout version is " + std::to_string(plugin_->Info->LayoutVersion) +
             ", this host knows version " + std::to_string(VANTIC_LAYOUT_VERSION);
    return false;
  }
  usable_ = true;

  Dispatch(HPM_SetSampleRate, 0, settings.SampleRate);
  Dispatch(HPM_SetBlockLength, 0, settings.BlockLength);
  Dispatch(HPM_SetFlags, 0, settings.RenderQuality ? HPM_FLAG_RENDER_QUALITY : 0);
  Event(PE_Tempo, FloatBits32(settings.Tempo), 0);
  timebase_ = HostTimebase;
  Dispatch(HPM_SetTimebase, 0, reinterpret_cast<intptr_t>(&timebase_));
  Dispatch(HPM_Reset, 0, 0);
  return true;
}

void TPluginHost::Destroy() {
  if (!usable_) return;  // never created, or of a layout this host does not know
  Idle();
  plugin_->Table->DestroySelf(plugin_);
  plugin_ = nullptr;
  usable_ = false;
  if (lockDepth_.load(std::memory_order_relaxed) != 0) {
    lockErrors_.fetch_add(1, std::memory_order_relaxed);
    HostDiagnostic("the plugin left the host lock held");
  }
}

intptr_t TPluginHost::Dispatch(int32_t id, int32_t index, intptr_t value) {
  return plugin_->Table->Dispatcher(plugin_, id, index, value);
}

int32_t TPluginHost::Param(int32_t index, int32_t value, int32_t flags) {
  return plugin_->Table->ProcessParam(plugin_, index, value, flags);
}

int32_t TPluginHost::Event(int32_t id, int32_t value, int32_t flags) {
  return plugin_->Table->ProcessEvent(plugin_, id, value, flags);
}

void TPluginHost::Idle() { plugin_->Table->Idle(plugin_); }

std::string TPluginHost::ParamName(int32_t index) {
  char name[256];
  std::memset(name, 0, sizeof name);
  plugin_->Table->GetName(plugin_, 0, index, 0, name);
  return std::string(name, strnlen(name, sizeof name));
}

void TPluginHost::SetMixTracks(int32_t count) {
  tracks_.assign(count > 0 ? count : 0,
                 std::vector<float>(2 * static_cast<size_t>(settings_.BlockLength), 0.0f));
  if (count > 0 && usable_) Dispatch(HPM_SetTrackCount, 0, count);
}

const float* TPluginHost::MixTrack(int32_t track) const {
  if (track < 0 || track >= static_cast<int32_t>(tracks_.size())) return nullptr;
  return tracks_[track].data();
}

intptr_t TPluginHost::StartNote(int32_t note, int32_t velocity) {
  TLockGuard guard(*this);
  const intptr_t tag = voices_->Add(note, velocity);
  if (tag == 0) {
    HostDiagnostic("too many notes at once: a note was dropped");
    return 0;
  }
  const intptr_t handle = plugin_->Table->TriggerVoice(plugin_, voices_->Record(tag), tag);
  if (handle == 0) {
    voices_->Drop(tag);
    return 0;
  }
  voices_->SetHandle(tag, handle);
  return tag;
}

void TPluginHost::ReleaseNote(intptr_t tag, int32_t releaseVelocity) {
  TLockGuard guard(*this);
  const intptr_t handle = voices_->Handle(tag);
  if (handle == 0) return;  // ended already
  voices_->SetReleaseVelocity(tag, releaseVelocity);
  plugin_->Table->ReleaseVoice(plugin_, handle);
}

void TPluginHost::KillNote(intptr_t tag) {
  TLockGuard guard(*this);
  const intptr_t handle = voices_->Handle(tag);
  if (handle == 0) return;
  plugin_->Table->KillVoice(plugin_, handle);
  kills_.fetch_add(1, std::memory_order_relaxed);
  voices_->Drop(tag);
}

int32_t TPluginHost::RenderBlock(int32_t frames) {
  if (frames == 0) frames = settings_.BlockLength;
  if (frames < 1 || frames > settings_.BlockLength)
    throw std::invalid_argument("a block holds 1 to the block length frames");
  std::fill(output_.begin(), output_.begin() + 2 * static_cast<size_t>(frames), 0.0f);
  for (auto& track : tracks_) std::fill(track.begin(), track.end(), 0.0f);
  int32_t length = frames;
  {
    TLockGuard guard(*this);
    plugin_->Table->RenderGenerator(plugin_, output_.data(), &length);
  }
  if (length < 0 || length > frames) length = frames;
  frames_.fetch_add(length, std::memory_order_acq_rel);
  KillPendingVoices();
  return length;
}

void TPluginHost::KillPendingVoices() {
  // The voice table's mutex is free while the plugin runs: a kill may report
  // its voice ended from inside.
  TLockGuard guard(*this);
  voices_->TakePending(killList_);
  for (const TPendingKill& kill : killList_) {
    if (kill.Handle != 0) {
      plugin_->Table->KillVoice(plugin_, kill.Handle);
      kills_.fetch_add(1, std::memory_order_relaxed);
    }
    voices_->Drop(kill.Tag);
  }
}

double TPluginHost::SongTime() const {
  const double frames = static_cast<double>(FramesRendered());
  return frames * settings_.Tempo * timebase_.TicksPerBeat / (60.0 * settings_.SampleRate);
}

std::vector<THostMessage> TPluginHost::Messages() {
  std::lock_guard<std::mutex> guard(logMutex_);
  return messages_;
}

std::vector<TParamChange> TPluginHost::ParamChanges() {
  std::lock_guard<std::mutex> guard(logMutex_);
  return paramChanges_;
}

// ---- the host's side of the plugin's calls ----------------------------------

intptr_t TPluginHost::OnDispatcher(intptr_t tag, int32_t id, int32_t index, intptr_t value,
                                   uint32_t mxcsr) {
  {
    std::lock_guard<std::mutex> guard(logMutex_);
    messages_.push_back({tag, id, index, value, mxcsr});
  }
  switch (id) {
    case PHM_GetMainWindow:
      return 0;
    case PHM_GetProgramPath:
      return reinterpret_cast<intptr_t>(programPath_.c_str());
    case PHM_GetMenuItem:
      return 0;
    case PHM_ShowProgress:
      OnHint(reinterpret_cast<const char*>(value));
      return 0;
    default:
      return 0;
  }
}

void TPluginHost::OnParamChanged(intptr_t tag, int32_t index, int32_t value) {
  std::lock_guard<std::mutex> guard(logMutex_);
  paramChanges_.push_back({tag, index, value});
}

void TPluginHost::OnHint(const char* text) {
  if (!text) return;
  const std::string shown = StripHostTextCodes(text);
  if (!shown.empty()) std::fprintf(stderr, "%s\n", shown.c_str());
}

void TPluginHost::OnVoiceEnded(intptr_t tag, int32_t code) {
  if (code == -1)
    voices_->MarkSilent(tag);
  else if (code == 0)
    voices_->Drop(tag);
}

intptr_t TPluginHost::OnVoiceDispatcher(intptr_t tag, int32_t id) {
  return voices_->Answer(tag, id);
}

void TPluginHost::OnLock() {
  lock_.lock();
  lockOwner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  lockDepth_.fetch_add(1, std::memory_order_relaxed);
}

void TPluginHost::OnUnlock() {
  // Only the holder may unlock; anything else is the caller's fault and must
  // not release a lock another thread holds.
  if (lockOwner_.load(std::memory_order_relaxed) != std::this_thread::get_id() ||
      lockDepth_.load(std::memory_order_relaxed) == 0) {
    lockErrors_.fetch_add(1, std::memory_order_relaxed);
    HostDiagnostic("Unlock without a matching Lock");
    return;
  }
  if (lockDepth_.fetch_sub(1, std::memory_order_relaxed) == 1)
    lockOwner_.store(std::thread::id(), std::memory_order_relaxed);
  lock_.unlock();
}

float* TPluginHost::OnMixBuffer(int32_t track) {
  if (track < 0 || track >= static_cast<int32_t>(tracks_.size())) return nullptr;
  return tracks_[track].data();
}

void TPluginHost::OnLockMix() {
  mixLock_.lock();
  mixOwner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  mixDepth_.store(1, std::memory_order_relaxed);
  mixLocks_.fetch_add(1, std::memory_order_relaxed);
}

void TPluginHost::OnUnlockMix() {
  if (mixOwner_.load(std::memory_order_relaxed) != std::this_thread::get_id() ||
      mixDepth_.load(std::memory_order_relaxed) == 0) {
    lockErrors_.fetch_add(1, std::memory_order_relaxed);
    HostDiagnostic("UnlockMix without a matching LockMix");
    return;
  }
  mixUnlocks_.fetch_add(1, std::memory_order_relaxed);
  mixDepth_.store(0, std::memory_order_relaxed);
  mixOwner_.store(std::thread::id(), std::memory_order_relaxed);
  mixLock_.unlock();
}
