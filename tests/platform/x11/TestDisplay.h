#pragma once
// Opens the tests' display. A connection can be refused for a moment while
// tests start and end around it, so a refused open is tried again for up to
// two seconds before the test skips.
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

inline Display* OpenTestDisplay() {
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (Display* display = XOpenDisplay(nullptr)) return display;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}
