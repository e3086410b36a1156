#pragma once
// A message sink for tests: records every message and answers from a script
// (the safest button once the script is used up).
#include <deque>
#include <string>
#include <vector>

#include "MessageBox.h"

class TRecordingMessageSink final : public IMessageSink {
 public:
  struct TCall {
    std::string Caption;
    std::string Text;
    uint32_t Flags = 0;
  };

  std::vector<TCall> Calls;
  std::deque<int32_t> Answers;  // taken from the front, one per message

  int32_t Show(const std::string& caption, const std::string& text, uint32_t flags) override;
};
