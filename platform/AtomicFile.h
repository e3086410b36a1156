#pragma once
// Saving a file so that a failed save never destroys the old one: the data
// goes to a temporary file in the target's folder, is flushed to the disk and
// only then renamed over the target in one step.
//
// The target is where a symbolic link given as the name points (the link
// stays, the file it names is replaced); a target that exists but is not a
// regular file (a device, FIFO, socket or folder) is refused. A new file gets
// the mode asked for less the umask, a replaced file keeps its own mode.
// SIGINT or SIGTERM during a save removes the temporary file before the
// program ends as the signal would have ended it.
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

// The file a save of FileName replaces or creates: FileName with every
// symbolic link on its last component followed. False with Error when
// FileName is empty, the links loop, or the target exists and is not a
// regular file.
bool ResolveSaveTarget(const std::filesystem::path& fileName, std::filesystem::path& target,
                       std::string* error = nullptr);

// One save in progress. Open creates the temporary file, the caller writes
// through Descriptor() (or Write), Commit renames it over the target; the
// destructor and Abandon remove a temporary file not committed.
class TAtomicFileWriter {
 public:
  TAtomicFileWriter() = default;
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // NewMode is the mode of a file that does not exist yet, before the umask.
  bool Open(const std::filesystem::path& fileName, mode_t newMode = 0666);
  bool Write(std::string_view data);
  // Flushes, closes and renames. False with Error() when a step fails; the
  // old file is then untouched and the temporary file removed.
  bool Commit();
  void Abandon();

  int Descriptor() const { return fd_; }
  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& TempName() const { return tempName_; }
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const char* step, int error);

  int fd_ = -1;
  int slot_ = -1;  // the entry that the signal handler removes
  std::filesystem::path target_, tempName_;
  std::string error_;
};

// Replaces FileName with Data. A new file gets Mode less the umask. Answers
// false when any step fails: the old file is then untouched and the
// temporary file removed. Error, when given, receives a short description.
bool AtomicSaveFile(const std::filesystem::path& fileName, std::string_view data,
                    mode_t mode = 0666, std::string* error = nullptr);

// Tests only: called with the temporary file's name after it is written and
// flushed, just before the rename; answering false makes the save fail at
// that point. nullptr removes the hook.
using TAtomicSaveTestHook = bool (*)(const std::filesystem::path& tempName);
void SetAtomicSaveTestHook(TAtomicSaveTestHook hook);

