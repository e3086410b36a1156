#include "AtomicSaveStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"

namespace {

constexpr size_t PendingLimit = 1 << 16;

// The process's file-creation mask, read without changing it.
mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        found = true;
        break;
      }
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  return 022;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

[[noreturn]] void Raise(const std::string& what, const std::string& fileName) {
  throw EStreamError(what + " \"" + fileName + "\": " + std::strerror(errno));
}

}  // namespace

TAtomicSaveStream::TAtomicSaveStream(const std::string& fileName) : fileName_(fileName) {
  std::filesystem::path target(fileName);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // A replaced file keeps its permission bits; a new one gets 0666 less the umask.
  struct stat st;
  if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    mode_ = st.st_mode & 07777;
  else
    mode_ = 0666 & ~CurrentUmask();
  tempName_ = (folder / (target.filename().string() + ".tmp-XXXXXX")).string();
  fd_ = ::mkostemp(tempName_.data(), O_CLOEXEC);
  if (fd_ < 0) Raise("cannot create file", fileName);
  pending_.reserve(PendingLimit);
}

TAtomicSaveStream::~TAtomicSaveStream() { Discard(); }

void TAtomicSaveStream::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(tempName_.c_str());
  }
}

bool TAtomicSaveStream::Flush() {
  if (pending_.empty()) return !failed_;
  if (!WriteAll(fd_, pending_.data(), pending_.size())) failed_ = true;
  pending_.clear();
  return !failed_;
}

int32_t TAtomicSaveStream::Read(void* buffer, int32_t count) {
  if (fd_ < 0 || count <= 0 || !Flush()) return 0;
  int32_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TAtomicSaveStream::Write(const void* buffer, int32_t count) {
  if (fd_ < 0 || count <= 0 || failed_) return 0;
  const auto* p = static_cast<const char*>(buffer);
  if (pending_.size() + static_cast<size_t>(count) > PendingLimit) {
    if (!Flush()) return 0;
    if (static_cast<size_t>(count) >= PendingLimit) {
      if (!WriteAll(fd_, p, static_cast<size_t>(count))) {
        failed_ = true;
        return 0;
      }
      return count;
    }
  }
  pending_.insert(pending_.end(), p, p + count);
  return count;
}

int64_t TAtomicSaveStream::Seek(int64_t offset, int origin) {
  if (fd_ < 0 || !Flush()) return -1;
  int whence;
  switch (origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    default: return -1;
  }
  return ::lseek(fd_, static_cast<off_t>(offset), whence);
}

int64_t TAtomicSaveStream::Size() {
  if (fd_ < 0 || !Flush()) return -1;
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? st.st_size : -1;
}

void TAtomicSaveStream::Commit() {
  if (fd_ < 0) throw EStreamError("save of \"" + fileName_ + "\" already finished");
  if (!Flush()) Raise("cannot write file", fileName_);
  if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) Raise("cannot write file", fileName_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    ::unlink(tempName_.c_str());
    Raise("cannot write file", fileName_);
  }
  auto fail = [&](const char* what) {
    const int err = errno;
    ::unlink(tempName_.c_str());
    errno = err;
    Raise(what, fileName_);
  };
  if (!RunAtomicSaveTestHook(tempName_)) {
    errno = EIO;
    fail("save stopped by the test hook for");
  }
  if (::rename(tempName_.c_str(), fileName_.c_str()) != 0) fail("cannot replace file");
  std::filesystem::path folder = std::filesystem::path(fileName_).parent_path();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}
