#pragma once
// The window record: what the window layer keeps for every windowed control
// with a handle. Records form trees; only a record without a parent record,
// one under a foreign native id and one marked for foreign content own a
// backend window. The others live in their top-level's back buffer, which
// every paint of the tree draws into.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/Backend.h"
#include "gui/MessageQueue.h"
#include "gui/Region.h"
#include "gui/Surface.h"

class TDC;
using HDC = TDC*;
using HRGN = TRegion*;

// A window procedure: window, message, wParam, lParam.
using TWindowProc = std::function<intptr_t(HWND, uint32_t, uintptr_t, intptr_t)>;

enum class TShowState { Normal, Minimized, Maximized };

struct TWindow final : IMessageTarget {
  HWND Handle = 0;
  TWindow* Parent = nullptr;
  std::vector<TWindow*> Children;  // bottom to top
  TNativeId ForeignParent = 0;     // an embedded top-level's foreign parent
  bool ForeignContent = false;     // a native child for foreign code to draw in
  HWND Owner = 0;                  // a top-level's owner among ours
  TNativeId NativeOwner = 0;       // the owner's (or the host's) native id

  TRect Rect;    // the window rectangle: the parent's client coordinates, else screen
  TRect Client;  // the client rectangle in window coordinates
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  uint32_t ActingStyle = 0;    // as of the last frame change
  uint32_t ActingExStyle = 0;
  bool Visible = false;
  std::optional<TRegion> Shape;  // window coordinates
  std::string Text;
  TShowState ShowState = TShowState::Normal;
  TRect RestoreRect;

  TRegion Invalid;  // client coordinates
  bool EraseAsked = false;
  bool FrameInvalid = false;

  TWindowProc Proc;

  // Native-backed records only.
  std::unique_ptr<IWindowSink> Sink;
  std::unique_ptr<INativeWindow> Native;
  TSurface Back;   // window-sized, 32-bit; empty for an updated layered window
  TRegion Dirty;   // drawn and not yet presented, window coordinates
  bool LayeredUpdated = false;
  HWND LastFocus = 0;

  intptr_t WndProc(TMsg& msg) override;
};

// The record behind a handle of ours, else null.
TWindow* FindWindowRecord(HWND h);
// The top-level record (the one with the native window) of W's tree.
TWindow* TopLevelOf(TWindow* w);
// W's window origin in its top-level's window coordinates.
TPoint OriginInTop(const TWindow* w);
// The native window of H's top-level (null for a handle not ours).
INativeWindow* NativeWindowOf(HWND h);
// Every top-level of ours, top of the stacking order first.
std::vector<HWND> TopLevelWindows();
