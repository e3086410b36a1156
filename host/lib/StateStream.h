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

// Loads Bytes into the instance. The interface reports no failed load, so
// the host tells one itself: a load that fails changes nothing, so the load
// counts as failed when the state saved before and after it are the same
// although Bytes are not that state.
bool LoadInstanceState(TPluginHost& host, const std::string& bytes);

// The whole file; false with Error when it cannot be read.
bool ReadStateFile(const std::string& path, std::string& bytes, std::string& error);
// Replaces Path with Bytes through a temporary file in its folder; false
// with Error when any step fails, the old file and no temporary file left.
bool WriteStateFile(const std::string& path, const std::string& bytes, std::string& error);
// SaveInstanceState, then WriteStateFile.
bool SaveStateFile(TPluginHost& host, const std::string& path, std::string& error,
                   int64_t failAfter = -1);
