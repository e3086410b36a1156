#pragma once
// Writes a stereo WAV file of 32-bit IEEE float samples: a RIFF file with a
// `fmt ` chunk (format 3, 2 channels, 32 bits, and the extension size 0 that
// a format other than PCM carries) and one `data` chunk, every field
// little-endian. The frames go to a temporary file beside the
// target; only Commit renames it over the target, so a failed write never
// leaves a partial file and never destroys an older one.
#include <cstdint>
#include <string>
#include <vector>

#include "AtomicFile.h"

// The most frames a WAV file can hold: its RIFF size is a 32-bit count.
constexpr int64_t MaxWavFrames = (0xFFFFFFFFll - 38) / 8;

class TWavWriter {
 public:
  TWavWriter() = default;
  ~TWavWriter();  // abandons a file not committed
  TWavWriter(const TWavWriter&) = delete;
  TWavWriter& operator=(const TWavWriter&) = delete;

  // Creates the temporary file for FileName at SampleRate (1 .. 384000 Hz).
  // False with Error() when it cannot be created.
  bool Open(const std::string& fileName, int32_t sampleRate);
  // Appends Count interleaved stereo frames. False with Error() on a write
  // failure or when the file would grow past MaxWavFrames; the temporary
  // file is then removed.
  bool Write(const float* frames, int64_t count);
  // Completes the header, flushes the file to the disk and renames it over
  // FileName. False with Error() when a step fails; nothing is left behind.
  bool Commit();
  // Removes the temporary file; the target stays as it was.
  void Abandon();

  int64_t Frames() const { return frames_; }
  const std::string& Error() const { return error_; }

 private:
  bool Flush();
  bool WriteHeader();
  bool Failed(const std::string& what, int error);  // records the failure and abandons

  TAtomicFileWriter file_;
  int fd_ = -1;  // the temporary file's, while it is open
  std::string fileName_, error_;
  int32_t sampleRate_ = 0;
  int64_t frames_ = 0;
  std::vector<uint8_t> buffer_;
};
