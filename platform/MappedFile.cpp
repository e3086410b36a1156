#include "MappedFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Streams.h"

namespace {

std::atomic<int32_t> MapViewCallsToFailure{0};

bool FailThisMapView() {
  int32_t n = MapViewCallsToFailure.load();
  while (n > 0 && !MapViewCallsToFailure.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

// A user's file opens through the one input opener (non-blocking, regular
// files only); mapped files have no size bound of their own.
int OpenRegularFile(const std::string& fileName, int64_t& size, std::string* error) {
  int fd;
  try {
    fd = OpenInputFile(fileName);
  } catch (const EStreamError& e) {
    if (error) *error = e.what();
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    if (error) *error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  size = st.st_size;
  return fd;
}

}  // namespace

std::unique_ptr<TMappedFile> TMappedFile::Open(const std::string& fileName, std::string* error) {
  int64_t size = 0;
  const int fd = OpenRegularFile(fileName, size, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TMappedFile>(new TMappedFile(fd, size));
}

TMappedFile::~TMappedFile() { Close(); }

bool TMappedFile::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  // A close interrupted by a signal has still released the descriptor.
  return ::close(fd) == 0 || errno == EINTR;
}

void* TMappedFile::MapView(int64_t offset, int64_t size) {
  if (FailThisMapView()) return nullptr;
  if (fd_ < 0 || offset < 0 || size <= 0 || offset % PageGranularity() != 0) return nullptr;
  void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(offset));
  return p == MAP_FAILED ? nullptr : p;
}

void TMappedFile::UnmapView(void* view, int64_t size) {
  if (view && size > 0) ::munmap(view, static_cast<size_t>(size));
}

std::unique_ptr<TMappedFile> TMappedFile::Duplicate() const {
  if (fd_ < 0) return nullptr;
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TMappedFile>(new TMappedFile(fd, size_));
}

int32_t PageGranularity() {
  static const int32_t page = static_cast<int32_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

void SetMapViewTestHook(int32_t failingCall) { MapViewCallsToFailure.store(failingCall > 0 ? failingCall : 0); }
