#include "VstWavInput.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

float Sample(const uint8_t* p, uint16_t format, uint16_t bits) {
  if (format == 3) {
    if (bits == 32) {
      float f;
      uint32_t u = U32(p);
      std::memcpy(&f, &u, 4);
      return f;
    }
    uint64_t u = U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32;
    double d;
    std::memcpy(&d, &u, 8);
    return static_cast<float>(d);
  }
  switch (bits) {
    case 8:
      return (p[0] - 128) / 128.0f;
    case 16:
      return static_cast<int16_t>(U16(p)) / 32768.0f;
    case 24:
      return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | p[1] << 16 | static_cast<uint32_t>(p[2]) << 24) /
             2147483648.0f;
    default:
      return static_cast<int32_t>(U32(p)) / 2147483648.0f;
  }
}

}  // namespace

bool ReadWavInput(const std::string& fileName, TWavInput& wav, std::string& error) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    error = "cannot open " + fileName;
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto fail = [&](const std::string& why) {
    error = fileName + ": " + why;
    return false;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return fail("not a WAV file");
  uint16_t format = 0, channels = 0, bits = 0, align = 0;
  uint32_t rate = 0;
  const uint8_t* data = nullptr;
  size_t dataBytes = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint8_t* chunk = bytes.data() + at;
    const size_t size = U32(chunk + 4), room = bytes.size() - at - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > room) return fail("damaged format chunk");
      format = U16(chunk + 8);
      channels = U16(chunk + 10);
      rate = U32(chunk + 12);
      align = U16(chunk + 20);
      bits = U16(chunk + 22);
      if (format == 0xFFFE) format = size >= 40 ? U16(chunk + 32) : 0;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = chunk + 8;
      dataBytes = std::min(size, room);  // a header that claims more than the file holds
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (!data) return fail("no format or data chunk");
  const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool ieee = format == 3 && (bits == 32 || bits == 64);
  if (!pcm && !ieee) return fail("unsupported sample format " + std::to_string(format) + "/" + std::to_string(bits));
  if (channels < 1 || channels > 64 || rate < 1 || rate > 384000 || align != channels * bits / 8)
    return fail("bad channel count, rate or block alignment");
  const size_t frames = dataBytes / align, width = bits / 8;
  wav.Rate = static_cast<int32_t>(rate);
  wav.Channels.assign(channels, std::vector<float>(frames));
  for (size_t f = 0; f < frames; ++f)
    for (uint16_t c = 0; c < channels; ++c) wav.Channels[c][f] = Sample(data + f * align + c * width, format, bits);
  return true;
}
