#pragma once
// The in-process clipboard: a map of format to bytes, guarded by a lock so
// that any thread of the process may copy and paste. Tests use it directly:
// a size limit refuses larger puts, a switch refuses every put, and the
// formats can be read and set past the open-close bracket.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "Clipboard.h"

class THeadlessClipboard final : public IClipboard {
 public:
  void Open() override;
  void Close() override;
  bool Put(TClipboardFormat Format, const std::vector<uint8_t>& Bytes) override;
  bool Get(TClipboardFormat Format, std::vector<uint8_t>& Bytes) override;
  bool Has(TClipboardFormat Format) override;

  // ---- For tests
  void SetSizeLimit(int64_t Bytes);  // a put above this is refused; < 0: none
  void SetRefuse(bool Refuse);       // every put is refused
  void SetFormat(TClipboardFormat Format, const std::vector<uint8_t>& Bytes);
  void RemoveAll();
  int32_t FormatCount();

 private:
  std::recursive_mutex lock_;
  std::map<TClipboardFormat, std::vector<uint8_t>> formats_;
  int32_t openCount_ = 0;
  bool emptied_ = false;  // the current bracket has emptied the clipboard
  int64_t sizeLimit_ = -1;
  bool refuse_ = false;
};

// The process's in-process clipboard (the default backend).
THeadlessClipboard& HeadlessClipboard();
