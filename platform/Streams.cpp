#include "Streams.h"

#include "FileKind.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- TStream

int32_t TStream::Seek(int32_t offset, int origin) {
  const int64_t position = Seek(static_cast<int64_t>(offset), origin);
  return static_cast<int32_t>(static_cast<uint32_t>(position));
}

int64_t TStream::Position() { return Seek(int64_t{0}, soCurrent); }

void TStream::SetPosition(int64_t position) { Seek(position, soBeginning); }

int64_t TStream::Size() {
  const int64_t position = Seek(int64_t{0}, soCurrent);
  const int64_t size = Seek(int64_t{0}, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("stream write error");
}

// ---- TMemoryStream

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  const int64_t size = Size();
  if (count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min<int64_t>(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int64_t end;
  if (__builtin_add_overflow(position_, int64_t{count}, &end)) return 0;
  if (end > Size()) SetSize(end);  // throws bad_alloc and keeps the data
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
  int64_t base;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = position_; break;
    case soEnd: base = Size(); break;
    default: return -1;
  }
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("negative stream size");
  if (static_cast<uint64_t>(size) > data_.max_size()) throw std::bad_alloc();
  data_.resize(static_cast<size_t>(size));
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  std::vector<uint8_t>().swap(data_);
  position_ = 0;
}

// ---- Input files

int OpenInputFile(const std::string& fileName, int64_t maxSize, const std::string& what) {
  const std::string name = what + " \"" + fileName + "\"";
  int fd;
  do {
    fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EStreamError("cannot open " + name + ": " + std::strerror(errno));
  struct stat st;
  std::string fault;
  if (fstat(fd, &st) != 0) {
    fault = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    fault = std::string(FileKindText(st.st_mode)) + ", not a regular file";
  } else if (maxSize > 0 && st.st_size > maxSize) {
    fault = std::to_string(st.st_size) + " bytes, more than the " + std::to_string(maxSize) +
            " this reader takes";
  } else {
    // Reads of a regular file block as usual from here on.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  close(fd);
  throw EStreamError("cannot read " + name + ": " + fault);
}

std::string ReadInputFile(const std::string& fileName, int64_t maxSize, const std::string& what) {
  const int fd = OpenInputFile(fileName, maxSize, what);
  const std::string name = what + " \"" + fileName + "\"";
  std::string bytes;
  std::string fault;
  char piece[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fault = std::strerror(errno);
    if (n <= 0) break;
    // A file that grows while it is read is held to the bound too.
    if (maxSize > 0 && static_cast<int64_t>(bytes.size()) + n > maxSize) {
      fault = "more than the " + std::to_string(maxSize) + " bytes this reader takes";
      break;
    }
    bytes.append(piece, static_cast<size_t>(n));
  }
  close(fd);
  if (!fault.empty()) throw EStreamError("cannot read " + name + ": " + fault);
  return bytes;
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, TFileMode mode, int64_t maxSize)
    : fileName_(fileName) {
  // A file opened to be read is a user's input.
  if (mode == TFileMode::OpenRead) {
    fd_ = OpenInputFile(fileName, maxSize);
    return;
  }
  const int flags = O_CLOEXEC | O_RDWR | (mode == TFileMode::Create ? O_CREAT | O_TRUNC : 0);
  do {
    fd_ = open(fileName.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    const char* what = mode == TFileMode::Create ? "cannot create file \"" : "cannot open file \"";
    throw EStreamError(what + fileName + "\": " + std::strerror(errno));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) close(fd_);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  int32_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = read(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  int32_t done = 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = write(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, int origin) {
  int whence;
  switch (origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    default: return -1;
  }
  return lseek(fd_, static_cast<off_t>(offset), whence);
}

int64_t TFileStream::Size() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}
