#include "StateStream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "AtomicFile.h"
#include "Streams.h"

namespace {

constexpr int32_t StatusOK = 0;
constexpr int32_t StatusFailed = static_cast<int32_t>(0x80004005u);

const TPlugStreamTable& StreamTable();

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

namespace {

// Collects what the process writes to standard error while it lives: the
// plugin's messages reach the host only that way, and the host reads them
// before it says anything itself.
class TStderrCapture {
 public:
  TStderrCapture() {
    std::fflush(stderr);
    file_ = ::memfd_create("tavmir-plugin-messages", MFD_CLOEXEC);
    saved_ = file_ >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    if (saved_ >= 0 && ::dup2(file_, STDERR_FILENO) < 0) Restore();
  }
  ~TStderrCapture() {
    Restore();
    if (file_ >= 0) ::close(file_);
  }
  TStderrCapture(const TStderrCapture&) = delete;
  TStderrCapture& operator=(const TStderrCapture&) = delete;

  // Ends the capture and answers the text.
  std::string Take() {
    Restore();
    std::string text;
    if (file_ < 0) return text;
    char piece[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(file_, piece, sizeof piece, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(piece, static_cast<size_t>(n));
      at += n;
    }
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  int file_ = -1;
  int saved_ = -1;
};

}  // namespace

TStateLoadOutcome LoadInstanceStateQuietly(TPluginHost& host, const std::string& bytes) {
  THostStateStream stream(bytes);
  TVanticPlugRecord* plugin = host.Plugin();
  TStateLoadOutcome outcome;
  {
    TStderrCapture capture;
    plugin->Table->SaveLoadState(plugin, stream.Stream(), 0);
    outcome.PluginText = capture.Take();
  }
  if (outcome.PluginText.find(PluginStateFailureText) != std::string::npos)
    outcome.Result = TStateLoad::Damaged;
  else if (stream.Consumed() <= StateVersionBytes)
    outcome.Result = TStateLoad::Refused;
  else
    outcome.Result = TStateLoad::Loaded;
  return outcome;
}

bool LoadInstanceState(TPluginHost& host, const std::string& bytes) {
  const TStateLoadOutcome outcome = LoadInstanceStateQuietly(host, bytes);
  std::fputs(outcome.PluginText.c_str(), stderr);
  return outcome.Result == TStateLoad::Loaded;
}

std::string DescribeStateFault(const TStateLoadOutcome& outcome, const std::string& bytes) {
  const std::string size = std::to_string(bytes.size()) + " bytes";
  if (bytes.empty()) return "the file is empty";
  if (bytes.size() < StateVersionBytes) return "the file is too short to hold a version (" + size + ")";
  if (outcome.Result == TStateLoad::Refused) {
    int32_t version = 0;
    for (size_t i = 0; i < StateVersionBytes; ++i)
      version |= static_cast<int32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    return "its version " + std::to_string(version) + " is not one this plugin reads";
  }
  return "its data is damaged or cut short (" + size + ")";
}

bool ReadStateFile(const std::string& path, std::string& bytes, std::string& error) {
  try {
    bytes = ReadInputFile(path, MaxStateFileSize, "the state file");
    return true;
  } catch (const EStreamError& e) {
    error = e.what();
    return false;
  }
}

bool WriteStateFile(const std::string& path, const std::string& bytes, std::string& error) {
  std::string why;
  if (AtomicSaveFile(path, bytes, 0666, &why)) return true;
  error = "cannot write the state file '" + path + "': " + why;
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
