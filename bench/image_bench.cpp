// The image operations of the user interface at 587 x 423 x 32 bits: the
// translucent fill, AlphaBlendTo, a 5 x 5 box blur, a linear resize at 0.7
// and a perspective warp, beside pixman's OVER composite and bilinear
// transform. Before the benchmarks run, the pairs are timed side by side and
// their ratios printed.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "ControlsUnit.h"
#include "DIBmp.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"

namespace {

constexpr int32_t kW = 587, kH = 423;

void Pattern(TDIB& d, uint32_t seed) {
  uint32_t v = seed;
  for (int64_t i = 0; i < d.Size; i += 4) {
    v = v * 1664525u + 1013904223u;
    const uint8_t a = static_cast<uint8_t>(v >> 24);
    d.Bits[i + 3] = a;
    for (int c = 0; c < 3; ++c) d.Bits[i + c] = static_cast<uint8_t>(((v >> (8 * c)) & 0xFF) * a / 255);
  }
}

struct TImages {
  TDIB Src{kW, kH, 32, false};
  TDIB Dst{kW, kH, 32, false};
  pixman_image_t* PSrc;
  pixman_image_t* PDst;
  TImages() {
    Pattern(Src, 1);
    Pattern(Dst, 2);
    PSrc = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(Src.Bits), Src.RowStride);
    PDst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(Dst.Bits), Dst.RowStride);
  }
  ~TImages() {
    pixman_image_unref(PSrc);
    pixman_image_unref(PDst);
  }
};

TImages& Images() {
  static TImages images;
  return images;
}

const double kFrom[4][2] = {{0, 0}, {kW - 1.0, 0}, {kW - 1.0, kH - 1.0}, {0, kH - 1.0}};
const double kTo[4][2] = {{40, 20}, {kW - 60.0, 0}, {kW - 1.0, kH - 1.0}, {10, kH - 30.0}};

void FillHalf() { Images().Dst.FillRectAlpha({0, 0, kW, kH}, 0x80FF8040u, 128); }
void BlendTo() { Images().Src.AlphaBlendTo(Images().Dst, 0, 255, {0, 0, kW, kH}, 0); }
void Blur() { Images().Dst.BoxBlur32({0, 0, kW, kH}, {5, 5}, {2, 2}); }
void ResizeLinear() {
  Images().Src.ResizeTo(Images().Dst, {0, 0, kW, kH}, {0, 0, kW, kH}, 0.7, 0.7, 0, 0, IPPI_INTER_LINEAR);
}
void Warp() { Images().Src.WarpPerspectiveQuadTo(Images().Dst, {0, 0, kW, kH}, {0, 0, kW, kH}, kFrom, kTo, 2); }
void PixmanOver() {
  pixman_image_composite32(PIXMAN_OP_OVER, Images().PSrc, nullptr, Images().PDst, 0, 0, 0, 0, 0, 0, kW, kH);
}
void PixmanScale() {
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1 / 0.7), pixman_double_to_fixed(1 / 0.7));
  pixman_image_set_transform(Images().PSrc, &t);
  pixman_image_set_filter(Images().PSrc, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, Images().PSrc, nullptr, Images().PDst, 0, 0, 0, 0, 0, 0, kW, kH);
  pixman_image_set_transform(Images().PSrc, nullptr);
}

void Run(benchmark::State& state, void (*op)()) {
  for (auto _ : state) {
    op();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

BENCHMARK_CAPTURE(Run, FillRectAlpha50, FillHalf);
BENCHMARK_CAPTURE(Run, AlphaBlendTo, BlendTo);
BENCHMARK_CAPTURE(Run, PixmanOver, PixmanOver);
BENCHMARK_CAPTURE(Run, BoxBlur32_5x5, Blur);
BENCHMARK_CAPTURE(Run, ResizeLinear07, ResizeLinear);
BENCHMARK_CAPTURE(Run, PixmanBilinear07, PixmanScale);
BENCHMARK_CAPTURE(Run, WarpPerspective, Warp);

// Seconds per call, over at least 0.1 s.
double SecondsPerCall(void (*op)()) {
  using Clock = std::chrono::steady_clock;
  int calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    op();
    ++calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < 0.1);
  return elapsed / calls;
}

}  // namespace

int main(int argc, char** argv) {
  StartFoundation();
  IPPLibraryName = TAVMIR_DIST_DIR "/DSP_IPP.so";
  if (!StartControls()) {
    std::fprintf(stderr, "DSP_IPP.so did not bind\n");
    return 1;
  }
  std::printf("AlphaBlendTo / pixman OVER: %.2f times the time\n", SecondsPerCall(BlendTo) / SecondsPerCall(PixmanOver));
  std::printf("ResizeTo linear 0.7 / pixman bilinear 0.7: %.2f times the time\n",
              SecondsPerCall(ResizeLinear) / SecondsPerCall(PixmanScale));
  std::printf("WarpPerspectiveQuadTo / pixman bilinear 0.7: %.2f times the time\n",
              SecondsPerCall(Warp) / SecondsPerCall(PixmanScale));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopControls();
  return 0;
}
