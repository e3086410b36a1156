#pragma once
// The host object and one plugin instance it runs. The host creates the
// instance through the library's export, runs the common start-up and then
// drives it: control calls (parameters, messages, events, idle) from the
// thread that created the instance, audio calls (render, voice start, release
// and kill) from one audio thread, which holds the host lock around each.
//
// What the plugin asks of the host:
// - Dispatcher: PHM_GetMainWindow 0, PHM_GetProgramPath the plugin's folder,
//   PHM_GetMenuItem nil, PHM_ShowProgress printed; every message is recorded.
// - OnHint and progress texts go to stderr without their hint codes;
//   OnParamChanged is recorded.
// - Lock/Unlock: one recursive mutex with a counted depth; an Unlock without
//   its Lock is counted as an error and changes nothing.
// - LockMix/UnlockMix: a second mutex, calls counted.
// - GetMixBuffer: the test's mixer tracks 0 .. count - 1, nil for others.
// - GetSongTime: frames rendered x tempo x ticks per beat / (60 x rate).
// - VoiceEnded -1: killed once after the render returns; 0: dropped unkilled.
// - VoiceDispatcher: velocity and release velocity / 127 as float bits.
#include "HostObject.h"
#include "HostVoices.h"
#include "PluginLibrary.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The values of the common start-up.
struct THostSettings {
  int32_t SampleRate = 44100;
  int32_t BlockLength = 256;  // most frames per render call
  bool RenderQuality = false; // HPM_SetFlags 16, else 0
  float Tempo = 120.0f;       // beats per minute
  int32_t VoiceCapacity = 256; // host notes alive at once
};

// The time base of the start-up: the editor frame's own defaults.
constexpr TVanticTimebase HostTimebase = {16, 4, 96};

// One plugin-to-host message as the host received it.
struct THostMessage {
  intptr_t Tag;
  int32_t ID;
  int32_t Index;
  intptr_t Value;
  uint32_t Mxcsr;  // the plugin's floating-point control word at the call
};

struct TParamChange {
  intptr_t Tag;
  int32_t Index;
  int32_t Value;
};

class TPluginHost {
 public:
  // The library must outlive the host.
  explicit TPluginHost(const TPluginLibrary& library);
  ~TPluginHost();  // destroys the instance when it still lives
  TPluginHost(const TPluginHost&) = delete;
  TPluginHost& operator=(const TPluginHost&) = delete;

  // Creates the instance with Tag and runs the start-up: HPM_SetSampleRate,
  // HPM_SetBlockLength, HPM_SetFlags, the tempo event, HPM_SetTimebase,
  // HPM_Reset. False with Error() when creation answers nil or the info
  // record is missing or of another layout version (such an instance is not
  // touched again).
  bool Start(const THostSettings& settings, intptr_t tag = 1);
  // Idle, then DestroySelf. Counts a lock error when the plugin left the
  // host lock held.
  void Destroy();

  const std::string& Error() const { return error_; }
  TVanticPlugRecord* Plugin() const { return plugin_; }
  const TVanticPlugInfo* Info() const { return plugin_ ? plugin_->Info : nullptr; }
  TVanticHostRecord* HostRecord() { return &object_.Record; }
  const std::string& ProgramPath() const { return programPath_; }
  const THostSettings& Settings() const { return settings_; }

  // Control calls.
  intptr_t Dispatch(int32_t id, int32_t index, intptr_t value);
  int32_t Param(int32_t index, int32_t value, int32_t flags);
  int32_t Event(int32_t id, int32_t value, int32_t flags);
  void Idle();
  std::string ParamName(int32_t index);  // GetName(0, Index, 0) into a zeroed buffer

  // Offers Count mixer tracks (0 .. Count - 1), each a stereo buffer of the
  // block length, and announces them with HPM_SetTrackCount. Its value is the
  // highest track as the send selector counts them (1 .. Count, 0 = none),
  // which is Count. Call while no audio thread runs.
  void SetMixTracks(int32_t count);
  const float* MixTrack(int32_t track) const;  // null for a track not offered

  // Audio calls, each under the host lock.
  // Starts a voice for Note; answers its tag, 0 when the table is full or the
  // plugin started no voice.
  intptr_t StartNote(int32_t note, int32_t velocity);
  // Releases a voice; ReleaseVelocity -1 means the note carries none.
  void ReleaseNote(intptr_t tag, int32_t releaseVelocity = -1);
  // Kills a voice now (a render's end) and frees its slot; a voice that has
  // ended already is left alone.
  void KillNote(intptr_t tag);
  // Zeroes the output and the mixer tracks, renders Frames (1 .. block
  // length; 0 = the block length) and then kills the voices the plugin
  // reported silent. Answers the frames the plugin rendered.
  int32_t RenderBlock(int32_t frames = 0);
  const float* Output() const { return output_.data(); }  // interleaved stereo

  // What the host saw.
  int64_t FramesRendered() const { return frames_.load(std::memory_order_acquire); }
  double SongTime() const;
  int32_t LockDepth() const { return lockDepth_.load(std::memory_order_relaxed); }
  int32_t LockErrors() const { return lockErrors_.load(std::memory_order_relaxed); }
  int64_t MixLockCalls() const { return mixLocks_.load(std::memory_order_relaxed); }
  int64_t MixUnlockCalls() const { return mixUnlocks_.load(std::memory_order_relaxed); }
  int64_t KillsIssued() const { return kills_.load(std::memory_order_relaxed); }
  bool VoiceAlive(intptr_t tag) { return voices_->Alive(tag); }
  int32_t LiveVoices() { return voices_->LiveCount(); }
  const TVanticVoiceParams* VoiceRecord(intptr_t tag) { return voices_->Record(tag); }
  std::vector<THostMessage> Messages();
  std::vector<TParamChange> ParamChanges();

  // The host's side of the operations the plugin calls (see HostObject.h).
  intptr_t OnDispatcher(intptr_t tag, int32_t id, int32_t index, intptr_t value, uint32_t mxcsr);
  void OnParamChanged(intptr_t tag, int32_t index, int32_t value);
  void OnHint(const char* text);
  void OnVoiceEnded(intptr_t tag, int32_t code);
  intptr_t OnVoiceDispatcher(intptr_t tag, int32_t id);
  void OnLock();
  void OnUnlock();
  float* OnMixBuffer(int32_t track);
  void OnLockMix();
  void OnUnlockMix();

 private:
  class TLockGuard;  // the host lock around one audio call

  void KillPendingVoices();

  const TPluginLibrary& library_;
  THostObject object_;
  std::string programPath_;
  std::string error_;
  THostSettings settings_;
  TVanticTimebase timebase_ = HostTimebase;
  TVanticPlugRecord* plugin_ = nullptr;
  bool usable_ = false;  // the instance may be called (and destroyed)

  std::recursive_mutex lock_;
  std::atomic<int32_t> lockDepth_{0};
  std::atomic<std::thread::id> lockOwner_{};
  std::atomic<int32_t> lockErrors_{0};

  std::mutex mixLock_;
  std::atomic<int32_t> mixDepth_{0};
  std::atomic<std::thread::id> mixOwner_{};
  std::atomic<int64_t> mixLocks_{0}, mixUnlocks_{0};
  std::vector<std::vector<float>> tracks_;

  std::unique_ptr<THostVoiceTable> voices_;
  std::vector<TPendingKill> killList_;
  std::atomic<int64_t> kills_{0};

  std::vector<float> output_;
  std::atomic<int64_t> frames_{0};

  std::mutex logMutex_;
  std::vector<THostMessage> messages_;
  std::vector<TParamChange> paramChanges_;
};
