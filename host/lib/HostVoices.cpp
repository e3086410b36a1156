#include "HostVoices.h"

#include <cstring>

namespace {

// Per-voice query answers: velocities are sent as the bits of a float.
intptr_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return static_cast<intptr_t>(bits);
}

// MIDI carries no release velocity for most notes; 64 stands for "none".
constexpr int32_t DefaultReleaseVelocity = 64;

}  // namespace

THostVoiceTable::THostVoiceTable(int32_t capacity) : slots_(capacity > 0 ? capacity : 1) {
  const int32_t count = Capacity();
  free_.reserve(count);
  pending_.reserve(count);
  // Tags are unique over the table's life: slot s hands out s + 1, then
  // s + 1 + capacity, and so on, so a stale tag never finds a new voice.
  for (int32_t s = count - 1; s >= 0; --s) {
    slots_[s].LastTag = s + 1 - static_cast<intptr_t>(count);
    free_.push_back(s);
  }
}

THostVoiceTable::TSlot* THostVoiceTable::Find(intptr_t tag) {
  if (tag <= 0) return nullptr;
  const auto index = static_cast<size_t>((tag - 1) % static_cast<intptr_t>(slots_.size()));
  TSlot& slot = slots_[index];
  return slot.Tag == tag ? &slot : nullptr;
}

intptr_t THostVoiceTable::Add(int32_t note, int32_t velocity) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (free_.empty()) return 0;
  TSlot& slot = slots_[free_.back()];
  free_.pop_back();
  slot.Tag = slot.LastTag + static_cast<intptr_t>(slots_.size());
  slot.LastTag = slot.Tag;
  slot.Params = TVanticVoiceParams{};
  slot.Params.Pitch = static_cast<float>(note) * 100.0f;
  slot.Params.RelPitch = static_cast<float>(note - 60) * 100.0f;
  slot.Params.Volume = 1.0f;
  slot.Handle = 0;
  slot.Velocity = velocity;
  slot.ReleaseVelocity = -1;
  slot.KillPending = false;
  ++live_;
  return slot.Tag;
}

TVanticVoiceParams* THostVoiceTable::Record(intptr_t tag) {
  std::lock_guard<std::mutex> guard(mutex_);
  TSlot* slot = Find(tag);
  return slot ? &slot->Params : nullptr;
}

void THostVoiceTable::SetHandle(intptr_t tag, intptr_t handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (TSlot* slot = Find(tag)) slot->Handle = handle;
}

intptr_t THostVoiceTable::Handle(intptr_t tag) {
  std::lock_guard<std::mutex> guard(mutex_);
  TSlot* slot = Find(tag);
  return slot ? slot->Handle : 0;
}

void THostVoiceTable::SetReleaseVelocity(intptr_t tag, int32_t velocity) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (TSlot* slot = Find(tag)) slot->ReleaseVelocity = velocity;
}

intptr_t THostVoiceTable::Answer(intptr_t tag, int32_t id) {
  std::lock_guard<std::mutex> guard(mutex_);
  const TSlot* slot = Find(tag);
  if (!slot) return 0;
  switch (id) {
    case PVD_Velocity:
      return FloatBits(static_cast<float>(slot->Velocity) / 127.0f);
    case PVD_ReleaseVelocity: {
      const int32_t velocity =
          slot->ReleaseVelocity >= 0 ? slot->ReleaseVelocity : DefaultReleaseVelocity;
      return FloatBits(static_cast<float>(velocity) / 127.0f);
    }
    default:  // PVD_GlideInvert: no glide inversion; PVD_Query6 and the rest: 0
      return 0;
  }
}

void THostVoiceTable::MarkSilent(intptr_t tag) {
  std::lock_guard<std::mutex> guard(mutex_);
  TSlot* slot = Find(tag);
  if (!slot || slot->KillPending) return;
  slot->KillPending = true;
  pending_.push_back(tag);  // never grows: at most one entry per live slot
}

void THostVoiceTable::Drop(intptr_t tag) {
  std::lock_guard<std::mutex> guard(mutex_);
  TSlot* slot = Find(tag);
  if (!slot) return;
  const bool wasPending = slot->KillPending;
  slot->Tag = 0;
  slot->Handle = 0;
  slot->KillPending = false;
  free_.push_back(static_cast<int32_t>(slot - slots_.data()));
  --live_;
  if (wasPending) {
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i] == tag) {
        pending_[i] = pending_.back();
        pending_.pop_back();
        break;
      }
    }
  }
}

void THostVoiceTable::TakePending(std::vector<TPendingKill>& out) {
  std::lock_guard<std::mutex> guard(mutex_);
  out.clear();
  for (const intptr_t tag : pending_) {
    if (const TSlot* slot = Find(tag)) out.push_back({tag, slot->Handle});
  }
  pending_.clear();
}

bool THostVoiceTable::Alive(intptr_t tag) {
  std::lock_guard<std::mutex> guard(mutex_);
  return Find(tag) != nullptr;
}

int32_t THostVoiceTable::LiveCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return live_;
}
