#include "AtomicFile.h"

#include "FileKind.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<TAtomicSaveTestHook> TestHook{nullptr};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}


// ---- the temporary files a signal removes
//
// A fixed table the handler can walk without locks or allocation: an entry
// is claimed (Writing), filled and published (Ready); the handler unlinks
// every Ready entry.

constexpr int SlotFree = 0, SlotWriting = 1, SlotReady = 2;
constexpr int SlotCount = 32;

struct TTempSlot {
  std::atomic<int> State{SlotFree};
  char Path[PATH_MAX];
};

TTempSlot TempSlots[SlotCount];

constexpr int CleanedSignals[] = {SIGINT, SIGTERM};

void RemoveTempFilesAndDie(int signal) {
  for (TTempSlot& slot : TempSlots)
    if (slot.State.load() == SlotReady) ::unlink(slot.Path);
  // The default action comes back only now: put back on entry (as
  // SA_RESETHAND does), a second copy of the signal sent at once would end
  // the program before the files are gone. Raised while blocked here, the
  // signal ends the program with its usual status once the handler returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Installed once, and only for a signal whose action is still the default,
// so a program that handles the signal itself keeps its own handler.
void InstallSignalCleanup() {
  static std::once_flag done;
  std::call_once(done, [] {
    struct sigaction action {};
    action.sa_handler = RemoveTempFilesAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signal : CleanedSignals) sigaddset(&action.sa_mask, signal);
    for (const int signal : CleanedSignals) {
      struct sigaction old {};
      if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
          old.sa_handler != SIG_DFL)
        continue;
      ::sigaction(signal, &action, nullptr);
    }
  });
}

int ClaimTempSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < SlotCount; ++i) {
    int expected = SlotFree;
    if (!TempSlots[i].State.compare_exchange_strong(expected, SlotWriting)) continue;
    std::memcpy(TempSlots[i].Path, path.c_str(), path.size() + 1);
    TempSlots[i].State.store(SlotReady);
    return i;
  }
  return -1;  // every entry taken: this file is not cleaned on a signal
}

void ReleaseTempSlot(int& slot) {
  if (slot >= 0) TempSlots[slot].State.store(SlotFree);
  slot = -1;
}

// The temporary name: the target's name with a random suffix when that still
// fits in a folder entry, else a short name of its own.
std::string TempNameFor(const fs::path& target, unsigned random) {
  constexpr size_t MaxEntry = NAME_MAX;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".tmp-%08x", random);
  std::string name = target.filename().string();
  if (name.size() + std::strlen(suffix) > MaxEntry) name = ".tavmir";
  return (target.parent_path() / (name + suffix)).string();
}

}  // namespace

void SetAtomicSaveTestHook(TAtomicSaveTestHook hook) { TestHook.store(hook); }

bool ResolveSaveTarget(const fs::path& fileName, fs::path& target, std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (fileName.empty()) return refuse("no file name given");
  fs::path path = fileName;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return refuse(std::strerror(errno));
      break;  // a new file
    }
    if (S_ISREG(st.st_mode)) break;
    if (!S_ISLNK(st.st_mode)) return refuse(std::string(FileKindText(st.st_mode)) + ", not a regular file");
    if (hops == 40) return refuse(std::strerror(ELOOP));
    char link[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) return refuse(std::strerror(errno));
    const fs::path next(std::string(link, static_cast<size_t>(n)));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  if (path.filename().empty()) return refuse("a folder, not a regular file");
  if (path.parent_path().empty()) path = fs::path(".") / path;
  target = path;
  return true;
}

TAtomicFileWriter::~TAtomicFileWriter() { Abandon(); }

bool TAtomicFileWriter::Open(const fs::path& fileName, mode_t newMode) {
  Abandon();
  error_.clear();
  if (!ResolveSaveTarget(fileName, target_, &error_)) return false;
  InstallSignalCleanup();
  // A replaced file keeps its mode; a new one gets NewMode less the umask,
  // which open applies.
  struct stat st;
  const bool replacing = ::stat(target_.c_str(), &st) == 0;
  std::random_device random;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tempName_ = TempNameFor(target_, static_cast<unsigned>(random()));
    // Listed before it exists, so no moment passes where a signal would
    // leave it behind; O_EXCL never follows a link planted under the name.
    slot_ = ClaimTempSlot(tempName_);
    fd_ = ::open(tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, newMode & 07777);
    if (fd_ < 0) {
      const int err = errno;
      ReleaseTempSlot(slot_);
      if (err != EEXIST) {
        tempName_.clear();
        return Fail("cannot create a temporary file", err);
      }
    }
  }
  if (fd_ < 0) {
    tempName_.clear();
    return Fail("cannot create a temporary file", EEXIST);
  }
  if (replacing && ::fchmod(fd_, st.st_mode & 07777) != 0) return Fail("cannot set the file mode", errno);
  return true;
}

bool TAtomicFileWriter::Write(std::string_view data) {
  if (fd_ < 0) return Fail("the file is not open", EBADF);
  if (!WriteAll(fd_, data)) return Fail("cannot write the temporary file", errno);
  return true;
}

bool TAtomicFileWriter::Commit() {
  if (fd_ < 0) return Fail("the file is not open", EBADF);
  if (::fsync(fd_) != 0) return Fail("cannot flush the temporary file", errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail("cannot close the temporary file", errno);
  if (const TAtomicSaveTestHook hook = TestHook.load(); hook && !hook(tempName_))
    return Fail("save stopped by the test hook", EIO);
  if (::rename(tempName_.c_str(), target_.c_str()) != 0) return Fail("cannot replace the file", errno);
  ReleaseTempSlot(slot_);
  tempName_.clear();
  // The rename reaches the disk with the folder's entry; a failure here no
  // longer endangers either version, so it is not reported.
  const int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void TAtomicFileWriter::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempName_.empty()) ::unlink(tempName_.c_str());
  tempName_.clear();
  ReleaseTempSlot(slot_);
}

bool TAtomicFileWriter::Fail(const char* step, int error) {
  error_ = std::string(step) + ": " + std::strerror(error);
  Abandon();
  return false;
}

bool AtomicSaveFile(const fs::path& fileName, std::string_view data, mode_t mode, std::string* error) {
  TAtomicFileWriter writer;
  const bool saved = writer.Open(fileName, mode) && writer.Write(data) && writer.Commit();
  if (!saved && error) *error = writer.Error();
  return saved;
}
