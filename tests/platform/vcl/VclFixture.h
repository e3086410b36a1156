#pragma once
// The toolkit on the headless backend: a fresh loop on the virtual clock,
// the test font, the application and screen objects, input through the
// backend's sinks, and small controls of the tests' own that log what
// they hear and paint one colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PngWriter.h"
#include "gui/BackendLoader.h"
#include "gui/FontEngine.h"
#include "gui/MessageLoop.h"
#include "headless/HeadlessBackend.h"
#include "headless/TestInput.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"

inline THeadlessBackend& Headless() {
  UseHeadlessBackend();
  return *static_cast<THeadlessBackend*>(GuiBackend());
}

class VclTest : public ::testing::Test {
 protected:
  VclTest() : backend(Headless()), input(backend) {
    UseTestFont(true);
    backend.SetMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
    backend.SetPointer({-100, -100});
    app = std::make_unique<TApplicationScope>();
  }
  ~VclTest() override { app.reset(); }

  // Every message, paint and timer that is due now.
  void Pump() {
    for (int i = 0; i < 4; ++i) Application->ProcessMessages();
  }
  THeadlessWindow* Native(TWinControl& c) { return backend.Window(GetNativeId(c.Handle())); }
  // A form at Bounds (screen), shown and painted.
  std::unique_ptr<TForm> MakeForm(TRect r, TColor color = clBtnFace) {
    auto f = std::make_unique<TForm>(nullptr);
    f->SetBorderStyle(TFormBorderStyle::bsNone);
    f->SetBoundsRect(r);
    f->SetColor(color);
    return f;
  }
  void Click(TPoint p, uint32_t button = ButtonLeft) {
    input.MoveTo(p);
    input.Press(button);
    input.Release(button);
    Pump();
  }
  void Shot(TWinControl& c, const std::string& name) {
    std::filesystem::create_directories(TAVMIR_SHOT_DIR);
    EXPECT_TRUE(WritePng(backend.WindowPixels(*Native(c)), std::string(TAVMIR_SHOT_DIR) + "/" + name + ".png"));
  }
  uint32_t PixelAt(TPoint screen) {
    const TSurface s = backend.ScreenRect({screen.X, screen.Y, screen.X + 1, screen.Y + 1});
    return s.Pixel(0, 0) & 0xFFFFFF;
  }

  THeadlessBackend& backend;
  TGuiLoopScope loop;
  TTestInput input;
  std::unique_ptr<TApplicationScope> app;
};

// The pixel a colour reference shows as.
inline uint32_t Px(TColor c) { return PixelOfColor(ColorToRGB(c)); }

// A log every probe writes to.
struct TLog {
  std::vector<std::string> Lines;
  void Add(const std::string& s) { Lines.push_back(s); }
  std::string Joined() const {
    std::string out;
    for (const std::string& s : Lines) out += (out.empty() ? "" : " ") + s;
    return out;
  }
  void Clear() { Lines.clear(); }
};

inline std::string Name(const TControl* c) { return c ? c->Name : std::string("-"); }

// Shared logging of the mouse virtuals.
template <class Base>
class TLogging : public Base {
 public:
  TLogging(TComponent* owner, TLog* log, const std::string& name) : Base(owner), log_(log) { this->Name = name; }
  bool CancelClickInDown = false;
  int32_t HitAnswer = 1;

 protected:
  void Add(const std::string& s) {
    if (log_) log_->Add(this->Name + "." + s);
  }
  static std::string Shift(TShiftState s) { return (s & ssDouble) ? "+dbl" : ""; }
  void MouseDown(TMouseButton b, TShiftState s, int32_t x, int32_t y) override {
    Add(std::string(b == TMouseButton::mbLeft ? "down" : b == TMouseButton::mbRight ? "rdown" : "mdown") + Shift(s));
    if (CancelClickInDown) this->ControlState &= ~csClicked;
    Base::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int32_t x, int32_t y) override {
    Add(b == TMouseButton::mbLeft ? "up" : b == TMouseButton::mbRight ? "rup" : "mup");
    Base::MouseUp(b, s, x, y);
  }
  void Click() override {
    Add("click");
    Base::Click();
  }
  void DblClick() override {
    Add("dblclick");
    Base::DblClick();
  }
  void Dispatch(TMessage& m) override {
    if (m.Msg == CM_MOUSEENTER) Add("enter");
    if (m.Msg == CM_MOUSELEAVE) Add("leave");
    if (m.Msg == CM_HITTEST) {
      m.Result = HitAnswer;
      return;
    }
    Base::Dispatch(m);
  }
  TLog* log_;
};

// A windowless control painting its Color.
class TBlock : public TLogging<TGraphicControl> {
 public:
  TBlock(TComponent* owner, TLog* log = nullptr, const std::string& name = "block")
      : TLogging(owner, log, name) {}
  int32_t Paints = 0;
  TRect LastClip;
  TRect Wider;  // a client rectangle wider than the bounds, when set

 protected:
  void Paint() override {
    ++Paints;
    LastClip = Canvas().ClipRect();
    Canvas().Brush.SetColor(Color());
    Canvas().FillRect(ClientRect());
  }
  TRect GetClientRect() const override {
    return Wider.Right ? Wider : TGraphicControl::GetClientRect();
  }
};

// A windowed control painting its Color.
class TPanelProbe : public TLogging<TCustomControl> {
 public:
  TPanelProbe(TComponent* owner, TLog* log = nullptr, const std::string& name = "panel")
      : TLogging(owner, log, name) {}
  int32_t Paints = 0;
  std::vector<std::string> Messages;
  bool LogMessages = false;

 protected:
  void Paint() override {
    ++Paints;
    Canvas().Brush.SetColor(Color());
    Canvas().FillRect(ClientRect());
  }
  void WndProc(TMessage& m) override {
    if (LogMessages) Messages.push_back(std::to_string(m.Msg));
    TLogging::WndProc(m);
  }
};
