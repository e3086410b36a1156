#pragma once
// What the engine asks of its editor: the skinned controls, the envelope
// editor frame and the synth editor form. The editor implements
// IEditorServices; a build without an editor hands the engine a
// TNullEditorServices. Every call comes from the GUI thread unless its
// comment says otherwise.
//
// Values the editor only shows live in the engine, which never asks the
// editor for them: the info text (the bytes the state stream stores), the
// switch bytes (ModSmooth, Randomness, GlobalPitchArt, OneVoicePerKey and each
// operator's switch bytes), the pending shape file name and the host's time
// signature. The editor reads and writes those engine fields itself.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/AllTools.h"

class TCustomMEnvelope;

// The update kinds of the envelope editor frame, by bit number.
enum TMEUpdateKind : uint8_t {
  MEUpdate_Points = 0,
  MEUpdate_Tensions = 1,
  MEUpdate_TempoBased = 2,
  MEUpdate_Global = 3,
  MEUpdate_Enable = 4,
  MEUpdate_ADSR = 5,
  MEUpdate_LFOParam = 6,
  MEUpdate_Waveform = 7,
  MEUpdate_Format = 8,
  MEUpdate_Selection = 9,
  MEUpdate_Regions = 10,
  MEUpdate_NoiseThres = 11,
};

// A set of update kinds, passed as 16 bits (bit n = kind n).
struct TMEUpdate {
  uint16_t Bits = 0;

  static constexpr TMEUpdate Of(std::initializer_list<TMEUpdateKind> Kinds) {
    TMEUpdate set;
    for (TMEUpdateKind kind : Kinds) set.Bits = static_cast<uint16_t>(set.Bits | (1u << kind));
    return set;
  }
  constexpr bool Has(TMEUpdateKind Kind) const { return ((Bits >> Kind) & 1u) != 0; }
  constexpr bool HasAny(TMEUpdate Other) const { return (Bits & Other.Bits) != 0; }
  constexpr bool operator==(const TMEUpdate&) const = default;
};

// The engine's handlers of the envelope editor frame's events.
class IEnvEditorEvents {
 public:
  // Before a change of the edited curve, with the kinds of the change.
  virtual void EditorBeginUpdate(TMEUpdate ID) = 0;
  // After the change, with the same kinds; exactly once for every begin, on
  // the same thread. Runs from TMEUpdateBracket's destructor, so it must not
  // throw.
  virtual void EditorEndUpdate(TMEUpdate ID) noexcept = 0;
  // A status or hint text of the frame.
  virtual void EditorShowHint(const std::string& Msg) = 0;
  // Fills Msg with the text of a curve value (0..1 on the level axis).
  virtual void EditorGetValueHint(double Value, int32_t ValueType, std::string& Msg) = 0;

 protected:
  ~IEnvEditorEvents() = default;
};

// Brackets one change of the edited curve: the constructor fires the begin
// event, the destructor the end event, so an early return or an exception
// inside the change still ends it (and releases the lock the engine took).
// With no handlers (nullptr) neither event fires.
class TMEUpdateBracket {
 public:
  TMEUpdateBracket(IEnvEditorEvents* Events, TMEUpdate ID);
  ~TMEUpdateBracket();
  TMEUpdateBracket(const TMEUpdateBracket&) = delete;
  TMEUpdateBracket& operator=(const TMEUpdateBracket&) = delete;

 private:
  IEnvEditorEvents* FEvents;
  TMEUpdate FID;
};

// The selectors of the editor form that the editor commands step.
enum class TEditorSelector : int32_t {
  Tab,         // the module tabs
  MatrixPage,  // the matrix frequency/ring-modulation page
};

class IEditorServices {
 public:
  virtual ~IEditorServices() = default;

  // The requests with a body ({}) only change what the form shows and
  // answer nothing: a form without the control keeps the empty default.

  // --- Controls ---
  // Interval of the shared animation timer behind every fade and animation.
  virtual void SetAnimationInterval(int32_t Ms) = 0;
  // Hands a host navigation command to the open quick popup menu; true when
  // a menu took it, false when none is open.
  virtual bool NavigateQuickPopup(int32_t Code, int32_t Value) = 0;
  // Moves the control of parameter Param (flat index) to Value without
  // running its change event.
  virtual void SetParamControl(int32_t Param, int32_t Value) = 0;
  // Value + Delta, wrapped over the selector's range when Wrap, else
  // clamped; runs the selector's change event.
  virtual void IncValue(TEditorSelector Selector, int32_t Delta, bool Wrap) = 0;
  // The module tabs' selector := Index (0 main, 1..10 modules) without its
  // change event.
  virtual void SetTabIndex(int32_t Index) {}
  // The delay selector := Index (0..2 delays, 3 reverb), running its change
  // event.
  virtual void SelectDelayTab(int32_t Index) {}
  // Columns of the articulator-target selector (one per target); its Max is
  // Value - 1.
  virtual void SetNumCols(int32_t Value) = 0;
  // The target selector's hints, one per column in column order.
  virtual void SetTargetHints(const std::vector<std::string>& Hints) {}
  // The target selector := column Position without its change event.
  virtual void SetTargetPosition(int32_t Position) {}
  // The articulator-part selector := Part without its change event, and
  // whether it is shown.
  virtual void SetPartSelector(int32_t Part) {}
  virtual void SetPartSelectorVisible(bool Visible) {}
  // The image of the envelope frame's map-kind icon list.
  virtual void SetILIndex(int32_t Value) = 0;
  // Redraws the shape scope; Repaint paints on screen at once.
  virtual void UpdateView(bool Repaint) = 0;
  // The piano keyboard: shows Key held (hold counts nest), lowers its hold
  // count, or releases every held key.
  virtual void PressKey(int32_t Key) = 0;
  virtual void ReleaseKey(int32_t Key) = 0;
  virtual void ReleaseAllKeys() = 0;
  // The large logo button: starts its light fade toward on or off and clears
  // its single-blink request.
  virtual void StartFX(bool TurnOn) = 0;
  // Makes the running logo fade reverse once at its end.
  virtual void RequestSingleBlink() = 0;

  // --- Envelope editor frame ---
  virtual bool EnvEditorVisible() = 0;
  // Moves the frame to Top with Height; its left and width stay.
  virtual void PlaceEnvEditor(int32_t Top, int32_t Height) {}
  // The frame's two base colours, each with its lighter shade.
  virtual void SetEnvEditorColors(TColor Color1, TColor Shade1, TColor Color2, TColor Shade2) {}
  // Binds the begin-update, end-update and show-hint events (nullptr unbinds).
  virtual void SetEnvEditorEvents(IEnvEditorEvents* Events) = 0;
  // Whether the frame asks the bound handlers for value hints.
  virtual void SetValueHintEnabled(bool Enabled) = 0;
  // Resets the frame's undo history and makes Map the edited curve.
  virtual void EditMap(TCustomMEnvelope* Map) = 0;
  // Grid of one axis (0 time, 1 level); Kind 1 is tempo-based.
  virtual void SetAxisGrid(int32_t Axis, int32_t Kind, int32_t ValueType, double Step,
                           int32_t MajorEvery, uint8_t GridStyle) = 0;
  virtual void UpdateColors() = 0;
  // Shows the position marker of the edited curve at Pos (0..1 of its
  // input); ClearMarks hides it.
  virtual void SetPlayPos(double Pos) = 0;
  virtual void ClearMarks() = 0;
  // Shows the host's time signature (the engine keeps its own copy).
  virtual void SetTimeSig(int32_t A, int32_t B, int32_t TicksPerBeat) = 0;
  // Undo/redo toggle.
  virtual void Undo() = 0;
  virtual int32_t UndoCount() = 0;
  virtual void GoToUndoLevel(int32_t Level) = 0;
  virtual bool Snap() = 0;
  virtual void SetSnap(bool Value) = 0;
  virtual void ShowOptionsMenu(int32_t Index, bool Deferred) = 0;
  // The settings key LoadSaveSettings uses.
  virtual void SetSettingsKey(const std::string& Key) = 0;
  // Reads (false) or writes (true) the frame's display settings.
  virtual void LoadSaveSettings(bool Save) = 0;
  // The editor's data folder (a trailing "/" is added).
  virtual void SetEditorDataFolder(const std::string& Path) = 0;

  // --- Synth editor form ---
  // Sets every control of the current tab from the engine's parameters.
  virtual void RefreshControls() = 0;
  // Repaints the modulation matrix display.
  virtual void RepaintMatrix() {}
  // Op 0..5: the shape scope shows that operator's current band-limited
  // table (a mapped view it held is released first); -1: it shows nothing.
  virtual void ShowScope(int32_t Op) {}
  // Refreshes the operator and harmonics panels and the operator display
  // from the engine's ArtModule.
  virtual void UpdateOperatorPanels() {}
  // While the displays change: the synth panel gets an empty window region,
  // so nothing is drawn; ClearSynthPanelRegion gives the panel back.
  virtual void SetSynthPanelEmptyRegion() {}
  virtual void ClearSynthPanelRegion() {}
  // Shows the harmonics panel or the envelope frame for the edited target.
  virtual void UpdateEditorPanels() = 0;
  virtual void RepaintHarmonics() = 0;
  // Recomputes the editor-animations flag and answers it.
  virtual bool UpdateAnimationFlag() = 0;
  // Finishes a pending animation step at once.
  virtual void AnimTimerTimer() = 0;
  // True for an Index outside 0..255 or a harmonic the user locked.
  virtual bool IsHarmonicLocked(int32_t Index) = 0;
  // 1 while the user can see the keyboard, else 0. Called on the audio
  // thread at every note start: an implementation answers without waiting.
  virtual uint8_t ShowKeys() = 0;
  // Shows Text (the engine's info text bytes) in the information editor.
  virtual void ShowInfoText(const std::string& Text) = 0;
  virtual bool InfoPanelVisible() = 0;
  // HostWindow non-zero places the editor panel into that host window; 0
  // takes it back into the form. Answers the panel's window handle.
  virtual intptr_t PlaceEditorPanel(intptr_t HostWindow) = 0;
  // The target selector's glyph := the shared resource module's target
  // bitmap of ModuleKind (0 operator, 1 filter, 2 effects module).
  virtual void SetTargetGlyph(int32_t ModuleKind) = 0;
};

// The editor of a headless build: nothing to show, nothing visible,
// animations off, and no keyboard, so no note is posted for it. Tests derive
// their recording forms from it.
class TNullEditorServices : public IEditorServices {
 public:
  void SetAnimationInterval(int32_t Ms) override;
  bool NavigateQuickPopup(int32_t Code, int32_t Value) override;
  void SetParamControl(int32_t Param, int32_t Value) override;
  void IncValue(TEditorSelector Selector, int32_t Delta, bool Wrap) override;
  void SetNumCols(int32_t Value) override;
  void SetILIndex(int32_t Value) override;
  void UpdateView(bool Repaint) override;
  void PressKey(int32_t Key) override;
  void ReleaseKey(int32_t Key) override;
  void ReleaseAllKeys() override;
  void StartFX(bool TurnOn) override;
  void RequestSingleBlink() override;

  bool EnvEditorVisible() override;
  void SetEnvEditorEvents(IEnvEditorEvents* Events) override;
  void SetValueHintEnabled(bool Enabled) override;
  void EditMap(TCustomMEnvelope* Map) override;
  void SetAxisGrid(int32_t Axis, int32_t Kind, int32_t ValueType, double Step,
                   int32_t MajorEvery, uint8_t GridStyle) override;
  void UpdateColors() override;
  void SetPlayPos(double Pos) override;
  void ClearMarks() override;
  void SetTimeSig(int32_t A, int32_t B, int32_t TicksPerBeat) override;
  void Undo() override;
  int32_t UndoCount() override;
  void GoToUndoLevel(int32_t Level) override;
  bool Snap() override;
  void SetSnap(bool Value) override;
  void ShowOptionsMenu(int32_t Index, bool Deferred) override;
  void SetSettingsKey(const std::string& Key) override;
  void LoadSaveSettings(bool Save) override;
  void SetEditorDataFolder(const std::string& Path) override;

  void RefreshControls() override;
  void UpdateEditorPanels() override;
  void RepaintHarmonics() override;
  bool UpdateAnimationFlag() override;
  void AnimTimerTimer() override;
  bool IsHarmonicLocked(int32_t Index) override;
  uint8_t ShowKeys() override;
  void ShowInfoText(const std::string& Text) override;
  bool InfoPanelVisible() override;
  intptr_t PlaceEditorPanel(intptr_t HostWindow) override;
  void SetTargetGlyph(int32_t ModuleKind) override;
};
