// The engine's side of its editor: which module tab, articulator part and
// target the form shows, the curve the envelope editor frame edits and its
// grids, the map marker, the frame's begin/end-update bracket with the
// rebuilds that follow an edit, and the idle work. All of it runs on the GUI
// thread and reaches the form only through EditorForm.
#include <algorithm>
#include <cstdio>

#include "core/AllTools.h"
#include "core/NumberText.h"
#include "TestPlug.h"

namespace {

constexpr int32_t HarmonicsTarget = 6;   // an operator's extra column
constexpr int32_t WaveshaperTarget = 8;  // a filter's extra column
constexpr int32_t PitchTarget = 3;       // of an operator
constexpr int32_t PanTarget = 0;

// The edit kinds that playing voices cannot follow: they are stopped first.
constexpr TMEUpdate VoiceStoppingKinds =
    TMEUpdate::Of({MEUpdate_Points, MEUpdate_TempoBased, MEUpdate_Global, MEUpdate_Enable,
                   MEUpdate_Waveform, MEUpdate_Format, MEUpdate_Regions, MEUpdate_NoiseThres});
constexpr TMEUpdate CurveShapeKinds = TMEUpdate::Of({MEUpdate_Points, MEUpdate_Tensions});

// The frame's colours: two blues for articulator curves, a grey and a light
// blue for the waveshaper map (byte 0 red, 1 green, 2 blue).
constexpr TColor CurveColor1 = 0x00B07030;
constexpr TColor CurveColor2 = 0x00D09850;
constexpr TColor WaveshaperColor1 = 0x00808080;
constexpr TColor WaveshaperColor2 = 0x00F0C8A0;
constexpr TColor RedGreen16 = 0x00001010;

// The time-axis grid and the map-kind icon of an articulator part.
struct TPartGrid {
  int32_t Kind;
  int32_t ValueType;
  double Step;
  int32_t MajorEvery;
  int32_t Icon;  // -1 keeps the icon shown
};

constexpr TPartGrid PartGrids[8] = {
    {1, 2, 1.0, 1, -1},          // envelope, tempo-based
    {1, 2, 1.0, 1, -1},          // LFO, tempo-based
    {0, 3, 1.0 / 120, 12, 0},    // keyboard map: one line a key, a major one an octave
    {0, 0, 0.0625, 4, 1},        // velocity map
    {0, 0, 0.0625, 4, 1},        // Mod X map
    {0, 0, 0.0625, 4, 1},        // Mod Y map
    {0, 0, 0.0625, 4, 1},        // random map
    {0, 0, 0.0, 1, 3},           // unison map: the step follows the unison order
};

// The hints of the target selector's columns, in column order.
std::vector<std::string> TargetHints(int32_t Kind) {
  std::vector<std::string> hints;
  auto add = [&hints](auto Names) {
    for (std::string_view name : Names) hints.emplace_back(name);
  };
  if (Kind == KindOperator) {
    add(OperatorTargets);
    hints.emplace_back("oscillator harmonics");
  } else if (Kind == KindFilter) {
    add(FilterTargets);
    hints.insert(hints.begin() + TTestPlug::TargetPosition(WaveshaperTarget), "waveshaper mix");
  } else {
    add(EffectsTargets);
  }
  return hints;
}

TCustomMEnvelope* CurveOfPart(TOpArticulator& A, int32_t Part) {
  switch (Part) {
    case 0: return A.Envelope.get();
    case 1: return A.LFO.get();
    case 2: return A.KeyMap.get();
    case 3: return A.VelMap.get();
    case 4: return A.ModXMap.get();
    case 5: return A.ModYMap.get();
    case 6: return A.RandomMap.get();
    case 7: return A.UnisonMap.get();
    default: return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Selections

int32_t TTestPlug::TargetColumns(int32_t Module) const {
  if (Module < 0 || Module >= ModuleCount) return 0;
  // One column per articulator, plus the harmonics (operator) or the
  // waveshaper map (filter).
  const TOperator& m = Modules[Module];
  return m.ArticulatorCount + (m.Kind == KindEffects ? 0 : 1);
}

int32_t TTestPlug::TargetPosition(int32_t Target) {
  if (Target == 7) return 8;
  if (Target == WaveshaperTarget) return 7;
  return Target;
}

TCustomMEnvelope* TTestPlug::ShownCurve() const {
  if (ArtModule < 0 || ArtModule >= ModuleCount) return nullptr;
  const TOperator& m = Modules[ArtModule];
  if (m.Kind == KindFilter && ArtTarget == WaveshaperTarget) return m.WaveshaperMap.get();
  if (ArtTarget < 0 || ArtTarget >= static_cast<int32_t>(m.Articulators.size())) return nullptr;
  return CurveOfPart(*m.Articulators[static_cast<size_t>(ArtTarget)], ArtPart);
}

void TTestPlug::SelectModule(int32_t Index) {
  SelectedTab = Index;
  EditorForm->SetTabIndex(Index + 1);
  EditorForm->RepaintMatrix();
  ShowModule(Index);
  EditorForm->RefreshControls();
}

void TTestPlug::ShowModule(int32_t Index) {
  // The main tab keeps the module whose articulators were edited last.
  if (Index < 0 || Index >= ModuleCount) return;
  ArtModule = Index;
  const TOperator& m = Modules[Index];
  EditorForm->RepaintMatrix();
  if (m.Kind == KindOperator) {
    EditorForm->ShowScope(Index);
    EditorForm->UpdateOperatorPanels();
  } else {
    EditorForm->ShowScope(-1);
  }
  EditorForm->SetNumCols(TargetColumns(Index));
  EditorForm->SetTargetGlyph(m.Kind);
  EditorForm->SetTargetHints(TargetHints(m.Kind));
  SetArticulatorPart(ArtPart);
}

void TTestPlug::SetArticulatorTarget(int32_t Target) {
  ArtTarget = Target;
  SetArticulatorPart(ArtPart);
}

void TTestPlug::SetArticulatorPart(int32_t Part) {
  ArtPart = Part;
  TOperator& m = Modules[ArtModule];
  IEditorServices& form = *EditorForm;

  // Nothing is drawn while the displays change.
  form.SetSynthPanelEmptyRegion();
  form.SetPartSelector(Part);
  ArtTarget = std::clamp(ArtTarget, 0, TargetColumns(ArtModule) - 1);
  form.SetTargetPosition(TargetPosition(ArtTarget));
  form.UpdateEditorPanels();

  if (m.Kind == KindOperator && ArtTarget == HarmonicsTarget) {
    form.RepaintHarmonics();
  } else if (ArtTarget < WaveshaperTarget) {
    TOpArticulator& art = *m.Articulators[static_cast<size_t>(ArtTarget)];
    form.SetValueHintEnabled(false);
    form.PlaceEnvEditor(139, 179);
    if (m.Kind == KindOperator && ArtTarget == PitchTarget)
      form.SetAxisGrid(1, 0, 0, 1.0 / 24, 12, 0);  // semitones, a major line an octave
    else
      form.SetAxisGrid(1, 0, ArtTarget == PanTarget ? 8 : 0, 0.0625, 4, 0);
    if (Part >= 0 && Part < 8) {
      const TPartGrid& g = PartGrids[Part];
      double step = g.Step;
      if (Part == 7) step = 1.0 / std::max(Settings.MainParams[11] - 1, 2);
      form.EditMap(CurveOfPart(art, Part));
      form.SetAxisGrid(0, g.Kind, g.ValueType, step, g.MajorEvery, 0);
      if (g.Icon >= 0) form.SetILIndex(g.Icon);
    }
    form.SetPartSelectorVisible(true);
    form.SetEnvEditorColors(CurveColor1, ShiftColor(CurveColor1, 32), CurveColor2,
                            ShiftColor(CurveColor2, 32));
    form.UpdateColors();
  } else {
    // A filter's waveshaper map: both axes span the map's input and output.
    form.PlaceEnvEditor(123, 195);
    form.SetAxisGrid(0, 0, 1, 0.0625, 4, 0);
    form.SetAxisGrid(1, 0, 1, 0.0625, 4, 0);
    form.SetILIndex(2);
    form.EditMap(m.WaveshaperMap.get());
    form.SetValueHintEnabled(true);
    form.SetPartSelectorVisible(false);
    form.SetEnvEditorColors(WaveshaperColor1, ShiftColor(WaveshaperColor1, 16), WaveshaperColor2,
                            AddColors(WaveshaperColor2, RedGreen16));
    form.UpdateColors();
  }

  form.ClearSynthPanelRegion();
  UpdateMapMarker();
}

void TTestPlug::UpdateMapMarker() {
  if (ArtModule >= 0 && ArtTarget < WaveshaperTarget && ArtPart >= 2 && ArtPart <= 5) {
    float input;
    {
      // The audio thread writes the last key and velocity at note start.
      THostLock lock(Host);
      const float inputs[4] = {LastKey, LastVelocity, ModXInput, ModYInput};
      input = inputs[ArtPart - 2];
    }
    if (input >= 0.0f) {
      EditorForm->SetPlayPos(input);
      return;
    }
  }
  EditorForm->ClearMarks();
}

// ---------------------------------------------------------------------------
// The envelope editor frame's events

void TTestPlug::EditorBeginUpdate(TMEUpdate ID) {
  Host->Table->Lock(Host);
  ++EditorUpdateDepth;
  if (ID.HasAny(VoiceStoppingKinds)) KillAllVoices();
}

void TTestPlug::EditorEndUpdate(TMEUpdate ID) noexcept {
  if (EditorUpdateDepth <= 0) {
    // Never release a lock this engine did not take.
#ifndef NDEBUG
    std::fprintf(stderr, "Tavmir: end-update without a begin-update ignored\n");
#endif
    return;
  }
  --EditorUpdateDepth;
  Host->Table->Unlock(Host);

  // The rebuilds take the lock themselves, outside the edit bracket.
  try {
    if (ID.HasAny(CurveShapeKinds) && ArtModule >= 0 && ArtModule < ModuleCount) {
      TOperator& m = Modules[ArtModule];
      const bool hasArticulator =
          ArtTarget >= 0 && ArtTarget < static_cast<int32_t>(m.Articulators.size());
      if (m.Kind == KindFilter && ArtTarget == WaveshaperTarget) {
        BuildWaveshaperTable(ArtModule);
      } else if (hasArticulator) {
        TOpArticulator& art = *m.Articulators[static_cast<size_t>(ArtTarget)];
        if (ArtPart == 4 || ArtPart == 5) BuildModMapTable(art, ArtPart - 4);
        if (ArtPart == 2 || ArtPart == 3) UpdateMapsActive(art);
      }
    }
    if (ID.Has(MEUpdate_TempoBased)) UpdateArticulatorTiming();
    if (ID.Has(MEUpdate_Global)) RebuildGlobalLFOList();
  } catch (...) {
    // Out of memory for a table: the engine goes on without it.
  }
}

void TTestPlug::EditorShowHint(const std::string& Msg) { ShowHintMsg(Msg); }

void TTestPlug::EditorGetValueHint(double Value, int32_t, std::string& Msg) {
  const TCustomMEnvelope* curve = ShownCurve();
  if (curve && curve->IsBipolar()) Value = Value * 2.0 - 1.0;
  Msg = FloatToStrFixed(Value, 2);
}

// ---------------------------------------------------------------------------
// Idle work

void TTestPlug::Idle() {
  if (MsgQueue) {
    while (const TLFFIFOMsg* msg = MsgQueue->ReadFIFOItem()) {
      if (msg->Kind != LFFIFOMsg_Key) continue;
      if (msg->Value == 1) {
        EditorForm->PressKey(msg->Index);
        // The logo lights and falls back once per note.
        if (EditorForm->InfoPanelVisible()) {
          EditorForm->StartFX(true);
          EditorForm->RequestSingleBlink();
        }
      } else {
        EditorForm->ReleaseKey(msg->Index);
      }
    }
  }

  bool refresh;
  {
    // The audio thread requests the refresh at note start.
    THostLock lock(Host);
    refresh = ModDisplayDirty != 0;
    ModDisplayDirty = 0;
  }
  if (refresh) UpdateMapMarker();

  TVanticPlugBridge::Idle();
}
