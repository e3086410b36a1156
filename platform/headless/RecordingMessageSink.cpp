#include "headless/RecordingMessageSink.h"

int32_t TRecordingMessageSink::Show(const std::string& caption, const std::string& text,
                                    uint32_t flags) {
  Calls.push_back({caption, text, flags});
  if (Answers.empty()) return SafestButton(flags);
  const int32_t answer = Answers.front();
  Answers.pop_front();
  return answer;
}
