#include "HostTexts.h"

#include <algorithm>

std::string StripHostTextCodes(std::string_view text) {
  while (text.size() >= 2 && text[0] == '^') {
    const char code = text[1];
    if (code == '.') {
      text.remove_prefix(std::min<size_t>(3, text.size()));
    } else if (code == '^' || code == '_' || code == '`') {
      text.remove_prefix(2);
      const size_t next = text.find('^');
      if (next != std::string_view::npos) text.remove_prefix(next + 1);
    } else {
      text.remove_prefix(2);
    }
  }
  return std::string(text);
}
