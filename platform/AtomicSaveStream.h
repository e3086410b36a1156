#pragma once
// A stream form of the atomic save, for files too large to hold in memory
// twice: the data goes to a temporary file beside the target, and only
// Commit puts it in the target's place, in one rename. Destroyed without a
// Commit, the stream removes its temporary file and the target is untouched.
// Targets, links, modes and signals are handled as AtomicFile.h says.
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "Streams.h"

class TAtomicSaveStream : public TStream {
 public:
  // Throws EStreamError when the target is refused or the temporary file
  // cannot be created.
  explicit TAtomicSaveStream(const std::string& fileName);
  ~TAtomicSaveStream() override = default;
  TAtomicSaveStream(const TAtomicSaveStream&) = delete;
  TAtomicSaveStream& operator=(const TAtomicSaveStream&) = delete;

  using TStream::Seek;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override;

  // Flushes the file to the disk and renames it over the target. Throws
  // EStreamError when a step fails (the atomic-save test hook can fail it
  // just before the rename); the target then keeps its old contents.
  void Commit();

  std::string TempName() const { return writer_.TempName().string(); }

 private:
  bool Flush();

  std::string fileName_;
  TAtomicFileWriter writer_;
  std::vector<char> pending_;  // written bytes not yet handed to the system
  bool failed_ = false;        // a write to the system failed: Commit refuses
};
