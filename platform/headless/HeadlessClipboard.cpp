#include "headless/HeadlessClipboard.h"

void THeadlessClipboard::Open() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (openCount_++ == 0) emptied_ = false;
}

void THeadlessClipboard::Close() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (openCount_ > 0) --openCount_;
}

bool THeadlessClipboard::Put(TClipboardFormat Format, const std::vector<uint8_t>& Bytes) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (refuse_ || (sizeLimit_ >= 0 && static_cast<int64_t>(Bytes.size()) > sizeLimit_)) return false;
  // A put outside a bracket is a bracket of its own.
  if (openCount_ == 0 || !emptied_) {
    formats_.clear();
    emptied_ = openCount_ > 0;
  }
  formats_[Format] = Bytes;
  return true;
}

bool THeadlessClipboard::Get(TClipboardFormat Format, std::vector<uint8_t>& Bytes) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const auto it = formats_.find(Format);
  if (it == formats_.end()) return false;
  Bytes = it->second;
  return true;
}

bool THeadlessClipboard::Has(TClipboardFormat Format) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return formats_.count(Format) != 0;
}

void THeadlessClipboard::SetSizeLimit(int64_t Bytes) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  sizeLimit_ = Bytes;
}

void THeadlessClipboard::SetRefuse(bool Refuse) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  refuse_ = Refuse;
}

void THeadlessClipboard::SetFormat(TClipboardFormat Format, const std::vector<uint8_t>& Bytes) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  formats_[Format] = Bytes;
}

void THeadlessClipboard::RemoveAll() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  formats_.clear();
}

int32_t THeadlessClipboard::FormatCount() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return static_cast<int32_t>(formats_.size());
}

THeadlessClipboard& HeadlessClipboard() {
  static THeadlessClipboard clipboard;
  return clipboard;
}
