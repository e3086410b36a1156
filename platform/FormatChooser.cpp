#include "FormatChooser.h"

#include <atomic>

namespace {
std::atomic<IFormatChooser*> installed{nullptr};
}

IFormatChooser* SetFormatChooser(IFormatChooser* Chooser) { return installed.exchange(Chooser); }

int32_t ChooseFormatEntry(const std::string& Title, const std::vector<TFormatChoice>& Entries, int32_t Start) {
  IFormatChooser* chooser = installed.load();
  return chooser ? chooser->Choose(Title, Entries, Start) : FormatChoiceCancelled;
}
