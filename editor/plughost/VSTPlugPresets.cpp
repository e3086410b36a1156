// Program (fxp) and bank (fxb) preset files of a VST 2 plugin.
#include <algorithm>
#include <climits>

#include "MessageBox.h"
#include "plughost/FxbChunks.h"
#include "plughost/VSTPlug.h"

namespace {

const char* const NotForThisPlugin = "^eThis preset is not for this plugin";
const char* const DamagedPreset = "^eThis preset file is damaged";

// The plugin's chunk from effGetChunk with Index: false when it gives none
// that can be used (no pointer, or a size no chunk can have).
bool FetchChunk(TVSTPlugin& Plugin, int32_t Index, std::vector<uint8_t>& Chunk) {
  void* data = nullptr;
  const intptr_t size = Plugin.CallDispatcher(effGetChunk, Index, 0, &data);
  if (!data || size < 1 || size > INT32_MAX) return false;
  Chunk.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return true;
}

}  // namespace

bool TVSTPlugin::ConfirmPresetID(int32_t ID) {
  if (ID == UniqueID) return true;
  if (ID != 0) return false;
  return ShowSinkMessage("Confirm", "This preset has an invalid ID. Do you want to try to load it anyway?",
                         MsgButtonsYesNo | MsgIconQuestion) == MsgAnswerYes;
}

bool TVSTPlugin::SavePreset(TStream& Stream, bool IsProgram) {
  if (!Effect) return false;
  if (Effect->uniqueID != 0 && Effect->uniqueID != UniqueID) UniqueID = Effect->uniqueID;
  const auto record = [&](int32_t Magic, int32_t Count) {
    auto r = std::make_unique<TFxbChunk>();
    r->FxMagic = Magic;
    r->FxID = UniqueID;
    r->FxVersion = Effect->version;
    r->NumParams = Count;
    return r;
  };
  const auto values = [&](TFxbChunk& R) {
    R.Values.resize(std::max(NumParams, 0));
    for (int32_t i = 0; i < static_cast<int32_t>(R.Values.size()); ++i) R.Values[i] = GetParameter(i);
  };
  const int32_t current = GetCurrentProgram();
  std::string name;
  TFxbChunkList list;
  if (IsProgram) {
    GetProgramName(current, 0, name);
    if (KeepsChunks()) {
      list.push_back(record(FxProgramChunk, 1));
      if (!FetchChunk(*this, 1, list.back()->Chunk)) return false;
    } else {
      list.push_back(record(FxProgramValues, 0));
      values(*list.back());
      list.back()->NumParams = static_cast<int32_t>(list.back()->Values.size());
    }
    list.back()->SetName(name);
  } else if (KeepsChunks()) {
    list.push_back(record(FxBankChunk, EffectPrograms()));
    if (!FetchChunk(*this, 0, list.back()->Chunk)) return false;
  } else {
    list.push_back(record(FxBankValues, EffectPrograms()));
    for (int32_t p = 0; p < EffectPrograms(); ++p) {
      SetProgramRaw(p);
      list.push_back(record(FxProgramValues, 0));
      values(*list.back());
      list.back()->NumParams = static_cast<int32_t>(list.back()->Values.size());
      GetProgramName(p, 0, name);
      list.back()->SetName(name);
    }
    SetProgramRaw(current);
  }
  try {
    WriteFxbChunks(Stream, list, true);
  } catch (const EStreamError&) {
    return false;
  }
  return true;
}

void TVSTPlugin::LoadPreset(TStream& Stream) {
  if (!Effect) return;
  if (Effect->uniqueID != 0 && Effect->uniqueID != UniqueID) UniqueID = Effect->uniqueID;
  TFxbChunkList list;
  if (!ReadFxbChunks(Stream, list)) {
    ShowText(DamagedPreset, false);
    return;
  }
  if (list.empty()) return;
  const TFxbChunk& first = *list.front();
  bool refused = !ConfirmPresetID(first.FxID);
  if (!refused) {
    const int32_t current = GetCurrentProgram();
    switch (first.FxMagic) {
      case FxBankValues: {
        // Programs the plugin has; later records are ignored.
        int32_t program = 0;
        for (size_t i = 1; i < list.size() && ValidProgram(program); ++i) {
          const TFxbChunk& r = *list[i];
          if (r.FxMagic != FxProgramValues) continue;
          SetProgramRaw(program);
          SetProgramNameAt(program, r.NameText(), false);
          const int32_t count = std::min(NumParams, static_cast<int32_t>(r.Values.size()));
          for (int32_t v = 0; v < count; ++v) SetParameter(v, false, r.Values[v], true);
          ++program;
        }
        SetProgramRaw(current);
        break;
      }
      case FxProgramValues: {
        SetProgramNameAt(current, first.NameText(), false);
        const int32_t count = std::min(NumParams, static_cast<int32_t>(first.Values.size()));
        for (int32_t v = 0; v < count; ++v) SetParameter(v, true, first.Values[v], true);
        break;
      }
      case FxProgramChunk:
      case FxBankChunk:
        if (!KeepsChunks()) {
          refused = true;
          break;
        }
        if (first.FxMagic == FxProgramChunk) SetProgramNameAt(current, first.NameText(), false);
        CallDispatcher(effSetChunk, first.FxMagic == FxProgramChunk ? 1 : 0,
                       static_cast<intptr_t>(first.Chunk.size()), const_cast<uint8_t*>(first.Chunk.data()));
        break;
      default:
        break;
    }
  }
  if (refused) ShowText(NotForThisPlugin, false);
  FreeFxbChunks(list);
  if (CurrentState.Valid) {
    FreeProgramState(CurrentState);
    if (!UsePluginPrograms) CaptureProgramState(CurrentState);
  }
  UpdateInfo();
  NotifyChanged(1, false);
  SetProgramRaw(GetCurrentProgram());
}
