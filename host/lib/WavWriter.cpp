#include "WavWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t HeaderBytes = 46;
constexpr size_t BufferBytes = 1 << 16;
constexpr uint16_t FormatIeeeFloat = 3;
constexpr uint16_t Channels = 2;
constexpr uint16_t BitsPerSample = 32;
constexpr uint32_t BytesPerFrame = Channels * BitsPerSample / 8;

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAllAt(int fd, const uint8_t* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TWavWriter::~TWavWriter() { Abandon(); }

bool TWavWriter::Open(const std::string& fileName, int32_t sampleRate) {
  Abandon();
  error_.clear();
  fileName_ = fileName;
  frames_ = 0;
  if (sampleRate < 1 || sampleRate > 384000) {
    error_ = "cannot write " + Quoted(fileName) + ": the sample rate " +
             std::to_string(sampleRate) + " is outside 1 .. 384000 Hz";
    return false;
  }
  sampleRate_ = sampleRate;
  if (!file_.Open(fileName)) {
    error_ = "cannot write " + Quoted(fileName) + ": " + file_.Error();
    return false;
  }
  fd_ = file_.Descriptor();
  buffer_.clear();
  buffer_.reserve(BufferBytes + 2 * sizeof(float));
  // A header for zero frames holds the place; Commit writes the real sizes.
  if (!WriteHeader()) return false;
  return true;
}

bool TWavWriter::Write(const float* frames, int64_t count) {
  if (fd_ < 0) {
    error_ = "cannot write " + Quoted(fileName_) + ": the file is not open";
    return false;
  }
  if (count < 0 || count > MaxWavFrames - frames_) {
    return Failed("more frames than a WAV file holds for", EFBIG);
  }
  for (int64_t i = 0; i < 2 * count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &frames[i], sizeof bits);
    PutU32(buffer_, bits);
    if (buffer_.size() >= BufferBytes && !Flush()) return false;
  }
  frames_ += count;
  return true;
}

bool TWavWriter::Commit() {
  if (fd_ < 0) {
    error_ = "cannot write " + Quoted(fileName_) + ": the file is not open";
    return false;
  }
  if (!Flush() || !WriteHeader()) return false;
  fd_ = -1;
  if (!file_.Commit()) {
    error_ = "cannot write " + Quoted(fileName_) + ": " + file_.Error();
    return false;
  }
  return true;
}

void TWavWriter::Abandon() {
  fd_ = -1;
  file_.Abandon();
  buffer_.clear();
}

bool TWavWriter::Flush() {
  if (!WriteAll(fd_, buffer_.data(), buffer_.size())) return Failed("cannot write", errno);
  buffer_.clear();
  return true;
}

bool TWavWriter::WriteHeader() {
  const uint32_t dataBytes = static_cast<uint32_t>(frames_) * BytesPerFrame;
  std::vector<uint8_t> header;
  header.reserve(HeaderBytes);
  PutTag(header, "RIFF");
  PutU32(header, static_cast<uint32_t>(HeaderBytes - 8) + dataBytes);
  PutTag(header, "WAVE");
  PutTag(header, "fmt ");
  PutU32(header, 18);
  PutU16(header, FormatIeeeFloat);
  PutU16(header, Channels);
  PutU32(header, static_cast<uint32_t>(sampleRate_));
  PutU32(header, static_cast<uint32_t>(sampleRate_) * BytesPerFrame);
  PutU16(header, static_cast<uint16_t>(BytesPerFrame));
  PutU16(header, BitsPerSample);
  PutU16(header, 0);  // no format extension: the size field that formats other than PCM carry
  PutTag(header, "data");
  PutU32(header, dataBytes);
  if (!WriteAllAt(fd_, header.data(), header.size(), 0)) return Failed("cannot write", errno);
  // The frames follow the header.
  if (::lseek(fd_, static_cast<off_t>(HeaderBytes + static_cast<size_t>(dataBytes)), SEEK_SET) < 0)
    return Failed("cannot write", errno);
  return true;
}

bool TWavWriter::Failed(const std::string& what, int error) {
  error_ = what + " " + Quoted(fileName_) + ": " + std::strerror(error);
  Abandon();
  return false;
}
