// Encoding an Ogg Vorbis file in blocks of interleaved floats: VBR at the
// record's quality, ENCODER, TITLE and COMMENT fields, each page written as
// soon as it is complete.
#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "OggioRecords.h"

#define OGGIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t Refused = -1;
constexpr int32_t WriteFailed = -2;
constexpr int32_t EncoderFailed = -3;

struct TEncoder {
  FILE* file = nullptr;
  int channels = 0;
  vorbis_info vi{};
  vorbis_comment vc{};
  vorbis_dsp_state vd{};
  vorbis_block vb{};
  ogg_stream_state os{};
  bool failed = false;

  ~TEncoder() {
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    if (file) std::fclose(file);
  }

  void WritePage(const ogg_page& page) {
    if (std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file) != static_cast<size_t>(page.header_len) ||
        std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file) != static_cast<size_t>(page.body_len))
      failed = true;
  }

  // Hands every finished block to the stream and writes the pages it makes.
  void Drain() {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      if (vorbis_analysis(&vb, nullptr) != 0 || vorbis_bitrate_addblock(&vb) != 0) {
        failed = true;
        return;
      }
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
        ogg_stream_packetin(&os, &packet);
        ogg_page page;
        while (ogg_stream_pageout(&os, &page) != 0) WritePage(page);
      }
    }
  }
};

void AddField(vorbis_comment* vc, const char* key, const char* value) {
  if (value && *value) vorbis_comment_add_tag(vc, key, value);
}

}  // namespace

OGGIO_EXPORT int32_t OggioSaveInit(const char* FileName, const TOggEncodeRecord* Record, void** Handle) {
  if (!FileName || !Record || !Handle) return Refused;
  *Handle = nullptr;
  const float q = Record->Quality;
  if (!(q >= -1.0f && q <= 0.0f) || Record->SampleRate <= 0 || (Record->Channels != 1 && Record->Channels != 2))
    return Refused;
  TEncoder* e = new (std::nothrow) TEncoder;
  if (!e) return EncoderFailed;
  e->channels = Record->Channels;
  vorbis_info_init(&e->vi);
  vorbis_comment_init(&e->vc);
  if (vorbis_encode_init_vbr(&e->vi, Record->Channels, Record->SampleRate, -q) != 0) {
    delete e;
    return Refused;
  }
  AddField(&e->vc, "ENCODER", Record->Software);
  AddField(&e->vc, "TITLE", Record->Title);
  AddField(&e->vc, "COMMENT", Record->Comment);
  vorbis_analysis_init(&e->vd, &e->vi);
  vorbis_block_init(&e->vd, &e->vb);
  ogg_stream_init(&e->os, static_cast<int>(std::time(nullptr) ^ std::rand()));
  e->file = std::fopen(FileName, "wb");
  if (!e->file) {
    delete e;
    return WriteFailed;
  }
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&e->vd, &e->vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&e->os, &header);
  ogg_stream_packetin(&e->os, &comments);
  ogg_stream_packetin(&e->os, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&e->os, &page) != 0) e->WritePage(page);
  if (e->failed) {
    delete e;
    return WriteFailed;
  }
  *Handle = e;
  return 0;
}

OGGIO_EXPORT int32_t OggioSaveEncode(void* Handle, const float* Block, int32_t Frames) {
  auto* e = static_cast<TEncoder*>(Handle);
  if (!e || !Block || Frames < 0) return Refused;
  if (e->failed) return WriteFailed;
  if (Frames == 0) return 0;
  float** buffer = vorbis_analysis_buffer(&e->vd, Frames);
  for (int32_t f = 0; f < Frames; ++f)
    for (int c = 0; c < e->channels; ++c) buffer[c][f] = Block[static_cast<size_t>(f) * e->channels + c];
  vorbis_analysis_wrote(&e->vd, Frames);
  e->Drain();
  return e->failed ? WriteFailed : 0;
}

OGGIO_EXPORT int32_t OggioSaveFinish(void* Handle) {
  auto* e = static_cast<TEncoder*>(Handle);
  if (!e) return Refused;
  if (!e->failed) {
    vorbis_analysis_wrote(&e->vd, 0);
    e->Drain();
    ogg_page page;
    while (!e->failed && ogg_stream_flush(&e->os, &page) != 0) e->WritePage(page);
  }
  const bool closed = std::fclose(e->file) == 0;
  e->file = nullptr;
  const bool failed = e->failed || !closed;
  delete e;
  return failed ? WriteFailed : 0;
}
