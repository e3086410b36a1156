#pragma once
// Byte streams: a base with the read, write and seek operations every stream
// reader builds on, a growable memory form and a file form.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Raised by ReadBuffer/WriteBuffer on a short count and by TFileStream when a
// file cannot be opened.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Seek origins.
constexpr int soBeginning = 0;
constexpr int soCurrent = 1;
constexpr int soEnd = 2;

class TStream {
 public:
  virtual ~TStream() = default;

  // Transfer up to Count bytes and answer how many moved (0 for Count <= 0).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;

  // Answer the new position, -1 when the seek fails (the position stays).
  // The 32-bit form answers the low 32 bits of the 64-bit one.
  virtual int32_t Seek(int32_t offset, int origin);
  virtual int64_t Seek(int64_t offset, int origin) = 0;

  int64_t Position();
  void SetPosition(int64_t position);
  virtual int64_t Size();

  // Transfer exactly Count bytes or throw EStreamError.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
};

class TMemoryStream : public TStream {
 public:
  using TStream::Seek;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  // Grows with zero bytes or shrinks; the position moves back to the end
  // when it lay beyond it.
  void SetSize(int64_t size);
  void Clear();  // size 0, position 0, memory released

  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// Opening a user's file for reading, as every reader of outside files does:
// the open never blocks (a FIFO or device in the file's place cannot hang the
// reader), anything but a regular file is refused, and so is a file larger
// than MaxSize bytes (0: any size). Answers the descriptor; throws
// EStreamError with one line naming the file and what is wrong, the file
// called What ("file", "the MIDI file").
int OpenInputFile(const std::string& fileName, int64_t maxSize = 0, const std::string& what = "file");

// The whole of a file opened as OpenInputFile opens it, read in pieces.
std::string ReadInputFile(const std::string& fileName, int64_t maxSize,
                          const std::string& what = "file");

enum class TFileMode {
  OpenRead,       // an existing file, read only
  OpenReadWrite,  // an existing file, read and write
  Create,         // created or emptied, read and write
};

class TFileStream : public TStream {
 public:
  // Throws EStreamError naming the file and the system's reason. OpenRead
  // opens through OpenInputFile with MaxSize.
  TFileStream(const std::string& fileName, TFileMode mode, int64_t maxSize = 0);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  using TStream::Seek;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override;

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  int fd_ = -1;
};

// A reference-counted byte stream owned by someone else (the host), in the
// shape of the COM stream: every call answers a status, negative on failure,
// and reports the bytes moved or the new position through the last argument.
// An object is released, never deleted, by its users.
class IStream {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual int32_t Read(void* buffer, uint32_t count, uint32_t* read) = 0;
  virtual int32_t Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
  virtual int32_t Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;

 protected:
  ~IStream() = default;
};

constexpr int32_t StreamStatusOK = 0;
constexpr int32_t StreamStatusFailed = INT32_MIN | 0x4005;  // any negative status fails
