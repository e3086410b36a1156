#include "QM_Extra.h"

#include "core/AllTools.h"

std::string ZeroPadInt(int32_t Value, int32_t Digits) {
  const std::string text = std::to_string(static_cast<int64_t>(Value) + 1000000000);
  if (Digits <= 0) return std::string();
  if (static_cast<size_t>(Digits) >= text.size()) return text;
  return text.substr(text.size() - static_cast<size_t>(Digits));
}

int32_t MulDivInt(int32_t A, int32_t B, int32_t C) { return MulDiv64(A, B, C); }
