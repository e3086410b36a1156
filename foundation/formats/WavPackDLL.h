#pragma once
// The WavPack library, linked: a decoding and an encoding context that read
// and write through the program's streams. The library never sees an
// exception: the stream callbacks turn stream errors into failed transfers.
#include <wavpack/wavpack.h>

#include <cstdint>
#include <stdexcept>

#include "Streams.h"

class EWavpackException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The library is linked, so it is always there.
inline constexpr bool WavpackLoaded = true;
inline bool LoadWavpackLibrary() { return true; }

// The library's reader positions are 32-bit: a stream of this size or more
// is refused.
inline constexpr int64_t WavpackMaxStreamSize = int64_t{1} << 32;

class TWavpackDecoder {
 public:
  // Raises EWavpackException without a stream, for a stream of 4 GiB or
  // more and when the library cannot open it (with the library's text).
  TWavpackDecoder(TStream* AStream, TStream* ACorrectionStream, int32_t Flags, int32_t NormOffset);
  ~TWavpackDecoder();
  TWavpackDecoder(const TWavpackDecoder&) = delete;
  TWavpackDecoder& operator=(const TWavpackDecoder&) = delete;

  int32_t GetMode() const { return WavpackGetMode(Context); }
  int32_t GetNumChannels() const { return WavpackGetNumChannels(Context); }
  int32_t GetReducedChannels() const { return WavpackGetReducedChannels(Context); }
  uint32_t GetSampleRate() const { return WavpackGetSampleRate(Context); }
  int32_t GetBitsPerSample() const { return WavpackGetBitsPerSample(Context); }
  int32_t GetBytesPerSample() const { return WavpackGetBytesPerSample(Context); }
  // -1 when the file does not say.
  int64_t GetNumSamples() const { return WavpackGetNumSamples64(Context); }
  // Count frames of GetNumChannels values each into Buffer: right-aligned
  // 32-bit integers, or a float's bits for float files; answers the frames
  // delivered.
  int32_t UnpackSamples(int32_t* Buffer, int32_t Count) {
    return static_cast<int32_t>(WavpackUnpackSamples(Context, Buffer, static_cast<uint32_t>(Count)));
  }
  // The wrapper (the WAV header, and with SeekTrailing also the trailer)
  // the file carries.
  void GetWrapper(const uint8_t*& Data, uint32_t& Bytes, bool SeekTrailing);
  void FreeWrapper() { WavpackFreeWrapper(Context); }

  TStream* Stream;
  TStream* CorrectionStream;
  WavpackContext* Context = nullptr;
};

class TWavpackEncoder {
 public:
  // Raises EWavpackException without a stream or a context.
  TWavpackEncoder(TStream* AStream, TStream* ACorrectionStream);
  ~TWavpackEncoder();
  TWavpackEncoder(const TWavpackEncoder&) = delete;
  TWavpackEncoder& operator=(const TWavpackEncoder&) = delete;

  // Hands Config to the library and starts packing; True when both succeed.
  bool Init(int64_t TotalSamples);
  // Count frames of right-aligned 32-bit values (a float's bits for floats).
  bool PackSamples(int32_t* Buffer, int32_t Count) {
    return WavpackPackSamples(Context, Buffer, static_cast<uint32_t>(Count)) != 0;
  }
  bool FlushSamples() { return WavpackFlushSamples(Context) != 0; }
  bool AddWrapper(const void* Data, uint32_t Bytes) {
    return WavpackAddWrapper(Context, const_cast<void*>(Data), Bytes) != 0;
  }
  // False when the block output failed at some point.
  bool WritesSucceeded() const { return !WriteFailed; }

  TStream* Stream;
  TStream* CorrectionStream;
  WavpackContext* Context = nullptr;
  WavpackConfig Config{};
  bool WriteFailed = false;
};
