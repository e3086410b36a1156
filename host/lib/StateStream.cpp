#include "StateStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

constexpr int32_t StatusOK = 0;
constexpr int32_t StatusFailed = static_cast<int32_t>(0x80004005u);

const TPlugStreamTable& StreamTable();

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

THostStateStream::THostStateStream(std::string data) : data_(std::move(data)) {
  stream_.Table = &StreamTable();
}

THostStateStream* THostStateStream::Of(TPlugStream* self) {
  return reinterpret_cast<THostStateStream*>(reinterpret_cast<char*>(self) -
                                             offsetof(THostStateStream, stream_));
}

int32_t VANTIC_CALL THostStateStream::Read(TPlugStream* self, void* buffer, uint32_t count, uint32_t* done) {
  THostStateStream* s = Of(self);
  const size_t left = s->data_.size() - s->position_;
  const size_t n = count < left ? count : left;
  if (n > 0) std::memcpy(buffer, s->data_.data() + s->position_, n);
  s->position_ += n;
  if (done) *done = static_cast<uint32_t>(n);
  return StatusOK;
}

int32_t VANTIC_CALL THostStateStream::Write(TPlugStream* self, const void* buffer, uint32_t count,
                                            uint32_t* done) {
  THostStateStream* s = Of(self);
  if (done) *done = 0;
  if (s->failAfter_ >= 0 && static_cast<int64_t>(s->data_.size()) + count > s->failAfter_) {
    s->failed_ = true;
    return StatusFailed;
  }
  s->data_.append(static_cast<const char*>(buffer), count);
  if (done) *done = count;
  return StatusOK;
}

namespace {

const TPlugStreamTable& StreamTable() {
  static const TPlugStreamTable table = {&THostStateStream::Read, &THostStateStream::Write};
  return table;
}

}  // namespace

bool SaveInstanceState(TPluginHost& host, std::string& bytes, int64_t failAfter) {
  THostStateStream stream;
  stream.FailWritesAfter(failAfter);
  TVanticPlugRecord* plugin = host.Plugin();
  plugin->Table->SaveLoadState(plugin, stream.Stream(), 1);
  if (stream.Failed() || stream.Data().empty()) return false;
  bytes = stream.Data();
  return true;
}

bool LoadInstanceState(TPluginHost& host, const std::string& bytes) {
  std::string before, after;
  if (!SaveInstanceState(host, before)) return false;
  THostStateStream stream(bytes);
  TVanticPlugRecord* plugin = host.Plugin();
  plugin->Table->SaveLoadState(plugin, stream.Stream(), 0);
  if (!SaveInstanceState(host, after)) return false;
  return after != before || bytes == before;
}

bool ReadStateFile(const std::string& path, std::string& bytes, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "cannot read the state file '" + path + "': no such file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the state file '" + path + "'";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read the state file '" + path + "'";
    return false;
  }
  return true;
}

bool WriteStateFile(const std::string& path, const std::string& bytes, std::string& error) {
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = SystemError("cannot write the state file", path);
    return false;
  }
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  error = SystemError("cannot write the state file", path);
  ::unlink(temp.c_str());
  return false;
}

bool SaveStateFile(TPluginHost& host, const std::string& path, std::string& error, int64_t failAfter) {
  std::string bytes;
  if (!SaveInstanceState(host, bytes, failAfter)) {
    error = "the plugin could not save its state: '" + path + "' not written";
    return false;
  }
  return WriteStateFile(path, bytes, error);
}
