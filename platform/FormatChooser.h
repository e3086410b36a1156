#pragma once
// The chooser of a compressed format: a list of entries (a name and a line
// of attributes each) of which the user picks one, through one replaceable
// backend. Without an installed one the choice is cancelled, so nothing
// waits for a user who is not there.
#include <cstdint>
#include <string>
#include <vector>

struct TFormatChoice {
  std::string Name;
  std::string Attributes;
};

inline constexpr int32_t FormatChoiceCancelled = -1;

class IFormatChooser {
 public:
  virtual ~IFormatChooser() = default;
  // The chosen index, or FormatChoiceCancelled.
  virtual int32_t Choose(const std::string& Title, const std::vector<TFormatChoice>& Entries, int32_t Start) = 0;
};

// Installs Chooser (null: the cancelling one) and answers the one it replaces.
IFormatChooser* SetFormatChooser(IFormatChooser* Chooser);
int32_t ChooseFormatEntry(const std::string& Title, const std::vector<TFormatChoice>& Entries, int32_t Start);
