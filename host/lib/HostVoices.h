#pragma once
// The host's voices: one slot per host note with the voice record the plugin
// keeps by pointer, and the set of voices the plugin reported silent, which
// the host kills after the render returns. The table has its own mutex and
// never calls the plugin, so it may be asked from any thread, also from inside
// a plugin call. All memory is taken at construction: the audio path
// allocates nothing here.
#include "PlugABI.h"

#include <cstdint>
#include <mutex>
#include <vector>

// A voice the plugin reported silent, to be killed.
struct TPendingKill {
  intptr_t Tag;
  intptr_t Handle;
};

class THostVoiceTable {
 public:
  explicit THostVoiceTable(int32_t capacity);

  // Takes a free slot for Note and fills its record (pitch note x 100,
  // relative pitch (note - 60) x 100, volume 1, the rest 0). Answers the new
  // voice's tag, 0 when every slot is taken. Release velocity starts unknown.
  intptr_t Add(int32_t note, int32_t velocity);

  // The record of a live voice (its address stays the same while the voice
  // lives); null for an unknown tag.
  TVanticVoiceParams* Record(intptr_t tag);

  void SetHandle(intptr_t tag, intptr_t handle);
  intptr_t Handle(intptr_t tag);  // 0 for an unknown tag
  void SetReleaseVelocity(intptr_t tag, int32_t velocity);

  // The answer to the plugin's per-voice query ID (the host's VoiceDispatcher).
  intptr_t Answer(intptr_t tag, int32_t id);

  // Code -1: the voice is silent and waits for its kill; repeats collapse
  // into one. Unknown tags are ignored.
  void MarkSilent(intptr_t tag);
  // Frees the slot: the voice was killed or the plugin freed it itself.
  void Drop(intptr_t tag);

  // Moves the voices waiting for their kill into Out (cleared first; its
  // capacity is reserved by the caller). They stay in the table, marked,
  // until Drop.
  void TakePending(std::vector<TPendingKill>& out);

  bool Alive(intptr_t tag);
  int32_t LiveCount();
  int32_t Capacity() const { return static_cast<int32_t>(slots_.size()); }

 private:
  struct TSlot {
    TVanticVoiceParams Params{};
    intptr_t Tag = 0;      // 0 while free
    intptr_t LastTag = 0;  // the slot's previous tag: the next one is LastTag + capacity
    intptr_t Handle = 0;
    int32_t Velocity = 0;
    int32_t ReleaseVelocity = -1;  // -1: none given
    bool KillPending = false;
  };

  TSlot* Find(intptr_t tag);  // caller holds mutex_

  std::mutex mutex_;
  std::vector<TSlot> slots_;
  std::vector<int32_t> free_;       // free slot indices
  std::vector<intptr_t> pending_;   // tags waiting for their kill
  int32_t live_ = 0;
};
