#include "DragDrop.h"

#include <algorithm>
#include <cstring>

#include "WinApi.h"
#include "WindowLayer.h"
#include "gui/MessageLoop.h"

uint32_t PostDropFiles(TWindow* top, const TDropEvent& e) {
  TWindow* w = FileTargetAt(top, e.Screen);
  if (!w) return DROPEFFECT_NONE;
  auto* drop = new TDropFiles{e.Paths, e.Screen};
  ScreenToClient(w->Handle, drop->Point);
  GuiLoop().Queue().PostMessage(w->Handle, WM_DROPFILES, reinterpret_cast<uintptr_t>(drop), 0);
  return DROPEFFECT_COPY;
}

uint32_t DragQueryFile(HDROP drop, uint32_t index, char* buffer, uint32_t size) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFF) return static_cast<uint32_t>(drop->Paths.size());
  if (index >= drop->Paths.size()) return 0;
  const std::string& p = drop->Paths[index];
  if (!buffer) return static_cast<uint32_t>(p.size());
  if (size == 0) return 0;
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(p.size()), size - 1);
  std::memcpy(buffer, p.data(), n);
  buffer[n] = 0;
  return n;
}

std::string DragQueryFileName(HDROP drop, uint32_t index) {
  const uint32_t n = DragQueryFile(drop, index, nullptr, 0);
  std::string out(n, '\0');
  if (n) DragQueryFile(drop, index, out.data(), n + 1);
  return out;
}

bool DragQueryPoint(HDROP drop, TPoint& point) {
  if (!drop) return false;
  point = drop->Point;
  return true;
}

void DragFinish(HDROP drop) { delete drop; }
