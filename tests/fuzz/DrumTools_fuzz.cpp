// The drum tools on a short sample and a region list made from the input:
// 1 or 2 channels, 16-bit or float values (NaN and infinities included), a
// rate of 8000..192000 Hz and markers and spans at any positions, unsorted
// and overlapping, as region lists from files can be. The beat detector
// slices and marks a range, the spectral print names a range, and the drum
// stretcher stretches a range by 0.1..10 in fill modes 0 and 1 with every
// envelope mode, keeping the length or not. Nothing may crash; every slice
// lies inside the sample; the stretch returns the range's new last frame
// (the new length less the frames after the range) and keeps the length
// when asked.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "analysis/DSP_BeatDetection.h"
#include "analysis/DSP_DrumStretching.h"
#include "analysis/DSP_SpectralPrint.h"
#include "core/SpanReader.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "sample/WAV.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Reads the input's fields in order; a field past the end reads as 0.
struct TFields {
  TSpanReader In;
  int64_t At = 0;
  uint8_t U8() {
    uint8_t v = 0;
    In.GetU8(At++, v);
    return v;
  }
  int32_t I16() {
    uint16_t v = 0;
    In.GetU16LE(At, v);
    At += 2;
    return static_cast<int16_t>(v);
  }
  uint32_t U32() {
    uint32_t v = 0;
    In.GetU32LE(At, v);
    At += 4;
    return v;
  }
};

constexpr int32_t MaxFrames = 3000;

// A position near the sample (before it, inside, past its end) or MaxInt.
int32_t Position(TFields& f, int32_t length) {
  const int32_t v = f.I16();
  if (v == -32768) return MaxInt;
  return v % (length + 64);
}

// The sample's values: a few specials, else the input's own bits.
float Value(TFields& f, bool isFloat) {
  const uint8_t kind = f.U8();
  switch (kind) {
    case 0: return NAN;
    case 1: return HUGE_VALF;
    case 2: return -HUGE_VALF;
    case 3: return 0.0f;
    default: break;
  }
  if (isFloat) {
    float v = 0.0f;
    f.In.GetF32LE(f.At, v);
    f.At += 4;
    return v;
  }
  return static_cast<float>(f.I16()) / 32768.0f;
}

// What the three tools are asked, read before the sample's values.
struct TRequest {
  float BandGain;
  int32_t MarkFrom, MarkTo, NameFrom, NameTo, StretchFrom, StretchTo;
  double Factor;
  int32_t FillMode, EnvelopeMode;
  bool KeepLength, AdaptTempo;
};

TRequest ReadRequest(TFields& f, int32_t length) {
  TRequest q;
  q.BandGain = static_cast<float>(f.U8() % 4) * 0.75f;
  q.MarkFrom = Position(f, length);
  q.MarkTo = Position(f, length);
  q.NameFrom = Position(f, length);
  q.NameTo = Position(f, length);
  q.StretchFrom = Position(f, length);
  q.StretchTo = Position(f, length);
  q.Factor = 0.1 * std::pow(100.0, f.U8() / 255.0);
  q.FillMode = f.U8() % 2;
  q.EnvelopeMode = f.U8() % 3;
  q.KeepLength = f.U8() & 1;
  q.AdaptTempo = f.U8() & 1;
  return q;
}

void RequireSlicesInside(const TBeatDetector& d, const TWAVSample& s) {
  for (const TBDSlice& slice : d.Slices) Require(slice.FramePos >= 0 && slice.FramePos < s.Length);
}

void Detect(TWAVSample& s, const TRequest& q) {
  TBeatDetector d;
  d.Analyze(&s);
  d.DetectSlices();
  RequireSlicesInside(d, s);
  d.LowGain = d.HighGain = q.BandGain;
  d.DetectSlices();
  RequireSlicesInside(d, s);
  d.AddSliceMarkers(s, q.MarkFrom, q.MarkTo);
}

void Name(TWAVSample& s, const TRequest& q) {
  TSpectralPrint p;
  p.Analyze(s, q.NameFrom, q.NameTo);
  std::string name;
  p.Classify(name);
  Require(name == "Kick" || name == "Snare" || name == "Perc" || name == "HiHat");
}

void Stretch(TWAVSample& s, const TRequest& q) {
  TDrumStretcher d;
  d.StretchFactor = q.Factor;
  d.PitchFactor = 1.0;
  d.FillMode = q.FillMode;
  d.EnvelopeMode = q.EnvelopeMode;
  d.KeepLength = q.KeepLength;
  d.AdaptTempo = q.AdaptTempo;
  d.SetSample(&s);
  int32_t end = q.StretchTo;
  const int32_t length = s.Length;
  const int32_t first = std::max(q.StretchFrom, 0), last = std::min(q.StretchTo, length - 1);
  d.StretchRange(q.StretchFrom, end);
  if (length == 0 || first > last) {
    Require(end == q.StretchTo && s.Length == length);
    return;
  }
  Require(end == s.Length - 1 - (length - 1 - last));
  if (q.KeepLength) Require(s.Length == length);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  Require(LoadIPPLibrary());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFields f{TSpanReader(data, static_cast<int64_t>(size))};
  const uint8_t channels = 1 + f.U8() % 2;
  const bool isFloat = f.U8() & 1;
  const double rate = 8000 + f.U32() % (192000 - 8000 + 1);
  const int32_t frames = static_cast<int32_t>(static_cast<uint16_t>(f.I16()) % (MaxFrames + 1));
  TWAVSample s(channels, isFloat ? uint8_t(1) : uint8_t(0), frames, true);
  s.SampleRate = s.NominalRate = rate;
  s.Tempo = 120.0;
  s.LockRegions = f.U8() & 1;
  if (f.U8() & 1) s.SetLoop(Position(f, frames), Position(f, frames));

  // Regions as a file may list them: appended as they come, in any order.
  const int32_t regions = f.U8() % 24;
  for (int32_t k = 0; k < regions; ++k) {
    TWAVRegion r;
    r.Kind = static_cast<uint8_t>(f.U8() % RegionKindCount);
    r.Start = Position(f, frames);
    r.End = f.U8() & 1 ? MaxInt : Position(f, frames);
    s.Regions.push_back(r);
  }

  const TRequest request = ReadRequest(f, frames);

  // The values: the rest of the input, a few frames from each field, the
  // gaps holding the last value.
  float held[2] = {0.0f, 0.0f};
  for (int32_t i = 0; i < frames; ++i) {
    if (f.In.Has(f.At, 1) && i % 8 == 0)
      for (int c = 0; c < channels; ++c) held[c] = Value(f, isFloat);
    for (int c = 0; c < channels; ++c) s.SetValue(i, c, held[c] * std::sin(i * 0.05f + static_cast<float>(c)));
  }

  Detect(s, request);
  Name(s, request);
  Stretch(s, request);
  return 0;
}
