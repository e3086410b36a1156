#include "GenericTransport.h"

#include <map>
#include <mutex>
#include <string>

// The name-to-identifier map stands in for the platform's registered window
// messages until the platform layer offers one of its own.
namespace {

struct TMessageNames {
  std::mutex Lock;
  std::map<std::string, uint32_t, std::less<>> Ids;
  uint32_t NextId = 0xC000;
};

TMessageNames& MessageNames() {
  static TMessageNames names;
  return names;
}

struct TTransportIds {
  uint32_t Transport = 0;
  uint32_t Automation = 0;
};

TTransportIds& TransportIds() {
  static TTransportIds ids;
  return ids;
}

}  // namespace

uint32_t RegisterWindowMessage(std::string_view Name) {
  if (Name.empty()) return 0;
  TMessageNames& names = MessageNames();
  std::lock_guard<std::mutex> lock(names.Lock);
  if (auto it = names.Ids.find(Name); it != names.Ids.end()) return it->second;
  if (names.NextId > 0xFFFF) return 0;  // the range registered messages have
  const uint32_t id = names.NextId++;
  names.Ids.emplace(std::string(Name), id);
  return id;
}

uint32_t TransportMessage() { return TransportIds().Transport; }
uint32_t AutomationMessage() { return TransportIds().Automation; }

void StartGenericTransport() {
  TTransportIds& ids = TransportIds();
  ids.Transport = RegisterWindowMessage("Korvasta transport");
  ids.Automation = RegisterWindowMessage("Korvasta automation");
}
