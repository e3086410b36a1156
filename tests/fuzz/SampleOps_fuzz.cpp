// Byte-chosen sequences of the buffer's range operations, resampling ratios
// and resampler reads on small buffers of every format and channel count.
// Nothing may crash or read outside the data, and after every step the loop
// and every region must start and end inside the data (a marker's end
// excepted), sorted by their starts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "sample/DSP_Resample.h"
#include "sample/WAV.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct TBytes {
  const uint8_t* P;
  size_t N;
  uint8_t U8() { return N ? (--N, *P++) : 0; }
  int32_t I16() { return static_cast<int16_t>(U8() | (U8() << 8)); }
};

void CheckRegionsInside(TWAVSample& s) {
  auto inside = [&](const TWAVRegion& r) {
    if (r.Start < 0) return;
    Require(r.Start < std::max(s.Length, 1));
    if (r.End != MaxInt) Require(r.End >= r.Start && r.End < std::max(s.Length, 1));
  };
  inside(s.Loop);
  int32_t last = -1;
  for (const TWAVRegion& r : s.Regions) {
    inside(r);
    if (r.Start < 0) continue;
    Require(r.Start >= last);
    last = r.Start;
  }
}

void ReadSome(TWAVSample& s, TBytes& in) {
  TResampler r;
  r.SetInterpolation(in.U8() % 10);
  r.SetSource(&s, in.U8() & 1, in.I16(), in.I16(), in.I16(), in.I16());
  const double speeds[] = {1.0, 0.5, 1.37, 3.0, 0.0, -1.0, NAN, 1e30, 100.0, 0.001};
  r.SetSpeed(speeds[in.U8() % 10]);
  std::vector<float> out(2 * 512);
  r.Read(out.data(), in.U8() % 256, in.U8() & 1);
  const int32_t n = in.U8() % 16;
  r.PrepareBuffers(n);
  for (int32_t k = 0; k < n; ++k) r.Positions[k] = in.I16() / 7.0;
  r.ReadAt(out.data(), n, in.U8() & 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  Require(LoadIPPLibrary());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBytes in{data, size};
  const uint8_t format = in.U8() % 3, channels = 1 + in.U8() % 2;
  TWAVSample s(channels, format, in.U8() % 200, true);
  for (int32_t f = 0; f < s.Length; ++f)
    for (int32_t c = 0; c < channels; ++c) s.SetValue(f, c, static_cast<float>(std::sin(f * 0.3 + c)));
  s.LockRegions = in.U8() & 1;
  for (int step = 0; step < 24 && in.N; ++step) {
    const uint8_t op = in.U8();
    int32_t a = in.I16() % 300, b = in.I16() % 300;
    switch (op % 16) {
      // The region setters store what they are given; their callers check.
      case 0:
        s.AddRegion("r", a, b);
        s.CheckRegionsAll();
        break;
      case 1:
        s.SetLoop(a, b);
        s.CheckRegionsAll();
        break;
      case 2: s.InsertFrames(a, b, true); break;
      case 3: s.DeleteRange(a, b, in.U8() & 1); break;
      case 4: s.Crop(a, b); break;
      case 5: s.Silence(a, b); break;
      case 6: s.Reverse(a, b); break;
      case 7: s.InvertPolarity(a, b); break;
      case 8: s.Fade(a, b, 0.0f, 1.0f, in.U8() | (in.U8() & 1) << 8, in.I16() / 100.0); break;
      case 9: {
        const double ratios[] = {0.5, 2.0, 0.9187, 1.0884, 1.0, 0.01, 3.7};
        const uint8_t mode = 1 + in.U8() % 7;
        const double ratio = ratios[in.U8() % 7];
        if (s.Length * ratio < 5000) s.Resample(mode, ratio);  // small buffers stay small
        break;
      }
      case 10: {
        TWAVSample src(1 + in.U8() % 2, in.U8() % 3, in.U8() % 50, true);
        src.AddRegion("p", in.U8() % 60, MaxInt);
        s.PasteSample(src, in.I16() % 80, a, b, in.U8() % 3, in.U8() & 1);
        break;
      }
      case 11: s.GateNoise(a, b, 0.5f, in.U8() % 20 - 1, in.U8() & 1, in.U8() & 1); break;
      case 12: {
        int32_t from = a, to = b;
        s.TrimSilence(from, to, 0.2f);
        break;
      }
      case 13: s.ChannelToMono(a, b, in.U8() & 1); break;
      case 14: {
        int32_t mm[2] = {MaxInt, -MaxInt};
        s.GetMinMax(a, b, in.U8() % 3 - 1, mm, s.GetOverviewLevel(1 + in.U8() % 16, in.U8() % 3 - 1), in.U8() & 1);
        break;
      }
      default: ReadSome(s, in); break;
    }
    if (std::getenv("SAMPLEOPS_TRACE")) {
      std::fprintf(stderr, "op %d a %d b %d: length %d loop %d..%d\n", op % 16, a, b, s.Length, s.Loop.Start, s.Loop.End);
      for (const TWAVRegion& r : s.Regions) std::fprintf(stderr, "  region %d..%d\n", r.Start, r.End);
    }
    CheckRegionsInside(s);
  }
  return 0;
}
