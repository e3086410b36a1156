#include "MessageBox.h"

#include <atomic>
#include <cstdio>

namespace {

class TStdErrMessageSink final : public IMessageSink {
 public:
  int32_t Show(const std::string& caption, const std::string& text, uint32_t flags) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return SafestButton(flags);
  }
};

TStdErrMessageSink stdErrSink;
std::atomic<IMessageSink*> installedSink{nullptr};

}  // namespace

int32_t SafestButton(uint32_t flags) {
  switch (flags & MsgButtonsMask) {
    case MsgButtonsOKCancel:
    case MsgButtonsYesNoCancel:
    case MsgButtonsRetryCancel:
      return MsgAnswerCancel;
    case MsgButtonsYesNo:
      return MsgAnswerNo;
    case MsgButtonsAbortRetryIgnore:
      return MsgAnswerAbort;
    default:
      return MsgAnswerOK;
  }
}

IMessageSink* SetMessageSink(IMessageSink* sink) { return installedSink.exchange(sink); }

int32_t ShowSinkMessage(const std::string& caption, const std::string& text, uint32_t flags) {
  IMessageSink* sink = installedSink.load();
  return (sink ? sink : &stdErrSink)->Show(caption, text, flags);
}
