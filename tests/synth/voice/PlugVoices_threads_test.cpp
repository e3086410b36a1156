// Two instances on two audio threads play notes on the same shared shape,
// building, finding and releasing its pitch tables at once, while the GUI
// thread keeps rebuilding the shape of one of them (which drops that
// instance's tables under its host lock).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dsp/DSP_IPP.h"
#include "VoiceTestHost.h"

namespace {

void MakeSaw(TTestPlug& Plug, float SecondPhase) {
  TOperator& m = Plug.Modules[0];
  m.Description = TShapeDescription{};
  m.Description.Magnitudes[0] = 1.0f;
  m.Description.Magnitudes[1] = 0.5f;
  m.Description.Phases[1] = SecondPhase;
  m.Description.Shape = 256;
  m.Description.PreFilter = 128;
  StoreOption(m.BandLimit, 1);  // a switch the audio thread reads
  Plug.RebuildShape(0);
}

TEST(VoiceThreads, TwoInstancesShareShapesWhileOneIsRebuilt) {
  TVoiceTestHost hostA, hostB;
  TTestPlug* a = hostA.MakeEngine(44100, 1);
  TTestPlug* b = hostB.MakeEngine(48000, 2);
  ASSERT_TRUE(IPPLibraryComplete());
  for (TTestPlug* p : {a, b}) {
    p->Settings.MainParams[11] = 3;
    MakeSaw(*p, 0.0f);
  }
  ASSERT_EQ(a->Modules[0].Shape, b->Modules[0].Shape);
  std::vector<TVanticVoiceParams*> notes[2];
  for (int32_t i = 0; i < 400; ++i) {
    notes[0].push_back(hostA.Note(30.0f + (i * 13) % 70 + 0.1f * (i % 10)));
    notes[1].push_back(hostB.Note(30.0f + (i * 17) % 70 + 0.1f * (i % 7)));
  }

  std::atomic<bool> running{true};
  auto audio = [&](TVoiceTestHost& Host, TTestPlug* Plug, const std::vector<TVanticVoiceParams*>& Notes) {
    std::vector<intptr_t> held;
    for (size_t n = 0; running.load() || n < Notes.size(); ++n) {
      const size_t i = n % Notes.size();
      // The host makes its audio calls only while it holds its own lock.
      std::lock_guard guard(Host.Mutex);
      held.push_back(Plug->TriggerVoice(Notes[i], static_cast<intptr_t>(n + 1)));
      for (intptr_t h : held)
        for (TPlugVoice* v = reinterpret_cast<TPlugVoice*>(h); v; v = v->Next)
          Plug->RenderVoiceOperators(*v, Plug->ControlBlock);
      if (held.size() == 4) {
        Plug->ReleaseVoice(held.front());
        Plug->KillVoice(held.front());
        held.erase(held.begin());
      }
    }
    std::lock_guard guard(Host.Mutex);
    for (intptr_t h : held) Plug->KillVoice(h);
  };
  std::thread threadA(audio, std::ref(hostA), a, std::cref(notes[0]));
  std::thread threadB(audio, std::ref(hostB), b, std::cref(notes[1]));
  std::thread gui([&] {
    for (int32_t i = 1; i <= 40; ++i) MakeSaw(*a, i % 2 ? 0.25f : 0.0f);
    running = false;
  });
  gui.join();
  threadA.join();
  threadB.join();

  EXPECT_EQ(a->VoiceList.Count(), 0);
  EXPECT_EQ(b->VoiceList.Count(), 0);
  MakeSaw(*a, 0.0f);
  EXPECT_EQ(a->Modules[0].Shape, b->Modules[0].Shape);
  EXPECT_EQ(a->Modules[0].Shape->Tables, nullptr);
  a->DestroySelf();
  b->DestroySelf();
}

}  // namespace
