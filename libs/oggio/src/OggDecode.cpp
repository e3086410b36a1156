// Decoding a whole Ogg Vorbis file into one float block per channel: every
// link of a chain with the first link's rate and channel count, the first
// TITLE and COMMENT fields, progress on the calling thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "OggioRecords.h"

#define OGGIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t CannotOpen = -1;
constexpr int32_t OutOfMemory = -2;
constexpr int ReadFrames = 4096;

// Opens a regular file without blocking on a FIFO or device in its place.
FILE* OpenRegularFile(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

bool SameKey(const char* field, const char* key, size_t& valueAt) {
  const size_t n = std::strlen(key);
  for (size_t k = 0; k < n; ++k) {
    char c = field[k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != key[k]) return false;
  }
  if (field[n] != '=') return false;
  valueAt = n + 1;
  return true;
}

// A copy of the first Key= field's value, or null.
char* FirstField(const vorbis_comment* vc, const char* key) {
  if (!vc) return nullptr;
  for (int i = 0; i < vc->comments; ++i) {
    size_t at = 0;
    const char* field = vc->user_comments[i];
    if (field && static_cast<size_t>(vc->comment_lengths[i]) > std::strlen(key) && SameKey(field, key, at))
      return ::strndup(field + at, static_cast<size_t>(vc->comment_lengths[i]) - at);
  }
  return nullptr;
}

struct TFile {
  OggVorbis_File vf{};
  bool open = false;
  ~TFile() {
    if (open) ov_clear(&vf);
  }
};

int32_t Decode(const char* fileName, TOggDecodeRecord* r, TOggProgress progress) {
  FILE* f = OpenRegularFile(fileName);
  if (!f) return CannotOpen;
  TFile file;
  const int opened = ov_open_callbacks(f, &file.vf, nullptr, 0, OV_CALLBACKS_DEFAULT);
  if (opened != 0) {
    std::fclose(f);
    return opened;
  }
  file.open = true;
  // After its scan of the links, libvorbisfile may start decoding at a later
  // link of a chain; a seek to the start puts it at the first.
  if (ov_seekable(&file.vf) && ov_raw_seek(&file.vf, 0) != 0) return OV_EREAD;
  const vorbis_info* first = ov_info(&file.vf, 0);
  if (!first || first->channels < 1 || first->rate < 1) return OV_EBADHEADER;
  const int channels = first->channels;
  const long rate = first->rate;
  const ogg_int64_t announced = ov_pcm_total(&file.vf, -1);
  const int32_t total = announced > 0 && announced <= INT32_MAX ? static_cast<int32_t>(announced) : 0;
  const double limit = r->LimitSeconds > 0 ? static_cast<double>(r->LimitSeconds) * rate : -1.0;

  std::vector<std::vector<float>> data(static_cast<size_t>(channels));
  int64_t frames = 0;
  for (;;) {
    float** pcm = nullptr;
    int link = 0;
    const long n = ov_read_float(&file.vf, &pcm, ReadFrames, &link);
    if (n == 0) break;
    if (n == OV_HOLE) continue;
    if (n < 0) return static_cast<int32_t>(n);
    const vorbis_info* info = ov_info(&file.vf, link);
    if (!info || info->channels != channels || info->rate != rate) break;  // another kind of link ends it
    int64_t take = n;
    if (limit >= 0 && frames + take > limit) take = static_cast<int64_t>(limit) - frames;
    if (frames + take > INT32_MAX) return OutOfMemory;
    for (int c = 0; c < channels; ++c) data[c].insert(data[c].end(), pcm[c], pcm[c] + take);
    frames += take;
    if (progress) progress(static_cast<int32_t>(frames), total);
    if (limit >= 0 && frames >= limit) break;
  }

  r->ChannelData = static_cast<float**>(std::calloc(static_cast<size_t>(channels), sizeof(float*)));
  if (!r->ChannelData) return OutOfMemory;
  r->Channels = channels;
  for (int c = 0; c < channels; ++c) {
    r->ChannelData[c] = static_cast<float*>(std::malloc(std::max<size_t>(1, data[c].size()) * sizeof(float)));
    if (!r->ChannelData[c]) return OutOfMemory;
    if (!data[c].empty()) std::memcpy(r->ChannelData[c], data[c].data(), data[c].size() * sizeof(float));
  }
  r->SampleRate = static_cast<int32_t>(rate);
  r->Frames = static_cast<int32_t>(frames);
  const vorbis_comment* vc = ov_comment(&file.vf, 0);
  r->Title = FirstField(vc, "TITLE");
  r->Comment = FirstField(vc, "COMMENT");
  return 0;
}

void Release(TOggDecodeRecord* r) {
  if (r->ChannelData) {
    for (int c = 0; c < r->Channels; ++c) std::free(r->ChannelData[c]);
    std::free(r->ChannelData);
  }
  std::free(r->Title);
  std::free(r->Comment);
  r->ChannelData = nullptr;
  r->Title = r->Comment = nullptr;
  r->Channels = r->Frames = 0;
}

}  // namespace

OGGIO_EXPORT int32_t OggioLoadFile(const char* FileName, TOggDecodeRecord* Record, TOggProgress Progress) {
  if (!FileName || !Record) return CannotOpen;
  int32_t result;
  try {
    result = Decode(FileName, Record, Progress);
  } catch (const std::bad_alloc&) {
    result = OutOfMemory;
  }
  if (result != 0) Release(Record);
  return result;
}

OGGIO_EXPORT int32_t OggioFreeInfo(TOggDecodeRecord* Record) {
  if (Record) Release(Record);
  return 0;
}
