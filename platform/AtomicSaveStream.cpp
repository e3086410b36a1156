#include "AtomicSaveStream.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t PendingLimit = 1 << 16;

}  // namespace

TAtomicSaveStream::TAtomicSaveStream(const std::string& fileName) : fileName_(fileName) {
  if (!writer_.Open(fileName))
    throw EStreamError("cannot create file \"" + fileName + "\": " + writer_.Error());
  pending_.reserve(PendingLimit);
}

bool TAtomicSaveStream::Flush() {
  if (pending_.empty()) return !failed_;
  if (!writer_.Write(std::string_view(pending_.data(), pending_.size()))) failed_ = true;
  pending_.clear();
  return !failed_;
}

int32_t TAtomicSaveStream::Read(void* buffer, int32_t count) {
  const int fd = writer_.Descriptor();
  if (fd < 0 || count <= 0 || !Flush()) return 0;
  int32_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TAtomicSaveStream::Write(const void* buffer, int32_t count) {
  if (writer_.Descriptor() < 0 || count <= 0 || failed_) return 0;
  const auto* p = static_cast<const char*>(buffer);
  if (pending_.size() + static_cast<size_t>(count) > PendingLimit) {
    if (!Flush()) return 0;
    if (static_cast<size_t>(count) >= PendingLimit) {
      if (!writer_.Write(std::string_view(p, static_cast<size_t>(count)))) {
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
  const int fd = writer_.Descriptor();
  if (fd < 0 || !Flush()) return -1;
  int whence;
  switch (origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    default: return -1;
  }
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}

int64_t TAtomicSaveStream::Size() {
  const int fd = writer_.Descriptor();
  if (fd < 0 || !Flush()) return -1;
  struct stat st;
  return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

void TAtomicSaveStream::Commit() {
  // A failed write has already removed the temporary file.
  if (failed_ || !Flush()) throw EStreamError("cannot write file \"" + fileName_ + "\": " + writer_.Error());
  if (writer_.Descriptor() < 0) throw EStreamError("save of \"" + fileName_ + "\" already finished");
  if (!writer_.Commit()) throw EStreamError("cannot save file \"" + fileName_ + "\": " + writer_.Error());
}
