// Feeds bytes to the curve readers (envelope, LFO, map) and the articulator
// readers. A stream that is not accepted must leave the object exactly as it
// was, a rejected one after consuming exactly 4 or 8 bytes. An accepted one
// must write bytes that read back to the same bytes, and must play.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "curves/DSP_MEnvelope.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CheckCurve<TMEnvelope>(data, size);
  CheckCurve<TMLFO>(data, size);
  CheckCurve<TMMap>(data, size);
  CheckArticulator<TArticulator>(data, size);
  CheckArticulator<TOscArticulator>(data, size);
  return 0;
}
