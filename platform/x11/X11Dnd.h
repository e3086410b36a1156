#pragma once
// File drags through XDND version 5: our windows as drop targets of other
// programs, and DoDragDrop out of our windows. Only text/uri-list offers are
// taken, and only local file URIs become paths.
#include "X11Events.h"

#include <optional>
#include <string>
#include <vector>

class TX11Backend;
class TX11Window;

// "file://" URIs, percent-encoded, CRLF after each.
std::string EncodeUriList(const std::vector<std::string>& paths);
// The local paths of a URI list: CRLF (or LF) lines, "#" lines skipped, file
// URIs with an empty or "localhost" host, percent-decoded; other URIs skipped.
std::vector<std::string> DecodeUriList(const std::string& list);
// The requested action among Allowed: Ctrl copy, Shift move, Ctrl+Shift
// link, else the first allowed of move, copy and link.
uint32_t ChooseEffect(uint32_t allowed, uint32_t modifiers);

class TX11Dnd {
 public:
  explicit TX11Dnd(TX11Backend& backend);
  ~TX11Dnd();
  // Takes the events of the drag protocol; False for every other event.
  bool Handle(XEvent& ev);
  void Forget(Window w);
  TDragResult DoDragDrop(const std::vector<std::string>& paths, uint32_t allowed, const TDragHooks& hooks);

 private:
  // Target side.
  void OnEnter(const XClientMessageEvent& m);
  void OnPosition(TX11Window& w, const XClientMessageEvent& m);
  void OnDrop(TX11Window& w, const XClientMessageEvent& m);
  void OnLeave(TX11Window& w);
  std::optional<std::string> FetchUris(Window requestor, Time time);
  void SendStatus(Window source, Window target, uint32_t effect);
  void SendFinished(Window source, Window target, uint32_t effect);
  void SendMessage(Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
  Atom ActionOf(uint32_t effect) const;
  uint32_t EffectOf(Atom action) const;

  // Source side.
  Window TargetAt(int x, int y, int& version) const;
  void AnswerRequest(const XSelectionRequestEvent& r);

  TX11Backend& backend_;
  Window helper_ = 0;  // owns XdndSelection while we drag

  // The drag coming in.
  Window source_ = 0;
  Window over_ = 0;
  bool offersUris_ = false;
  bool entered_ = false;
  uint32_t effect_ = DROPEFFECT_NONE;
  std::vector<std::string> paths_;
  bool pathsKnown_ = false;

  // The drag going out.
  struct TOutgoing {
    std::string Uris;
    std::string Text;
    const TDragHooks* Hooks = nullptr;
    bool DataAsked = false;
    Window Target = 0;
    bool Accepted = false;
    uint32_t Effect = DROPEFFECT_NONE;
    bool Finished = false;
    bool FinishedOk = false;
    uint32_t FinishedEffect = DROPEFFECT_NONE;
  };
  TOutgoing* outgoing_ = nullptr;
};
