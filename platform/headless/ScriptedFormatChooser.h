#pragma once
// A format chooser for tests: records what it was shown and answers from a
// script (cancel once the script is used up).
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "FormatChooser.h"

class TScriptedFormatChooser final : public IFormatChooser {
 public:
  struct TCall {
    std::string Title;
    std::vector<TFormatChoice> Entries;
    int32_t Start = 0;
  };
  std::vector<TCall> Calls;
  // Each answer picks an index from what was shown (or cancels).
  std::deque<std::function<int32_t(const TCall&)>> Answers;

  int32_t Choose(const std::string& Title, const std::vector<TFormatChoice>& Entries, int32_t Start) override {
    Calls.push_back({Title, Entries, Start});
    if (Answers.empty()) return FormatChoiceCancelled;
    const auto answer = Answers.front();
    Answers.pop_front();
    return answer(Calls.back());
  }
};
