#pragma once
// A host for the engine's voice tests: a recursive lock that several threads
// may take, the per-voice answers the tests choose, and a record of the
// per-voice queries and voice ends the engine sends. Records are kept in
// storage reserved in advance, so a test with the allocation counter armed
// can run through it. Also: the engine made with the signal-processing
// library of the program folder, and the host's voice records.
#include <atomic>
#include <bit>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/SynthStartup.h"
#include "engine/TestPlug.h"
#include "abi/PlugABI.h"

class TVoiceTestHost {
 public:
  struct TCall {
    intptr_t Tag;
    int32_t ID;  // the query ID, or the VoiceEnded code
  };

  TVoiceTestHost() {
    Record.Table = &Table;
    Record.HostReserved1 = reinterpret_cast<intptr_t>(this);
    Queries.reserve(1 << 16);
    Ends.reserve(1 << 16);
    Table.Dispatcher = [](TVanticHostRecord* H, intptr_t, int32_t ID, int32_t, intptr_t Value)
                           VANTIC_CALL -> intptr_t {
      TVoiceTestHost* self = Of(H);
      if (ID == PHM_GetProgramPath) return reinterpret_cast<intptr_t>(self->ProgramPath.c_str());
      if (ID == PHM_ShowProgress && Value) self->Progress.push_back(reinterpret_cast<const char*>(Value));
      return 0;
    };
    Table.OnParamChanged = [](TVanticHostRecord*, intptr_t, int32_t, int32_t) VANTIC_CALL -> int32_t {
      return 0;
    };
    Table.OnHint = [](TVanticHostRecord*, intptr_t, const char*) VANTIC_CALL -> int32_t { return 0; };
    Table.VoiceEnded = [](TVanticHostRecord* H, intptr_t Tag, int32_t Code) VANTIC_CALL -> int32_t {
      TVoiceTestHost* self = Of(H);
      {
        std::lock_guard guard(self->LogLock);
        if (self->Ends.size() < self->Ends.capacity()) self->Ends.push_back({Tag, Code});
      }
      if (self->OnVoiceEnded) self->OnVoiceEnded(self->EndContext, Tag, Code);
      return 0;
    };
    Table.VoiceDispatcher = [](TVanticHostRecord* H, intptr_t Tag, int32_t ID, int32_t, intptr_t)
                                VANTIC_CALL -> intptr_t {
      TVoiceTestHost* self = Of(H);
      {
        std::lock_guard guard(self->LogLock);
        if (self->Queries.size() < self->Queries.capacity()) self->Queries.push_back({Tag, ID});
      }
      switch (ID) {
        case PVD_GlideInvert: return self->GlideAnswer;
        case PVD_Velocity: return Bits(self->Velocity);
        case PVD_ReleaseVelocity: return Bits(self->ReleaseVelocity);
        default: return 0;
      }
    };
    Table.Lock = [](TVanticHostRecord* H) VANTIC_CALL {
      Of(H)->Mutex.lock();
      Of(H)->LockDepth.fetch_add(1, std::memory_order_relaxed);
    };
    Table.Unlock = [](TVanticHostRecord* H) VANTIC_CALL {
      Of(H)->LockDepth.fetch_sub(1, std::memory_order_relaxed);
      Of(H)->Mutex.unlock();
    };
    Table.GetSongTime = [](TVanticHostRecord*) VANTIC_CALL -> double { return 0.0; };
    Table.GetMixBuffer = [](TVanticHostRecord*, int32_t) VANTIC_CALL -> float* { return nullptr; };
    Table.LockMix = [](TVanticHostRecord*) VANTIC_CALL {};
    Table.UnlockMix = [](TVanticHostRecord*) VANTIC_CALL {};
  }
  TVoiceTestHost(const TVoiceTestHost&) = delete;
  TVoiceTestHost& operator=(const TVoiceTestHost&) = delete;

  TVanticHostRecord* Host() { return &Record; }

  // The engine, started at Rate with the library of the program folder.
  TTestPlug* MakeEngine(int32_t Rate = 44100, intptr_t Tag = 1) {
    StartLibrary();
    auto* plug = new TTestPlug(Tag, Host());
    plug->Dispatcher(HPM_SetSampleRate, 0, Rate);
    return plug;
  }

  // A host voice record for Note (note 60 plays at relative pitch 0); the
  // address stays valid as long as the host.
  TVanticVoiceParams* Note(float NoteNumber) {
    TVanticVoiceParams& p = Notes.emplace_back();
    p.Pitch = NoteNumber * 100.0f;
    p.RelPitch = (NoteNumber - 60.0f) * 100.0f;
    p.Volume = 1.0f;
    return &p;
  }

  std::vector<int32_t> QueriesOf(intptr_t Tag) {
    std::lock_guard guard(LogLock);
    std::vector<int32_t> ids;
    for (const TCall& c : Queries)
      if (c.Tag == Tag) ids.push_back(c.ID);
    return ids;
  }
  std::vector<TCall> TakeEnds() {
    std::lock_guard guard(LogLock);
    std::vector<TCall> ends = Ends;
    Ends.clear();
    return ends;
  }

  static intptr_t Bits(float Value) { return static_cast<intptr_t>(std::bit_cast<uint32_t>(Value)); }

  std::string ProgramPath = std::string(TAVMIR_DIST_DIR) + "/";
  // The per-voice answers.
  intptr_t GlideAnswer = 0;
  float Velocity = 100.0f / 127.0f;
  float ReleaseVelocity = 64.0f / 127.0f;

  // Called after each VoiceEnded is recorded, outside the record's lock: a
  // test may kill the voice from here, as a host may.
  void (*OnVoiceEnded)(void* Context, intptr_t Tag, int32_t Code) = nullptr;
  void* EndContext = nullptr;

  std::vector<std::string> Progress;
  std::mutex LogLock;
  std::vector<TCall> Queries;
  std::vector<TCall> Ends;
  std::recursive_mutex Mutex;
  std::atomic<int32_t> LockDepth{0};

 private:
  static TVoiceTestHost* Of(TVanticHostRecord* H) {
    return reinterpret_cast<TVoiceTestHost*>(H->HostReserved1);
  }

  TVanticHostRecord Record{};
  TVanticHostTable Table{};
  std::deque<TVanticVoiceParams> Notes;
};

// The voices of a note in chain order, the main voice first.
inline std::vector<TPlugVoice*> VoicesOf(intptr_t Handle) {
  std::vector<TPlugVoice*> voices;
  for (auto* v = reinterpret_cast<TPlugVoice*>(Handle); v; v = v->Next) voices.push_back(v);
  return voices;
}
