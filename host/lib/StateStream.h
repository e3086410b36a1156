#pragma once
// The host's side of the state stream: a memory stream handed to the
// plugin's SaveLoadState, and saving and loading an instance's state from
// and to files. A state file is written to a temporary file in its folder
// and renamed over the target only when complete, so a failed save keeps the
// old file.
#include <cstdint>
#include <string>

#include "PlugABI.h"
#include "PluginHost.h"

class THostStateStream {
 public:
  explicit THostStateStream(std::string data = {});
  THostStateStream(const THostStateStream&) = delete;
  THostStateStream& operator=(const THostStateStream&) = delete;

  TPlugStream* Stream() { return &stream_; }
  const std::string& Data() const { return data_; }
  // Every write that would take the stream beyond Bytes fails; -1 never.
  void FailWritesAfter(int64_t bytes) { failAfter_ = bytes; }
  // A read or write has failed.
  bool Failed() const { return failed_; }
  // The bytes the plugin has read.
  size_t Consumed() const { return position_; }

  // The stream table's entries.
  static int32_t VANTIC_CALL Read(TPlugStream* self, void* buffer, uint32_t count, uint32_t* done);
  static int32_t VANTIC_CALL Write(TPlugStream* self, const void* buffer, uint32_t count, uint32_t* done);

 private:
  static THostStateStream* Of(TPlugStream* self);

  TPlugStream stream_;  // first: the plugin's pointer leads back to the object
  std::string data_;
  size_t position_ = 0;
  int64_t failAfter_ = -1;
  bool failed_ = false;
};

// The instance's state as its SaveLoadState writes it. False when the
// stream failed or the plugin wrote nothing. FailAfter as for the stream.
bool SaveInstanceState(TPluginHost& host, std::string& bytes, int64_t failAfter = -1);

// The text of the message the plugin shows when a load fails.
inline constexpr const char* PluginStateFailureText =
    "Something went wrong loading the Tavmir plugin state.";
// A state stream begins with its version, a 32-bit integer.
constexpr size_t StateVersionBytes = 4;

enum class TStateLoad {
  Loaded,
  Refused,  // a version the plugin does not read: it read that alone and left the rest
  Damaged,  // the plugin reported the load failed
};

struct TStateLoadOutcome {
  TStateLoad Result = TStateLoad::Damaged;
  std::string PluginText;  // what the plugin wrote to standard error meanwhile
};

// Loads Bytes into the instance. The interface carries no answer, so the
// host learns the outcome from the plugin itself: the message it shows when
// a load fails, and how much of the stream it read (a version it does not
// read is all it takes). What the plugin writes to standard error during the
// load is held back and handed over in the outcome.
TStateLoadOutcome LoadInstanceStateQuietly(TPluginHost& host, const std::string& bytes);
// The same, passing the plugin's text on to standard error; true when loaded.
bool LoadInstanceState(TPluginHost& host, const std::string& bytes);
// What was wrong with Bytes, in words, for a load that did not succeed.
std::string DescribeStateFault(const TStateLoadOutcome& outcome, const std::string& bytes);

// The largest state file the host reads: far above any real state, which
// takes some kilobytes.
constexpr int64_t MaxStateFileSize = int64_t{64} << 20;

// The whole file; false with Error when it cannot be read, is not a regular
// file or is larger than MaxStateFileSize.
bool ReadStateFile(const std::string& path, std::string& bytes, std::string& error);
// Replaces Path with Bytes through a temporary file in its folder; false
// with Error when any step fails, the old file and no temporary file left.
bool WriteStateFile(const std::string& path, const std::string& bytes, std::string& error);
// SaveInstanceState, then WriteStateFile.
bool SaveStateFile(TPluginHost& host, const std::string& path, std::string& error,
                   int64_t failAfter = -1);
