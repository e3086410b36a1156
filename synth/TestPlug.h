#pragma once
// The synthesizer engine: the plugin object CreatePlugInstance makes. For now
// it is the bridge with the info record; parameters, voices, rendering and
// the state stream join it step by step.
#include <cstdint>

#include "QM_PlugBridge.h"

// The library's one info record, the same for every instance.
extern const TVanticPlugInfo TavmirPlugInfo;
inline constexpr int32_t TavmirNumParams = 597;

class TTestPlug : public TVanticPlugBridge {
 public:
  TTestPlug(intptr_t Tag, TVanticHostRecord* Host);

  // The bridge's answer when it has one, HPM_Query7 answers 2, else 0.
  intptr_t Dispatcher(int32_t ID, int32_t Index, intptr_t Value) override;
  // Value itself for an Index outside the parameters, else 0.
  int32_t ProcessParam(int32_t Index, int32_t Value, int32_t Flags) override;
  // No names yet: the host's buffer stays as it was.
  bool GetName(int32_t Section, int32_t Index, int32_t Value, std::string& Name) override;
  void SaveLoadState(IStream* Stream, bool Save) override;
  // Adds nothing and leaves *Length as it was.
  void RenderGenerator(float* Buffer, int32_t* Length) override;
  // No voices yet: nil.
  intptr_t TriggerVoice(TVanticVoiceParams* Params, intptr_t HostTag) override;
  int32_t VoiceEvent(intptr_t Voice, int32_t EventID, int32_t EventValue, int32_t Flags) override;
};
