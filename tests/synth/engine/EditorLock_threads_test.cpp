// The edit bracket against the host's audio thread: while an edit is open the
// host's audio calls wait, and edits with their rebuilds, idle work and
// note-playing run side by side without a race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "VoiceTestHost.h"

namespace {

TEST(EditorLockThreads, AnOpenEditHoldsOffTheAudioThread) {
  TVoiceTestHost host;
  TTestPlug* plug = host.MakeEngine();
  const TMEUpdate points = TMEUpdate::Of({MEUpdate_Points});

  plug->EditorBeginUpdate(points);
  std::atomic<bool> entered{false};
  std::thread audio([&] {
    // The host makes its audio calls only while it holds its own lock.
    std::lock_guard guard(host.Mutex);
    entered = true;
    plug->TriggerVoice(host.Note(60.0f), 1);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  EXPECT_EQ(plug->VoiceList.Count(), 0);
  plug->EditorEndUpdate(points);
  audio.join();
  EXPECT_TRUE(entered.load());
  EXPECT_GT(plug->VoiceList.Count(), 0);
  plug->KillAllVoices();
  EXPECT_EQ(host.LockDepth.load(), 0);
  plug->DestroySelf();
}

TEST(EditorLockThreads, EditsAndIdleWhileNotesPlay) {
  TVoiceTestHost host;
  TTestPlug* plug = host.MakeEngine();
  plug->EditorHidden = 0;   // notes ask for the map marker
  StoreOption(plug->ShowKeys, 1);  // and post their keys
  TOperator& filter = plug->Modules[6];
  filter.WaveshaperOn = 1;
  plug->BuildWaveshaperTable(6);
  std::vector<TVanticVoiceParams*> notes;
  for (int32_t i = 0; i < 64; ++i) notes.push_back(host.Note(40.0f + (i * 7) % 40));

  std::atomic<bool> running{true};
  std::thread audio([&] {
    struct THeld {
      intptr_t Tag, Voice;
    };
    std::vector<THeld> held;
    for (size_t n = 0; running.load(); ++n) {
      std::lock_guard guard(host.Mutex);
      // Voices an edit stopped are gone: the host forgets their handles.
      for (const TVoiceTestHost::TCall& end : host.TakeEnds())
        std::erase_if(held, [&](const THeld& h) { return h.Tag == end.Tag; });
      const auto tag = static_cast<intptr_t>(n + 1);
      if (intptr_t v = plug->TriggerVoice(notes[n % notes.size()], tag)) held.push_back({tag, v});
      for (const THeld& h : held)
        for (TPlugVoice* v = reinterpret_cast<TPlugVoice*>(h.Voice); v; v = v->Next)
          plug->RenderVoiceOperators(*v, plug->ControlBlock);
      if (held.size() == 3) {
        plug->ReleaseVoice(held.front().Voice);
        plug->KillVoice(held.front().Voice);
        held.erase(held.begin());
      }
    }
    std::lock_guard guard(host.Mutex);
    for (const THeld& h : held) plug->KillVoice(h.Voice);
  });

  struct TEdit {
    int32_t Part, Target;
    TMEUpdate ID;
  };
  const TEdit edits[] = {
      {2, 8, TMEUpdate::Of({MEUpdate_Points})},     // the waveshaper map
      {4, 2, TMEUpdate::Of({MEUpdate_Tensions})},   // a Mod X table
      {2, 1, TMEUpdate::Of({MEUpdate_Points})},     // the maps-active flag
      {1, 3, TMEUpdate::Of({MEUpdate_Global, MEUpdate_TempoBased})},
  };
  plug->ShowModule(6);
  for (int32_t i = 0; i < 200; ++i) {
    const TEdit& e = edits[i % 4];
    plug->ArtPart = e.Part;
    plug->SetArticulatorTarget(e.Target);
    {
      TMEUpdateBracket bracket(plug, e.ID);
      if (TCustomMEnvelope* curve = plug->ShownCurve()) {
        curve->Points.back().Level = 0.25f + 0.5f * static_cast<float>(i % 2);
        curve->Recalculate();
      }
    }
    plug->Idle();
  }
  running = false;
  audio.join();
  plug->Idle();

  EXPECT_EQ(plug->VoiceList.Count(), 0);
  EXPECT_EQ(host.LockDepth.load(), 0);
  EXPECT_EQ(plug->EditorUpdateDepth, 0);
  plug->DestroySelf();
}

}  // namespace
