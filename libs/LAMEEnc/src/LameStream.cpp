// The encoder layer: one libmp3lame encoder per stream, configured from the
// caller's block, constant bitrate, no VBR header.
#include <lame/lame.h>

#include <cmath>
#include <cstring>
#include <new>

#include "LameEncContract.h"

#define LAMEENC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TStream {
  lame_global_flags* Lame = nullptr;
  int Channels = 0;
  uint32_t OutputSize = 0;
};

int32_t Field(const uint8_t* config, int offset) {
  int32_t v;
  std::memcpy(&v, config + offset, 4);
  return v;
}

bool IsOutputRate(int32_t rate) { return rate == 32000 || rate == 44100 || rate == 48000; }

// ceil(1.25 x frames at the output rate) + 7200: what lame asks of a buffer
// for one chunk.
uint32_t OutputSizeFor(int32_t inRate, int32_t outRate) {
  const double frames = std::ceil(double(LAME_CHUNK_FRAMES) * outRate / inRate);
  return static_cast<uint32_t>(std::ceil(1.25 * frames)) + 7200;
}

TStream* StreamOf(TLameStream handle) { return reinterpret_cast<TStream*>(handle); }

}  // namespace

LAMEENC_EXPORT uint32_t beInitStream(const uint8_t* Config, uint32_t* Frames, uint32_t* OutputSize,
                                     TLameStream* Stream) {
  if (!Config || !Frames || !OutputSize || !Stream) return LAME_BAD_PARAMETERS;
  if (Field(Config, LAME_CFG_KIND) != LAME_CONFIG_KIND) return LAME_BAD_KIND;
  const int32_t inRate = Field(Config, LAME_CFG_IN_RATE), outRate = Field(Config, LAME_CFG_OUT_RATE);
  const int32_t mode = Field(Config, LAME_CFG_MODE), bitrate = Field(Config, LAME_CFG_BITRATE);
  const int32_t maxBitrate = Field(Config, LAME_CFG_MAX_BITRATE);
  if (inRate <= 0 || !IsOutputRate(outRate) || (mode != 0 && mode != 1 && mode != 3) || bitrate <= 0)
    return LAME_BAD_PARAMETERS;
  // VBR over a span of one bitrate is that bitrate; a real span no caller asks for.
  if (Field(Config, LAME_CFG_ENABLE_VBR) != 0 && maxBitrate > bitrate) return LAME_BAD_PARAMETERS;

  TStream* s = new (std::nothrow) TStream;
  if (!s) return LAME_ENCODER_FAILED;
  s->Lame = lame_init();
  if (!s->Lame) {
    delete s;
    return LAME_ENCODER_FAILED;
  }
  s->Channels = mode == 3 ? 1 : 2;
  lame_global_flags* l = s->Lame;
  lame_set_num_channels(l, s->Channels);
  lame_set_in_samplerate(l, inRate);
  lame_set_out_samplerate(l, outRate);
  lame_set_mode(l, mode == 3 ? MONO : mode == 1 ? JOINT_STEREO : STEREO);
  lame_set_VBR(l, vbr_off);
  lame_set_brate(l, bitrate);
  if (Field(Config, LAME_CFG_PRESET) == 2) lame_set_quality(l, 2);
  lame_set_error_protection(l, Field(Config, LAME_CFG_CRC) != 0);
  lame_set_copyright(l, Field(Config, LAME_CFG_COPYRIGHT) != 0);
  lame_set_original(l, Field(Config, LAME_CFG_ORIGINAL) != 0);
  lame_set_extension(l, Field(Config, LAME_CFG_PRIVATE) != 0);
  lame_set_bWriteVbrTag(l, 0);
  if (lame_init_params(l) < 0) {
    lame_close(l);
    delete s;
    return LAME_BAD_PARAMETERS;
  }
  s->OutputSize = OutputSizeFor(inRate, outRate);
  *Frames = LAME_CHUNK_FRAMES;
  *OutputSize = s->OutputSize;
  *Stream = reinterpret_cast<TLameStream>(s);
  return LAME_OK;
}

LAMEENC_EXPORT uint32_t beEncodeChunk(TLameStream Stream, uint32_t Count, const int16_t* Samples, uint8_t* Output,
                                      uint32_t* Written) {
  TStream* s = StreamOf(Stream);
  if (!s) return LAME_BAD_HANDLE;
  if (!Written || !Output || (Count > 0 && !Samples)) return LAME_BAD_PARAMETERS;
  *Written = 0;
  if (Count % s->Channels != 0 || Count / s->Channels > LAME_CHUNK_FRAMES) return LAME_BAD_PARAMETERS;
  const int frames = static_cast<int>(Count / s->Channels);
  if (frames == 0) return LAME_OK;
  const int n = s->Channels == 1
                    ? lame_encode_buffer(s->Lame, Samples, Samples, frames, Output, static_cast<int>(s->OutputSize))
                    : lame_encode_buffer_interleaved(s->Lame, const_cast<short*>(Samples), frames, Output,
                                                     static_cast<int>(s->OutputSize));
  if (n < 0) return LAME_ENCODER_FAILED;
  *Written = static_cast<uint32_t>(n);
  return LAME_OK;
}

LAMEENC_EXPORT uint32_t beDeinitStream(TLameStream Stream, uint8_t* Output, uint32_t* Written) {
  TStream* s = StreamOf(Stream);
  if (!s) return LAME_BAD_HANDLE;
  if (!Output || !Written) return LAME_BAD_PARAMETERS;
  const int n = lame_encode_flush(s->Lame, Output, static_cast<int>(s->OutputSize));
  if (n < 0) return LAME_ENCODER_FAILED;
  *Written = static_cast<uint32_t>(n);
  return LAME_OK;
}

LAMEENC_EXPORT uint32_t beCloseStream(TLameStream Stream) {
  TStream* s = StreamOf(Stream);
  if (!s) return LAME_BAD_HANDLE;
  lame_close(s->Lame);
  delete s;
  return LAME_OK;
}
