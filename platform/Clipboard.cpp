#include "Clipboard.h"

#include <atomic>
#include <map>
#include <mutex>

#include "headless/HeadlessClipboard.h"

namespace {

std::mutex& NamesLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, TClipboardFormat>& RegisteredNames() {
  static std::map<std::string, TClipboardFormat> names;
  return names;
}

std::atomic<IClipboard*> installed{nullptr};

}  // namespace

TClipboardFormat RegisterClipboardFormat(const std::string& Name) {
  std::lock_guard<std::mutex> hold(NamesLock());
  auto& names = RegisteredNames();
  const auto it = names.find(Name);
  if (it != names.end()) return it->second;
  const size_t next = FirstRegisteredFormat + names.size();
  if (next > 0xFFFF) return 0;
  const auto format = static_cast<TClipboardFormat>(next);
  names.emplace(Name, format);
  return format;
}

std::string ClipboardFormatName(TClipboardFormat Format) {
  if (Format == CF_TEXT) return "text/plain;charset=utf-8";
  if (Format == CF_DIB) return "image/bmp";
  if (Format == CF_WAVE) return "audio/wav";
  std::lock_guard<std::mutex> hold(NamesLock());
  for (const auto& [name, format] : RegisteredNames())
    if (format == Format) return name;
  return std::string();
}

IClipboard* SetClipboard(IClipboard* Backend) { return installed.exchange(Backend); }

IClipboard& Clipboard() {
  IClipboard* backend = installed.load();
  return backend ? *backend : HeadlessClipboard();
}
