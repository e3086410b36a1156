#pragma once
// Files dropped on our windows. Windows that called DragAcceptFiles get
// WM_DROPFILES with an HDROP; DragQueryFile answers each name whole.
#include <cstdint>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Window.h"

struct TDropFiles {
  std::vector<std::string> Paths;
  TPoint Point;  // client coordinates of the window that got the drop
};
using HDROP = TDropFiles*;

// Index 0xFFFFFFFF answers the count; a null buffer the name's length; else
// at most Size - 1 characters are copied, and the number copied answered.
uint32_t DragQueryFile(HDROP drop, uint32_t index, char* buffer, uint32_t size);
std::string DragQueryFileName(HDROP drop, uint32_t index);
bool DragQueryPoint(HDROP drop, TPoint& point);
void DragFinish(HDROP drop);

// The drag-and-drop suite: file drop targets and sources on the GUI core's
// drag interface.
#include "Controls.h"

using TDragTypes = uint32_t;
constexpr TDragTypes dtCopy = 1, dtMove = 2, dtLink = 4;
// (Named apart from the backend's TDragResult record.)
enum class TDragDropResult { drDropCopy, drDropMove, drDropLink, drCancel, drOutMemory, drUnknown };
constexpr TDragDropResult drDropCopy = TDragDropResult::drDropCopy, drDropMove = TDragDropResult::drDropMove,
                          drDropLink = TDragDropResult::drDropLink, drCancel = TDragDropResult::drCancel,
                          drOutMemory = TDragDropResult::drOutMemory, drUnknown = TDragDropResult::drUnknown;

// Keys, the point in the control's coordinates, the effect to answer.
using TDropEffectEvent = TMethod<TObject*, TShiftState, TPoint, int32_t&>;

class TDropTargetBase : public TComponent {
 public:
  explicit TDropTargetBase(TComponent* owner) : TComponent(owner) {}
  ~TDropTargetBase() override;
  // One window, or with MultiTarget one more beside the earlier ones; the
  // events of each name the window under the pointer as Target.
  void Register(TWinControl* target);
  void Unregister(TWinControl* target);
  void Unregister();  // every window
  TWinControl* Target() const { return target_; }
  TDragTypes DragTypes = dtCopy;
  bool GetDataOnEnter = false;
  bool MultiTarget = false;
  TDropEffectEvent OnEnter, OnGetDropEffect, OnDrop;
  TNotifyEvent OnLeave;
  TStringList Files;

  // The suite's router calls these; each answers the effect.
  virtual int32_t DragEnter(const std::vector<std::string>& paths, TShiftState keys, TPoint screen, uint32_t effects);
  virtual int32_t DragOver(TShiftState keys, TPoint screen, uint32_t effects);
  virtual void DragLeave();
  virtual int32_t DragDrop(const std::vector<std::string>& paths, TShiftState keys, TPoint screen, uint32_t effects);
  void SelectWindow(HWND window);

 protected:
  int32_t DefaultEffect(TShiftState keys, uint32_t effects) const;

 private:
  TWinControl* target_ = nullptr;
  std::vector<TWinControl*> windows_;
};

class TDropFileTarget : public TDropTargetBase {
 public:
  using TDropTargetBase::TDropTargetBase;
};

// Accepts nothing: a window that must not pass drops on to its parent.
class TDropDummy : public TDropTargetBase {
 public:
  using TDropTargetBase::TDropTargetBase;
  int32_t DragEnter(const std::vector<std::string>&, TShiftState, TPoint, uint32_t) override { return 0; }
  int32_t DragOver(TShiftState, TPoint, uint32_t) override { return 0; }
  int32_t DragDrop(const std::vector<std::string>&, TShiftState, TPoint, uint32_t) override { return 0; }
};

class TCustomImageList;
using TFeedbackEvent = TMethod<TObject*, int32_t, bool&>;
using TSourceDropEvent = TMethod<TObject*, TDragTypes, bool&>;
using TAfterDropEvent = TMethod<TObject*, TDragDropResult, bool>;

class TDropFileSource : public TComponent {
 public:
  explicit TDropFileSource(TComponent* owner) : TComponent(owner) {}
  TStringList Files;
  TDragTypes DragTypes = dtCopy;
  TFeedbackEvent OnFeedback;
  TSourceDropEvent OnDrop;
  TAfterDropEvent OnAfterDrop;
  TNotifyEvent OnGetData;
  TCustomImageList* Images = nullptr;
  int32_t ImageIndex = -1;
  bool ShowImage = false;
  int32_t ImageHotSpotX = 0, ImageHotSpotY = 0;
  // Modal: the loop runs on while the drag lasts. With ShowImage, Images and
  // a valid ImageIndex, the image follows the pointer meanwhile.
  TDragDropResult Execute();
  // The window showing the drag image while one shows, else 0.
  HWND DragImageWindow() const { return dragImage_; }

 private:
  HWND dragImage_ = 0;
};
