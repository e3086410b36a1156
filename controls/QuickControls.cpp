// The control bases: immediate and buffered painting over the parent's
// background, composition of windowless children, enter and leave, cursor
// changes and dropped files.
#include "QuickControls.h"

#include <algorithm>
#include <vector>

#include "gui/Screen.h"

namespace {

// The toolkit keeps these protected; the bases call them on other controls.
struct TPaintAccess : TWinControl {
  using TWinControl::PaintWindow;
};
struct TWheelAccess : TControl {
  using TControl::DoMouseWheel;
};

void ParentPaintWindow(TWinControl* parent, HDC dc) { (parent->*&TPaintAccess::PaintWindow)(dc); }

// The parent's background drawn into DC under a control at (Left, Top).
void PaintParentUnder(const TControl& c, HDC dc) {
  if (!c.Parent()) return;
  dc->OffsetViewportOrg(-c.Left(), -c.Top());
  ParentPaintWindow(c.Parent(), dc);
  dc->OffsetViewportOrg(c.Left(), c.Top());
}

TRect CutTo(TRect r, int32_t w, int32_t h) {
  return {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, w), std::min(r.Bottom, h)};
}

// Whether DC draws for window H: the same back buffer at the same client
// origin as a DC of H.
bool IsWindowDC(HWND h, HDC dc) {
  HDC probe = GetDC(h);
  if (!probe) return false;
  const bool same = &probe->Surface() == &dc->Surface() && probe->ViewportOrg() == dc->ViewportOrg();
  ReleaseDC(h, probe);
  return same;
}

bool Overlaps(const TRect& clip, const TRect& b) {
  return clip.Left < b.Right && clip.Right > b.Left && clip.Top < b.Bottom && clip.Bottom > b.Top;
}

// Enter and leave reach the events only while the control is enabled.
bool MouseEnterLeave(TControl& c, TMessage& m) {
  if (m.Msg != CM_MOUSEENTER && m.Msg != CM_MOUSELEAVE) return false;
  if (c.Enabled()) (m.Msg == CM_MOUSEENTER ? c.OnMouseEnter : c.OnMouseLeave)(&c);
  return true;
}

}  // namespace

// ---- TQuickGraphicControl -------------------------------------------------------------------------

TQuickGraphicControl::TQuickGraphicControl(TComponent* owner) : TGraphicControl(owner) { ControlStyle |= csOpaque; }

void TQuickGraphicControl::UpdateClientRect() { ClientArea = {0, 0, Width(), Height()}; }

void TQuickGraphicControl::PaintOn(HDC DC) {
  Canvas().Lock();
  Canvas().SetHandle(DC);
  Paint();
  Canvas().SetHandle(nullptr);
  Canvas().Unlock();
}

void TQuickGraphicControl::PaintOffscreen(HDC Target, const TRect& R, int32_t X, int32_t Y) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  if (w <= 0 || h <= 0) return;
  HDC mem = CreateCompatibleDC(w, h);
  mem->SetViewportOrg(-R.Left, -R.Top);
  if (PaintFlags & pfParentBackground) PaintParentUnder(*this, mem);
  PaintOn(mem);
  mem->SetViewportOrg(0, 0);
  Target->BitBlt(X, Y, w, h, *mem, 0, 0);
  DeleteDC(mem);
}

void TQuickGraphicControl::RepaintNow() {
  if (PaintFlags & pfInvalidateOnly) {
    Invalidate();
    return;
  }
  if (!Visible() || !Parent() || !Parent()->HandleAllocated()) return;
  const HWND window = Parent()->Handle();
  HDC dc = GetDC(window);
  if (!dc) return;
  TRect clip;
  if (dc->GetClipBox(clip) != NULLREGION) {
    if (PaintFlags & pfOffscreen) {
      const TRect r = CutTo({clip.Left - Left(), clip.Top - Top(), clip.Right - Left(), clip.Bottom - Top()}, Width(),
                            Height());
      PaintOffscreen(dc, r, Left() + r.Left, Top() + r.Top);
    } else {
      const int32_t saved = dc->SaveDC();
      dc->OffsetViewportOrg(Left(), Top());
      if (dc->IntersectClipRect({0, 0, Width(), Height()}) != NULLREGION) PaintOn(dc);
      dc->RestoreDC(saved);
    }
  }
  ReleaseDC(window, dc);
}

void TQuickGraphicControl::PaintBuffered(HDC DC) {
  TRect clip;
  DC->GetClipBox(clip);
  const TRect r = CutTo(clip, Width(), Height());
  PaintOffscreen(DC, r, r.Left, r.Top);
}

void TQuickGraphicControl::InvalidateRect(const TRect& R) {
  if (!Visible() || !Parent() || !Parent()->HandleAllocated()) return;
  const TRect moved{R.Left + Left(), R.Top + Top(), R.Right + Left(), R.Bottom + Top()};
  ::InvalidateRect(Parent()->Handle(), &moved, false);
}

TDIB* TQuickGraphicControl::BeginBufferedPaint(const TRect& R) {
  TDIB* buffer = BorrowScratchDIB(Width(), Height());
  TDC& dc = *buffer->Canvas().Handle();
  if (PaintFlags & pfKeepCanvas) {
    if (TDC* canvas = Canvas().Handle()) dc.BitBlt(R.Left, R.Top, R.Right, R.Bottom, *canvas, R.Left, R.Top);
  } else {
    const int32_t saved = dc.SaveDC();
    dc.IntersectClipRect({0, 0, Width(), Height()});
    PaintParentUnder(*this, &dc);
    dc.RestoreDC(saved);
  }
  return buffer;
}

void TQuickGraphicControl::EndBufferedPaint(const TRect& R, TDIB* Buffer) {
  if (TDC* canvas = Canvas().Handle()) {
    if (PaintFlags & pfKeepCanvas) Buffer->DrawToDC(*canvas, R.Left, R.Top, R);
    else Buffer->DrawToDC(*canvas, 0, 0, {0, 0, Width(), Height()});
  }
  ReleaseScratchDIB(Buffer);
}

void TQuickGraphicControl::Dispatch(TMessage& m) {
  if (MouseEnterLeave(*this, m)) return;
  switch (m.Msg) {
    case WM_PAINT:
      if (!m.WParam) return;
      if (PaintFlags & pfOffscreen) PaintBuffered(reinterpret_cast<HDC>(m.WParam));
      else PaintOn(reinterpret_cast<HDC>(m.WParam));
      return;
    case WM_WINDOWPOSCHANGED:
      TGraphicControl::Dispatch(m);
      UpdateClientRect();
      return;
    case CM_CURSORCHANGED: {
      TControl* under = GetCaptureControl();
      if (!under) under = FindDragTarget(GetCursorPos(), false);
      if (under == this && ControlHooks().CursorHandle) ::SetCursor(ControlHooks().CursorHandle(Cursor()));
      return;
    }
    case CM_DESIGNHITTEST: m.Result = (PaintFlags & pfDesignHitTest) ? 1 : 0; return;
    default: TGraphicControl::Dispatch(m);
  }
}

// ---- TQuickWinControl ------------------------------------------------------------------------------

TQuickWinControl::TQuickWinControl(TComponent* owner) : TWinControl(owner) {}

void TQuickWinControl::InvalidateRect(const TRect& R) {
  if (HandleAllocated()) ::InvalidateRect(Handle(), &R, false);
}

void TQuickWinControl::PaintWithChildren(HDC DC) {
  TRect clip;
  int32_t region = DC->GetClipBox(clip);
  std::vector<TControl*> children;
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->IsWindowed() && c->Visible() && Overlaps(clip, c->BoundsRect())) children.push_back(c);
  }
  const int32_t saved = DC->SaveDC();
  for (TControl* c : children)
    if (c->ControlStyle & csOpaque) region = DC->ExcludeClipRect(c->BoundsRect());
  if (region != NULLREGION) PaintWindow(DC);
  DC->RestoreDC(saved);
  for (TControl* c : children) {
    const int32_t s = DC->SaveDC();
    DC->OffsetViewportOrg(c->Left(), c->Top());
    DC->IntersectClipRect({0, 0, c->Width(), c->Height()});
    c->Perform(WM_PAINT, reinterpret_cast<uintptr_t>(DC), 0);
    DC->RestoreDC(s);
  }
}

void TQuickWinControl::WMPaint(TMessage& m) {
  HDC dc = reinterpret_cast<HDC>(m.WParam);
  TPaintStruct ps;
  if (!dc) dc = BeginPaint(Handle(), ps);
  if (!dc) return;
  TRect clip;
  const bool empty = dc->GetClipBox(clip) == NULLREGION;
  HDC work = dc;
  if ((PaintFlags & pfOffscreen) && !empty) {
    work = CreateCompatibleDC(clip.Right - clip.Left, clip.Bottom - clip.Top);
    work->SetViewportOrg(-clip.Left, -clip.Top);
  }
  if (!empty || work == dc) {
    bool windowless = false;
    for (int32_t i = 0; i < ControlCount() && !windowless; ++i) windowless = !Controls(i)->IsWindowed();
    if (windowless) PaintWithChildren(work);
    else PaintWindow(work);
  }
  if (work != dc) {
    work->SetViewportOrg(0, 0);
    dc->BitBlt(clip.Left, clip.Top, clip.Right - clip.Left, clip.Bottom - clip.Top, *work, 0, 0);
    DeleteDC(work);
  }
  if (!m.WParam) EndPaint(Handle(), ps);
}

void TQuickWinControl::Dispatch(TMessage& m) {
  if (MouseEnterLeave(*this, m)) return;
  switch (m.Msg) {
    case WM_PAINT: WMPaint(m); return;
    case WM_ERASEBKGND: {
      if (PaintFlags & pfSystemErase) return TWinControl::Dispatch(m);
      m.Result = 1;
      HDC dc = reinterpret_cast<HDC>(m.WParam);
      if ((PaintFlags & pfUpdateOnErase) && dc && HandleAllocated() && IsWindowDC(Handle(), dc)) UpdateWindow(Handle());
      return;
    }
    default: TWinControl::Dispatch(m);
  }
}

// ---- TQuickCustomControl ---------------------------------------------------------------------------

TQuickCustomControl::TQuickCustomControl(TComponent* owner) : TQuickWinControl(owner) {
  canvas_.Control = this;
  ControlStyle |= csAcceptsControls;
}

void TQuickCustomControl::PaintWindow(HDC DC) {
  canvas_.Lock();
  canvas_.SetHandle(DC);
  if (PaintFlags & pfParentBackground) PaintParentUnder(*this, DC);
  if (!(PaintFlags & pfNoPaint)) Paint();
  canvas_.SetHandle(nullptr);
  canvas_.Unlock();
}

// ---- TExtraQuickCustomControl ----------------------------------------------------------------------

void TExtraQuickCustomControl::SetOnDropFiles(const TOnDropFilesEvent& Value) {
  onDropFiles_ = Value;
  DragAcceptFiles(Handle(), static_cast<bool>(onDropFiles_));
}

void TExtraQuickCustomControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_CREATE:
      TQuickCustomControl::Dispatch(m);
      DragAcceptFiles(handle_, static_cast<bool>(onDropFiles_));
      return;
    case WM_DROPFILES: {
      auto drop = reinterpret_cast<HDROP>(m.WParam);
      const uint32_t count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
      if (count > 0 && onDropFiles_) {
        TStringList names;
        for (uint32_t i = 0; i < count; ++i) {
          // Each name whole: its length first, then the name.
          const uint32_t length = DragQueryFile(drop, i, nullptr, 0);
          std::string name(length + 1, '\0');
          DragQueryFile(drop, i, name.data(), length + 1);
          name.resize(length);
          names.Add(name);
        }
        TPoint point;
        DragQueryPoint(drop, point);
        onDropFiles_(&names, point);
      }
      DragFinish(drop);
      DefaultHandler(m);
      m.Result = 0;
      return;
    }
    default: TQuickCustomControl::Dispatch(m);
  }
}

void ForwardMouseWheel(TControl* Control, TMessage& Message) {
  const TShiftState shift = KeysToShiftState(LoWord(Message.WParam));
  const int32_t delta = static_cast<int16_t>(HiWord(Message.WParam));
  const TPoint pos{static_cast<int16_t>(LoWord(static_cast<uintptr_t>(Message.LParam))),
                   static_cast<int16_t>(HiWord(static_cast<uintptr_t>(Message.LParam)))};
  if ((Control->*&TWheelAccess::DoMouseWheel)(shift, delta, pos)) Message.Result = 1;
}
