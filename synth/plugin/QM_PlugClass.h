#pragma once
// The host-facing base class of every plugin object. TVanticPlug is an
// ordinary C++ class; what the host holds is the standard-layout record at the
// start of its THostView member, whose table the static trampolines of this
// unit fill. Each trampoline saves the caller's MXCSR, loads the processing
// value, runs the C++ operation with every exception stopped and gives the
// caller its MXCSR back exactly. A thrown operation answers the failure
// answer: 0 (or nil) for results, nothing for the rest.
#include <cstdint>
#include <string>
#include <string_view>

#include "Streams.h"
#include "abi/PlugABI.h"

class TVanticPlug {
 public:
  TVanticPlug();
  virtual ~TVanticPlug();
  TVanticPlug(const TVanticPlug&) = delete;
  TVanticPlug& operator=(const TVanticPlug&) = delete;

  // What the host receives. Record starts the view, so a record pointer the
  // host passes back maps to its view and from there to the owning object.
  struct THostView {
    TVanticPlugRecord Record;
    TVanticPlug* Owner;
  };

  TVanticPlugRecord* Record() { return &View.Record; }
  const TVanticPlugRecord* Record() const { return &View.Record; }
  // The object of a record handed out by Record().
  static TVanticPlug* FromRecord(TVanticPlugRecord* R);

  intptr_t Tag() const { return View.Record.Tag; }
  intptr_t EditorHandle() const { return View.Record.EditorHandle; }
  const TVanticPlugInfo* Info() const { return View.Record.Info; }

  // The host operations, slot by slot. The base answers 0 and does nothing.
  // Slot 0 ends the object: the base deletes it.
  virtual void DestroySelf();
  virtual intptr_t Dispatcher(int32_t ID, int32_t Index, intptr_t Value);
  virtual void Idle();
  // Stream stays the caller's; wrap it in a TIStreamToStream to read or write.
  virtual void SaveLoadState(IStream* Stream, bool Save);
  // True with the name in Name; False leaves the host's buffer untouched.
  // The trampoline stores at most VANTIC_NAME_BUFFER_SIZE - 1 bytes of it.
  virtual bool GetName(int32_t Section, int32_t Index, int32_t Value, std::string& Name);
  virtual int32_t ProcessEvent(int32_t EventID, int32_t EventValue, int32_t Flags);
  virtual int32_t ProcessParam(int32_t Index, int32_t Value, int32_t Flags);
  virtual void RenderGenerator(float* Buffer, int32_t* Length);
  virtual intptr_t TriggerVoice(TVanticVoiceParams* Params, intptr_t HostTag);
  // The voice operations are never called with a nil handle.
  virtual void ReleaseVoice(intptr_t Voice);
  virtual void KillVoice(intptr_t Voice);
  virtual int32_t VoiceEvent(intptr_t Voice, int32_t EventID, int32_t EventValue, int32_t Flags);

 protected:
  void SetTag(intptr_t Tag) { View.Record.Tag = Tag; }
  void SetInfo(const TVanticPlugInfo* Info) { View.Record.Info = Info; }
  void SetEditorHandle(intptr_t Handle) { View.Record.EditorHandle = Handle; }

 private:
  THostView View;
};

// The operation table every plugin object of the library carries.
const TVanticPlugTable& VanticPlugTable();

// Runs Create (Host, Tag) under the floating-point guard with every exception
// stopped: answers the new object's record, nil when Create throws or answers
// nil. The caller's MXCSR is restored exactly either way. The export uses it;
// whatever the library must start first runs inside Create.
using TPlugFactory = TVanticPlug* (*)(TVanticHostRecord* Host, intptr_t Tag);
TVanticPlugRecord* CreatePlugGuarded(TPlugFactory Create, TVanticHostRecord* Host, intptr_t Tag);

// Copies Text into a host name buffer of VANTIC_NAME_BUFFER_SIZE bytes: at
// most one byte less than that, cut before an incomplete UTF-8 character, and
// the terminating zero.
void StoreHostName(char* Name, std::string_view Text);
