#pragma once
// The clipboard: named formats carried as byte images through one
// replaceable backend. A put within an open-close bracket replaces what the
// clipboard held only for the first format put since the outermost Open, so
// several formats put in one bracket stand side by side. Without an installed
// backend the in-process one of platform/headless serves, so copy and paste
// work between the parts of one process.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TClipboardFormat = uint16_t;
inline constexpr TClipboardFormat CF_TEXT = 1;   // "text/plain;charset=utf-8"
inline constexpr TClipboardFormat CF_DIB = 8;    // "image/bmp"
inline constexpr TClipboardFormat CF_WAVE = 12;  // "audio/wav"
inline constexpr TClipboardFormat FirstRegisteredFormat = 0xC000;

// One number per name, process-wide, from FirstRegisteredFormat up; the same
// name always answers the same number. 0 when the numbers are used up.
TClipboardFormat RegisterClipboardFormat(const std::string& Name);
// The name of a format: the fixed ones by their media type, a registered
// one by its name, empty for any other.
std::string ClipboardFormatName(TClipboardFormat Format);

// A format's name, passed to a clipboard that lives outside this registry.
using TClipboardNames = std::function<std::string(TClipboardFormat)>;

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  // Open and Close nest by count; the outermost Close ends the bracket.
  virtual void Open() = 0;
  virtual void Close() = 0;
  // False when the clipboard refuses the bytes; what it held stays then.
  virtual bool Put(TClipboardFormat Format, const std::vector<uint8_t>& Bytes) = 0;
  virtual bool Get(TClipboardFormat Format, std::vector<uint8_t>& Bytes) = 0;
  virtual bool Has(TClipboardFormat Format) = 0;
};

// Installs Backend (null: the in-process one) and answers the one it replaces.
IClipboard* SetClipboard(IClipboard* Backend);
IClipboard& Clipboard();

// Opens the clipboard for the life of the scope.
class TClipboardScope {
 public:
  TClipboardScope() : clipboard_(Clipboard()) { clipboard_.Open(); }
  ~TClipboardScope() { clipboard_.Close(); }
  TClipboardScope(const TClipboardScope&) = delete;
  TClipboardScope& operator=(const TClipboardScope&) = delete;
  IClipboard* operator->() { return &clipboard_; }

 private:
  IClipboard& clipboard_;
};
