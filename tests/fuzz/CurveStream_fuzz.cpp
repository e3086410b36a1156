// Feeds bytes to the curve readers (envelope, LFO, map) and the articulator
// readers. A stream that is not accepted must leave the object exactly as it
// was, a rejected one after consuming exactly 4 or 8 bytes. An accepted one
// must write bytes that read back to the same bytes, and must play; the
// editing tools then run on a clone of it, with their values taken from the
// input, and must leave finite non-negative deltas and markers that name a
// point or none.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <algorithm>
#include <vector>

#include "curves/DSP_MEnvelope.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAV.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Write(const TCustomMEnvelope& c) {
  TMemoryStream s;
  c.WriteStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

Bytes Write(TArticulator& a) {
  TMemoryStream s;
  a.SaveLoadStream(s, true);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

TMemoryStream StreamOf(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
  s.SetPosition(0);
  return s;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

void Play(const TCustomMEnvelope& c) {
  TMEnvState s;
  c.InitState(s);
  for (int i = 0; i < 40; ++i) {
    c.Advance(s, 0.173 * (i % 7));
    if (i == 25) c.Release(s);
  }
  (void)c.GetValueAt(0.6);
}

// Values for the tools from the input's last bytes, byte by byte (0 when
// the input is shorter).
class TToolValues {
 public:
  TToolValues(const uint8_t* Data, size_t Size) : Data(Data), Size(Size) {}
  uint8_t Byte() { return Used < Size ? Data[Size - 1 - Used++] : 0; }
  double Unit() { return Byte() / 255.0; }

 private:
  const uint8_t* Data;
  size_t Size;
  size_t Used = 0;
};

void RequireSound(const TCustomMEnvelope& c) {
  for (const TMEnvPoint& p : c.Points) Require(std::isfinite(p.Delta) && p.Delta >= 0.0f);
  for (int32_t marker : {c.DecayPoint, c.LoopStart, c.SustainPoint})
    Require(marker == -1 || (marker >= 0 && marker <= c.LastIndex()));
}

// The six tools, each on its own clone. The view is set so that the
// rendering tools work on some thousand values whatever the curve's length.
void RunTools(const TCustomMEnvelope& curve, const uint8_t* data, size_t size) {
  TToolValues v(data, size);
  const double tolerance = std::ldexp(1.0, -(v.Byte() % 24));
  const double length = curve.GetLength();
  auto clone = [&] {
    std::unique_ptr<TCustomMEnvelope> c = curve.Clone();
    if (std::isfinite(length) && length > 0.0) c->ViewLength = length * (0.5 + v.Byte());
    return c;
  };
  auto run = [&](auto Tool) {
    std::unique_ptr<TCustomMEnvelope> c = clone();
    Tool(*c);
    RequireSound(*c);
  };
  run([&](TCustomMEnvelope& c) {
    c.FlipLevels();
    c.NormalizeLevels(v.Unit(), v.Unit());
  });
  run([&](TCustomMEnvelope& c) { c.SmoothAbruptChanges(); });
  run([&](TCustomMEnvelope& c) {
    const double from = v.Byte() < 64 ? -1.0 : length * v.Unit();
    c.DecimatePoints(tolerance, from, from + length * v.Unit());
  });
  run([&](TCustomMEnvelope& c) {
    c.ApplyFilter(false, nullptr, static_cast<float>(tolerance), v.Byte() - 128.0, v.Unit(), v.Byte(), v.Unit(),
                  v.Byte());
  });
  run([&](TCustomMEnvelope& c) {
    TWAVSample kernel(1, 1, 1 + v.Byte() % 9, false);
    for (int32_t i = 0; i < kernel.Length; ++i) kernel.SetValue(i, 0, static_cast<float>(v.Unit() - 0.25));
    c.ApplyFilter(true, &kernel, static_cast<float>(tolerance), v.Byte() - 128.0, 0.0, 0.0, 0.0, 0.0);
  });
  run([&](TCustomMEnvelope& c) {
    const uint8_t channels = static_cast<uint8_t>(1 + v.Byte() % 2);
    const int32_t frames = std::min<int32_t>(static_cast<int32_t>(size / (2 * channels)), 2048);
    TWAVSample sample(channels, 0, frames, false);
    if (frames > 0) std::memcpy(sample.Data, data, static_cast<size_t>(sample.DataBytes()));
    sample.Tempo = v.Byte() < 128 ? 0.0 : 60.0 + v.Byte();
    c.FollowSample(sample, v.Byte() / 8.0, v.Byte() / 4.0);
  });
}

template <class TCurve>
void CheckCurve(const uint8_t* data, size_t size) {
  TCurve curve;
  if constexpr (std::is_same_v<TCurve, TMMap>) curve.Resolution = 33;
  const Bytes before = Write(curve);
  TMemoryStream in = StreamOf(data, size);
  const TCurveStatus status = curve.SaveLoadStream(in, false);
  if (status != TCurveStatus::Accepted) {
    Require(Write(curve) == before);
    if (status == TCurveStatus::Rejected) Require(in.Position() == 4 || in.Position() == 8);
    return;
  }
  Play(curve);
  RunTools(curve, data, size);
  if constexpr (std::is_same_v<TCurve, TMMap>) {
    for (double x : {-1.0, 0.0, 0.3, 0.999, 1.0, 4.0}) (void)curve.GetMapValue(x);
  }
  const Bytes once = Write(curve);
  TCurve again;
  TMemoryStream echo = StreamOf(once.data(), once.size());
  Require(again.SaveLoadStream(echo, false) == TCurveStatus::Accepted);
  Require(Write(again) == once);
}

template <class TArt>
void CheckArticulator(const uint8_t* data, size_t size) {
  TArt art;
  const Bytes before = Write(art);
  TMemoryStream in = StreamOf(data, size);
  if (art.SaveLoadStream(in, false) != TCurveStatus::Accepted) {
    Require(Write(art) == before);
    return;
  }
  TArticulatorState s;
  art.Start(s);
  for (int i = 0; i < 20; ++i) art.Advance(s, 0.31);
  const Bytes once = Write(art);
  TArt again;
  TMemoryStream echo = StreamOf(once.data(), once.size());
  Require(again.SaveLoadStream(echo, false) == TCurveStatus::Accepted);
  Require(Write(again) == once);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The kernel convolution and the sample buffers use the signal library.
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  LoadIPPLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CheckCurve<TMEnvelope>(data, size);
  CheckCurve<TMLFO>(data, size);
  CheckCurve<TMMap>(data, size);
  CheckArticulator<TArticulator>(data, size);
  CheckArticulator<TOscArticulator>(data, size);
  return 0;
}
