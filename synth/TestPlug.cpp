#include "TestPlug.h"

#include "AllTools.h"

const TVanticPlugInfo TavmirPlugInfo = {
    VANTIC_LAYOUT_VERSION, "Tavmir", "Tavmir", VANTIC_PLUG_FLAGS, TavmirNumParams, {},
};

TTestPlug::TTestPlug(intptr_t Tag, TVanticHostRecord* Host) : TVanticPlugBridge(Tag, Host) {
  SetInfo(&TavmirPlugInfo);
}

intptr_t TTestPlug::Dispatcher(int32_t ID, int32_t Index, intptr_t Value) {
  const intptr_t answer = TVanticPlugBridge::Dispatcher(ID, Index, Value);
  if (answer != 0) return answer;
  return ID == HPM_Query7 ? 2 : 0;
}

int32_t TTestPlug::ProcessParam(int32_t Index, int32_t Value, int32_t) {
  return InRange(Index, 0, TavmirNumParams - 1) ? 0 : Value;
}

bool TTestPlug::GetName(int32_t, int32_t, int32_t, std::string&) { return false; }

void TTestPlug::SaveLoadState(IStream*, bool) {}

void TTestPlug::RenderGenerator(float*, int32_t*) {}

intptr_t TTestPlug::TriggerVoice(TVanticVoiceParams*, intptr_t) { return 0; }

int32_t TTestPlug::VoiceEvent(intptr_t, int32_t, int32_t, int32_t) { return 0; }
