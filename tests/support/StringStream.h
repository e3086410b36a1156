#pragma once
// A host stream over a string: reads from Data at Pos, appends writes to
// Data, and cannot seek. The state tests and the state fuzzer hand it to
// SaveLoadState.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "Streams.h"

class TStringStream final : public IStream {
 public:
  explicit TStringStream(std::string data = {}) : Data(std::move(data)) {}
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  int32_t Read(void* buffer, uint32_t count, uint32_t* read) override {
    const size_t n = std::min<size_t>(count, Data.size() - Pos);
    std::memcpy(buffer, Data.data() + Pos, n);
    Pos += n;
    if (read) *read = static_cast<uint32_t>(n);
    return StreamStatusOK;
  }
  int32_t Write(const void* buffer, uint32_t count, uint32_t* written) override {
    Data.append(static_cast<const char*>(buffer), count);
    if (written) *written = count;
    return StreamStatusOK;
  }
  int32_t Seek(int64_t, uint32_t, uint64_t*) override { return StreamStatusFailed; }

  std::string Data;
  size_t Pos = 0;
};
