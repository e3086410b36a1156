// libmpg123 as the decoder of MPEG audio inside WAV (tags 0x50 and 0x55), in
// feed mode, with its output fixed to the destination's rate, channels and
// encoding. It does not resample: a stream at another rate fails. The
// encoder's delay and padding stay (no gapless trimming), as a system codec
// decodes.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "AudioCodecs.h"

namespace {

constexpr int64_t FeedBytes = 65536;

struct THandle {
  mpg123_handle* h = nullptr;
  ~THandle() {
    if (h) mpg123_delete(h);
  }
};

// Takes every frame the decoder has ready; false on a decoder error.
bool Drain(mpg123_handle* h, TCodecFrames& out, int32_t& code) {
  unsigned char buffer[32768];
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(h, buffer, sizeof buffer, &done);
    if (done > 0) {
      const size_t at = out.IsFloat ? out.Floats.size() : out.Shorts.size();
      const size_t bytes = (at + done / (out.IsFloat ? 4 : 2)) * (out.IsFloat ? 4 : 2);
      if (static_cast<int64_t>(bytes) > MaxCodecOutput) {
        code = CodecNoMemory;
        return false;
      }
      if (out.IsFloat) {
        out.Floats.resize(at + done / 4);
        std::memcpy(out.Floats.data() + at, buffer, done / 4 * 4);
      } else {
        out.Shorts.resize(at + done / 2);
        std::memcpy(out.Shorts.data() + at, buffer, done / 2 * 2);
      }
    }
    if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done > 0)) continue;
    if (r == MPG123_NEED_MORE || r == MPG123_DONE || r == MPG123_OK) return true;
    code = CodecFailed;
    return false;
  }
}

}  // namespace

int32_t Mpg123Decode(const uint8_t* Body, int64_t Bytes, const TWaveFormat& Format, const TWaveFormat& Wanted,
                     void* Sender, TCodecFrames& Out) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  if (Wanted.nChannels < 1 || Wanted.nChannels > 2 || Format.nSamplesPerSec != Wanted.nSamplesPerSec)
    return CodecNotAvailable;
  THandle handle;
  int err = MPG123_OK;
  handle.h = mpg123_new(nullptr, &err);
  if (!handle.h) return CodecNotAvailable;
  mpg123_handle* h = handle.h;
  Out.Channels = Wanted.nChannels;
  Out.IsFloat = Wanted.wFormatTag == WaveFormatIEEEFloat;
  const long flags = MPG123_QUIET | (Out.Channels == 2 ? MPG123_FORCE_STEREO : MPG123_MONO_MIX) |
                     (Out.IsFloat ? MPG123_FORCE_FLOAT : 0);
  mpg123_param(h, MPG123_ADD_FLAGS, flags, 0.0);
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_format_none(h);
  const int encoding = Out.IsFloat ? MPG123_ENC_FLOAT_32 : MPG123_ENC_SIGNED_16;
  if (mpg123_format(h, static_cast<long>(Wanted.nSamplesPerSec), Out.Channels == 2 ? MPG123_STEREO : MPG123_MONO,
                    encoding) != MPG123_OK ||
      mpg123_open_feed(h) != MPG123_OK)
    return CodecNotAvailable;
  int32_t code = 0;
  for (int64_t pos = 0; pos < Bytes;) {
    const int64_t n = std::min(FeedBytes, Bytes - pos);
    if (mpg123_feed(h, Body + pos, static_cast<size_t>(n)) != MPG123_OK) return CodecFailed;
    pos += n;
    if (!Drain(h, Out, code)) return code;
    CodecProgress(Sender, pos, Bytes);
  }
  return 0;
}
