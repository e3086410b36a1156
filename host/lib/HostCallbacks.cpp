// The host's side of the operations in the host table: each finds its
// TPluginHost and stops every exception at the interface.
#include "HostObject.h"
#include "PluginHost.h"

#include <cstdio>

namespace {

TPluginHost& HostOf(void* owner) { return *static_cast<TPluginHost*>(owner); }

void ReportFailure(const char* operation) {
  std::fprintf(stderr, "tavmir-host: the host's %s failed\n", operation);
}

}  // namespace

extern "C" {

intptr_t HostCallDispatcher(void* owner, intptr_t tag, int32_t id, int32_t index, intptr_t value,
                            uint32_t mxcsr) {
  try {
    return HostOf(owner).OnDispatcher(tag, id, index, value, mxcsr);
  } catch (...) {
    ReportFailure("Dispatcher");
    return 0;
  }
}

int32_t HostCallParamChanged(void* owner, intptr_t tag, int32_t index, int32_t value) {
  try {
    HostOf(owner).OnParamChanged(tag, index, value);
  } catch (...) {
    ReportFailure("OnParamChanged");
  }
  return 0;
}

int32_t HostCallHint(void* owner, intptr_t, const char* text) {
  try {
    HostOf(owner).OnHint(text);
  } catch (...) {
    ReportFailure("OnHint");
  }
  return 0;
}

int32_t HostCallVoiceEnded(void* owner, intptr_t voiceTag, int32_t code) {
  try {
    HostOf(owner).OnVoiceEnded(voiceTag, code);
  } catch (...) {
    ReportFailure("VoiceEnded");
  }
  return 0;
}

intptr_t HostCallVoiceDispatcher(void* owner, intptr_t voiceTag, int32_t id, int32_t, intptr_t) {
  try {
    return HostOf(owner).OnVoiceDispatcher(voiceTag, id);
  } catch (...) {
    ReportFailure("VoiceDispatcher");
    return 0;
  }
}

void HostCallLock(void* owner) {
  try {
    HostOf(owner).OnLock();
  } catch (...) {
    ReportFailure("Lock");
  }
}

void HostCallUnlock(void* owner) {
  try {
    HostOf(owner).OnUnlock();
  } catch (...) {
    ReportFailure("Unlock");
  }
}

double HostCallSongTime(void* owner) { return HostOf(owner).SongTime(); }

float* HostCallMixBuffer(void* owner, int32_t track) { return HostOf(owner).OnMixBuffer(track); }

void HostCallLockMix(void* owner) {
  try {
    HostOf(owner).OnLockMix();
  } catch (...) {
    ReportFailure("LockMix");
  }
}

void HostCallUnlockMix(void* owner) {
  try {
    HostOf(owner).OnUnlockMix();
  } catch (...) {
    ReportFailure("UnlockMix");
  }
}

}  // extern "C"
