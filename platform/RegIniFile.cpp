#include "RegIniFile.h"

#include <charconv>
#include <optional>

namespace {

std::string DecimalText(int32_t value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// Leading blanks, an optional sign, then only decimal digits within 32 bits.
std::optional<int32_t> ParseDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view digits = text.substr(i);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t magnitude = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || magnitude > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                       : static_cast<int64_t>(magnitude));
}

}  // namespace

TRegIniFile::TRegIniFile(std::string_view keyPath)
    : Store(ProcessSettingsStore()), Key(SplitKeyPath(keyPath)) {}

TRegIniFile::~TRegIniFile() {
  try {
    Store.Flush();
  } catch (...) {
    // A destructor must not throw; the changes stay pending in the store.
  }
}

TSettingsPath TRegIniFile::SectionPath(std::string_view section) const {
  TSettingsPath path = Key;
  for (std::string& name : SplitKeyPath(section)) path.push_back(std::move(name));
  return path;
}

std::string TRegIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view def) {
  const std::optional<TSettingsValue> value = Store.ReadValue(SectionPath(section), ident);
  if (!value) return std::string(def);
  if (value->Kind == TSettingsValue::TKind::Integer) return DecimalText(value->Number);
  return value->Text;
}

void TRegIniFile::WriteString(std::string_view section, std::string_view ident,
                              std::string_view value) {
  Store.WriteValue(SectionPath(section), ident, TSettingsValue::String(std::string(value)));
}

int32_t TRegIniFile::ReadInteger(std::string_view section, std::string_view ident, int32_t def) {
  const std::optional<TSettingsValue> value = Store.ReadValue(SectionPath(section), ident);
  if (!value) return def;
  if (value->Kind == TSettingsValue::TKind::Integer) return value->Number;
  return ParseDecimal(value->Text).value_or(def);
}

void TRegIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
  WriteString(section, ident, DecimalText(value));
}

bool TRegIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TRegIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

bool TRegIniFile::SectionExists(std::string_view section) {
  return Store.KeyExists(SectionPath(section));
}

bool TRegIniFile::ValueExists(std::string_view section, std::string_view ident) {
  return Store.ReadValue(SectionPath(section), ident).has_value();
}

void TRegIniFile::EraseSection(std::string_view section) { Store.DeleteKey(SectionPath(section)); }

void TRegIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  Store.DeleteValue(SectionPath(section), ident);
}

bool TRegIniFile::UpdateFile() { return Store.Flush(); }
