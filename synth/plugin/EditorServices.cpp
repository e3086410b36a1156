#include "EditorServices.h"

TMEUpdateBracket::TMEUpdateBracket(IEnvEditorEvents* Events, TMEUpdate ID)
    : FEvents(Events), FID(ID) {
  if (FEvents != nullptr) FEvents->EditorBeginUpdate(FID);
}

TMEUpdateBracket::~TMEUpdateBracket() {
  if (FEvents != nullptr) FEvents->EditorEndUpdate(FID);
}

// --- TNullEditorServices: no editor, so every request does nothing ---

void TNullEditorServices::SetAnimationInterval(int32_t) {}
bool TNullEditorServices::NavigateQuickPopup(int32_t, int32_t) { return false; }
void TNullEditorServices::SetParamControl(int32_t, int32_t) {}
void TNullEditorServices::IncValue(TEditorSelector, int32_t, bool) {}
void TNullEditorServices::SetNumCols(int32_t) {}
void TNullEditorServices::SetILIndex(int32_t) {}
void TNullEditorServices::UpdateView(bool) {}
void TNullEditorServices::PressKey(int32_t) {}
void TNullEditorServices::ReleaseKey(int32_t) {}
void TNullEditorServices::ReleaseAllKeys() {}
void TNullEditorServices::StartFX(bool) {}
void TNullEditorServices::RequestSingleBlink() {}

bool TNullEditorServices::EnvEditorVisible() { return false; }
void TNullEditorServices::SetEnvEditorEvents(IEnvEditorEvents*) {}
void TNullEditorServices::SetValueHintEnabled(bool) {}
void TNullEditorServices::EditMap(TCustomMEnvelope*) {}
void TNullEditorServices::SetAxisGrid(int32_t, int32_t, int32_t, double, int32_t, uint8_t) {}
void TNullEditorServices::UpdateColors() {}
void TNullEditorServices::SetPlayPos(double) {}
void TNullEditorServices::ClearMarks() {}
void TNullEditorServices::SetTimeSig(int32_t, int32_t, int32_t) {}
void TNullEditorServices::Undo() {}
int32_t TNullEditorServices::UndoCount() { return 0; }
void TNullEditorServices::GoToUndoLevel(int32_t) {}
bool TNullEditorServices::Snap() { return false; }
void TNullEditorServices::SetSnap(bool) {}
void TNullEditorServices::ShowOptionsMenu(int32_t, bool) {}
void TNullEditorServices::SetSettingsKey(const std::string&) {}
void TNullEditorServices::LoadSaveSettings(bool) {}
void TNullEditorServices::SetEditorDataFolder(const std::string&) {}

void TNullEditorServices::RefreshControls() {}
void TNullEditorServices::UpdateEditorPanels() {}
void TNullEditorServices::RepaintHarmonics() {}
bool TNullEditorServices::UpdateAnimationFlag() { return false; }
void TNullEditorServices::AnimTimerTimer() {}
// No lock flags without an editor: only the range check remains.
bool TNullEditorServices::IsHarmonicLocked(int32_t Index) { return Index < 0 || Index > 255; }
uint8_t TNullEditorServices::ShowKeys() { return 0; }
void TNullEditorServices::ShowInfoText(const std::string&) {}
bool TNullEditorServices::InfoPanelVisible() { return false; }
intptr_t TNullEditorServices::PlaceEditorPanel(intptr_t) { return 0; }
void TNullEditorServices::SetTargetGlyph(int32_t) {}
