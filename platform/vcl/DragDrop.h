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
