#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

void SetAtomicSaveTestHook(TAtomicSaveTestHook hook) { TestHook.store(hook); }

bool AtomicSaveFile(const std::filesystem::path& fileName, std::string_view data, mode_t mode,
                    std::string* error) {
  std::filesystem::path folder = fileName.parent_path();
  if (folder.empty()) folder = ".";
  // The temporary file lives next to the target so the rename stays on one
  // file system; mkstemp gives it an unpredictable name and mode 0600.
  std::string tempName = (folder / (fileName.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot create a temporary file: " + std::string(std::strerror(errno));
    return false;
  }
  auto discard = [&](const char* step) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(tempName.c_str());
    if (error) *error = std::string(step) + ": " + std::strerror(err);
    return false;
  };
  if (::fchmod(fd, mode) != 0) return discard("cannot set the file mode");
  if (!WriteAll(fd, data)) return discard("cannot write the temporary file");
  if (::fsync(fd) != 0) return discard("cannot flush the temporary file");
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return discard("cannot close the temporary file");
  if (const TAtomicSaveTestHook hook = TestHook.load(); hook && !hook(tempName)) {
    errno = EIO;
    return discard("save stopped by the test hook");
  }
  if (::rename(tempName.c_str(), fileName.c_str()) != 0) return discard("cannot replace the file");
  // The rename reaches the disk with the folder's entry; a failure here no
  // longer endangers either version, so it is not reported.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool RunAtomicSaveTestHook(const std::filesystem::path& tempName) {
  const TAtomicSaveTestHook hook = TestHook.load();
  return !hook || hook(tempName);
}
