#pragma once
// Message boxes through one replaceable sink. The sink gets a caption, a
// text and the flags and answers the button chosen. Without an installed sink
// the message goes to standard error and the safest button of the set is the
// answer, so nothing waits for a user who is not there.
#include <cstdint>
#include <string>

// Icons (ORed into the flags).
constexpr uint32_t MsgIconError = 16;
constexpr uint32_t MsgIconQuestion = 32;
constexpr uint32_t MsgIconWarning = 48;
constexpr uint32_t MsgIconInformation = 64;

// Button sets (the low four bits of the flags).
constexpr uint32_t MsgButtonsMask = 0x0F;
constexpr uint32_t MsgButtonsOK = 0;
constexpr uint32_t MsgButtonsOKCancel = 1;
constexpr uint32_t MsgButtonsAbortRetryIgnore = 2;
constexpr uint32_t MsgButtonsYesNoCancel = 3;
constexpr uint32_t MsgButtonsYesNo = 4;
constexpr uint32_t MsgButtonsRetryCancel = 5;

// Answers.
constexpr int32_t MsgAnswerOK = 1;
constexpr int32_t MsgAnswerCancel = 2;
constexpr int32_t MsgAnswerAbort = 3;
constexpr int32_t MsgAnswerRetry = 4;
constexpr int32_t MsgAnswerIgnore = 5;
constexpr int32_t MsgAnswerYes = 6;
constexpr int32_t MsgAnswerNo = 7;

class IMessageSink {
 public:
  virtual ~IMessageSink() = default;
  virtual int32_t Show(const std::string& caption, const std::string& text, uint32_t flags) = 0;
};

// The button that does least harm: Cancel or No when the set has one, else
// its first button (OK, or Abort for Abort/Retry/Ignore). An unknown set
// counts as OK alone.
int32_t SafestButton(uint32_t flags);

// Installs Sink (null: the standard-error form) and answers the one it replaces.
IMessageSink* SetMessageSink(IMessageSink* sink);

// Hands the message to the installed sink and answers its button.
int32_t ShowSinkMessage(const std::string& caption, const std::string& text, uint32_t flags);

// Installs a sink for the life of the scope and puts the previous one back.
class TMessageSinkScope {
 public:
  explicit TMessageSinkScope(IMessageSink* sink) : previous_(SetMessageSink(sink)) {}
  ~TMessageSinkScope() { SetMessageSink(previous_); }
  TMessageSinkScope(const TMessageSinkScope&) = delete;
  TMessageSinkScope& operator=(const TMessageSinkScope&) = delete;

 private:
  IMessageSink* previous_;
};
