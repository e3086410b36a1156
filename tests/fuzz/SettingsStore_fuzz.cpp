// Feeds bytes to the settings-store file reader. Whatever it accepts must
// format to text that reads back as the same tree, and formatting that tree
// again must give the same text.
#include "SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<TSettingsKey> tree = ParseSettingsText(text);
  if (!tree) return 0;
  const std::string formatted = FormatSettingsText(*tree);
  const std::optional<TSettingsKey> again = ParseSettingsText(formatted);
  if (!again || !(*again == *tree)) std::abort();
  if (FormatSettingsText(*again) != formatted) std::abort();
  return 0;
}
