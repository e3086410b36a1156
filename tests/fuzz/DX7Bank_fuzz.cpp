// Feeds bytes to the DX7 voice data reader. A refused input must leave the
// loader's bank, its channel and the stream's position exactly as they were;
// an accepted one must give at least one voice, every field in its range and
// a printable name, and leave the stream at its end. A memory stream always
// holds the bytes its size says, so the reader must never raise.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dx7/DX7_SYSEX.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool InRange(const TDX7Voice& v) {
  for (const TDX7Operator& op : v.Operators) {
    for (int i = 0; i < 4; ++i)
      if (op.Rates[i] > 99 || op.Levels[i] > 99) return false;
    if (op.BreakPoint > 99 || op.LeftDepth > 99 || op.RightDepth > 99 || op.LeftCurve > 3 ||
        op.RightCurve > 3 || op.RateScaling > 7 || op.AmpModSensitivity > 3 ||
        op.KeyVelocitySensitivity > 7 || op.OutputLevel > 99 || op.Mode > 1 || op.Coarse > 31 ||
        op.Fine > 99 || op.Detune > 14)
      return false;
  }
  for (int i = 0; i < 4; ++i)
    if (v.PitchRates[i] > 99 || v.PitchLevels[i] > 99) return false;
  if (v.Algorithm > 31 || v.Feedback > 7 || v.KeySync > 1 || v.LFOSpeed > 99 || v.LFODelay > 99 ||
      v.LFOPitchModDepth > 99 || v.LFOAmpModDepth > 99 || v.LFOKeySync > 1 || v.LFOWave > 5 ||
      v.PitchModSensitivity > 7 || v.Transpose > 48)
    return false;
  if (v.Name.Length == 0 || v.Name.Length > DX7NameSize) return false;
  for (int i = 0; i < v.Name.Length; ++i)
    if (v.Name.Chars[i] < 32 || v.Name.Chars[i] > 126) return false;
  return true;
}

TMemoryStream StreamOf(const uint8_t* data, size_t size, int32_t prefix) {
  TMemoryStream s;
  for (int32_t i = 0; i < prefix; ++i) s.WriteBuffer("\x42", 1);
  if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
  s.SetPosition(prefix);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;

  // A bank loaded before: one raw voice of zeros on channel 0.
  TDX7Loader loader;
  const std::array<uint8_t, DX7VoiceDataSize> zeros{};
  TMemoryStream first = StreamOf(zeros.data(), zeros.size(), 0);
  Require(loader.LoadDX7Stream(first));
  const TDX7Loader before = loader;

  // Reading starts at the stream's position, not at its beginning.
  const int32_t prefix = 2;
  TMemoryStream in = StreamOf(data, size, prefix);
  bool accepted = false;
  try {
    accepted = loader.LoadDX7Stream(in);
  } catch (...) {
    std::abort();
  }
  if (!accepted) {
    Require(loader.Voices == before.Voices && loader.Channel == before.Channel);
    Require(in.Position() == prefix);
    return 0;
  }
  Require(loader.Count() >= 1 && static_cast<size_t>(loader.Count()) <= size / 128);
  Require(loader.Channel <= 15);
  Require(in.Position() == in.Size());
  for (int32_t i = 0; i < loader.Count(); ++i) {
    TDX7Voice v;
    Require(loader.GetVoice(i, v));
    Require(InRange(v));
  }
  return 0;
}
