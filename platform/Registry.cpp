#include "Registry.h"

#include <optional>

TRegistry::TRegistry() : Store(ProcessSettingsStore()) {}

TRegistry::~TRegistry() {
  try {
    CloseKey();
  } catch (...) {
    // A destructor must not throw; the changes stay pending in the store.
  }
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  TSettingsPath path;
  if (key.empty() || key.front() != '\\') path = Current;
  for (std::string& name : SplitKeyPath(key)) path.push_back(std::move(name));
  if (canCreate) {
    try {
      Store.CreateKey(path);
    } catch (const ERegistryException&) {
      return false;
    }
  } else if (!Store.KeyExists(path)) {
    return false;
  }
  Current = std::move(path);
  return true;
}

void TRegistry::CloseKey() {
  Store.Flush();
  Current.clear();
}

bool TRegistry::ValueExists(std::string_view name) {
  return Store.ReadValue(Current, name).has_value();
}

int32_t TRegistry::ReadInteger(std::string_view name) {
  const std::optional<TSettingsValue> value = Store.ReadValue(Current, name);
  if (!value || value->Kind != TSettingsValue::TKind::Integer)
    throw ERegistryException("invalid data type for '" + std::string(name) + "'");
  return value->Number;
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  Store.WriteValue(Current, name, TSettingsValue::Integer(value));
}

std::string TRegistry::ReadString(std::string_view name) {
  const std::optional<TSettingsValue> value = Store.ReadValue(Current, name);
  if (!value) return {};
  if (value->Kind != TSettingsValue::TKind::String)
    throw ERegistryException("invalid data type for '" + std::string(name) + "'");
  return value->Text;
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  Store.WriteValue(Current, name, TSettingsValue::String(std::string(value)));
}

bool TRegistry::DeleteValue(std::string_view name) { return Store.DeleteValue(Current, name); }
