#pragma once
// The block form of the plate. Across samples the tank's stages depend on one
// another only through its lines, and each such read, but an output tap's,
// reaches a whole line's length into the past; a tap reads K - 1 samples
// back, so it takes the values from before a chunk before its line's writes
// and the chunk's own after them. So over a chunk no longer than those lines
// each stage runs over the whole chunk before the next one starts, with the
// very operations of the plain form (PlateSample.cpp) per sample:
//  1. the output taps that read values written before the chunk;
//  2. the reads of the delays 5, 9 (damping input) and 7, 11 (the other
//     half's input): all of them values from before the chunk;
//  3. one loop over the filters that recur per sample: low cut, pre-delay and
//     high cut of the input, damping and bass shelf of both halves, side by
//     side so that their latencies overlap;
//  4. the input all-passes 0-3;
//  5. the modulation of lines 4 and 8;
//  6. each half: the modulated all-pass, the write of its delay, the second
//     all-pass and the write of its last delay;
//  7. the output taps that read values of the chunk, and the tap sums.
// Stages without a recursion run W samples at once.
//
// Shared by the SSE2 form (PlateBlocksSSE.cpp) and the AVX form
// (PlateBlocksAVX.cpp), each with its own vector traits V:
//  - V::W lanes, V::F a vector of W floats, V::I a vector of W int32;
//  - Load, Store (unaligned), Set1, Zero, Add, Sub, Mul, Abs;
//  - Flushed(F), the lanes' Flushed;
//  - Trunc(F) -> I (toward zero), ToFloat(I) -> F, LoadInt / StoreInt;
//  - Gather(Buf, Index), the W values Buf[Index[l]];
//  - StoreFrames(float*, L, R), W interleaved stereo frames.
// Everything here has internal linkage, so each form keeps its own code.

#include <cstdint>
#include <cstring>

#include "PlateForms.h"
#include "PlateParts.h"
#include "PlateSetup.h"

namespace {

using plate::TLine;

// Calls Fn(Buf + P, J, M) for each run of a line's positions that a chunk of
// N samples from the line's position covers without wrapping: samples J to
// J + M - 1 at positions P to P + M - 1.
template <typename Fn>
inline void ForRuns(const TLine& line, int32_t n, Fn&& fn) {
  int32_t p = line.Pos;
  for (int32_t j = 0; j < n;) {
    const int32_t m = n - j < line.Len - p ? n - j : line.Len - p;
    fn(line.Buf + p, j, m);
    j += m;
    p += m;
    if (p == line.Len) p = 0;
  }
}

// Moves a line's position on by N samples, as N writes do.
inline void Advance(TLine& line, int32_t n) {
  line.Pos = int32_t((int64_t(line.Pos) + n) % line.Len);
}

// Copies N values of a line from position Start (-Len < Start < Len), wrapping.
inline void CopyRing(const TLine& line, int32_t start, int32_t n, float* out) {
  if (start < 0) start += line.Len;
  while (n > 0) {
    const int32_t m = n < line.Len - start ? n : line.Len - start;
    std::memcpy(out, line.Buf + start, sizeof(float) * size_t(m));
    out += m;
    n -= m;
    start = 0;
  }
}

// Out = Loss x the line's oldest values over N samples, before any write.
template <typename V>
void ReadDelay(const TLine& line, float loss, float* out, int32_t n) {
  const typename V::F l = V::Set1(loss);
  ForRuns(line, n, [&](const float* buf, int32_t j, int32_t m) {
    int32_t i = 0;
    for (; i + V::W <= m; i += V::W) V::Store(out + j + i, V::Mul(l, V::Load(buf + i)));
    for (; i < m; ++i) out[j + i] = loss * buf[i];
  });
}

// The line's writes of N samples of In.
template <typename V>
void WriteDelay(const TLine& line, const float* in, int32_t n) {
  ForRuns(line, n, [&](float* buf, int32_t j, int32_t m) {
    int32_t i = 0;
    for (; i + V::W <= m; i += V::W) V::Store(buf + i, V::Flushed(V::Load(in + j + i)));
    for (; i < m; ++i) buf[i] = plate::Flushed(in[j + i]);
  });
}

// plate::AllPass over N samples, X into Y (which may be X).
template <typename V>
void AllPassRun(const TLine& line, const float* x, float* y, int32_t n, float g, float loss) {
  const typename V::F gv = V::Set1(g), lv = V::Set1(loss);
  ForRuns(line, n, [&](float* buf, int32_t j, int32_t m) {
    int32_t i = 0;
    for (; i + V::W <= m; i += V::W) {
      const typename V::F z = V::Mul(lv, V::Load(buf + i));
      const typename V::F w = V::Sub(V::Load(x + j + i), V::Mul(gv, z));
      V::Store(buf + i, V::Flushed(w));
      V::Store(y + j + i, V::Add(z, V::Mul(gv, w)));
    }
    for (; i < m; ++i) {
      const float z = loss * buf[i];
      const float w = x[j + i] - g * z;
      buf[i] = plate::Flushed(w);
      y[j + i] = z + g * w;
    }
  });
}

// The delay changes of lines 4 and 8 over N samples from Phase, as the whole
// samples and fractions that plate::AllPassShortened takes of them.
template <typename V>
void Modulation(uint32_t phase, uint32_t inc, const float (&depth)[2], int32_t n, int32_t* const (&whole)[2],
                float* const (&frac)[2]) {
  alignas(32) int32_t magnitude[2][plate::PlateChunkCap];
  for (int32_t j = 0; j < n; ++j) {
    const uint32_t p[2] = {phase, phase + plate::ModQuarterCycle};
    for (int h = 0; h < 2; ++h) magnitude[h][j] = int32_t(int32_t(p[h]) < 0 ? 0u - p[h] : p[h]);
    phase += inc;
  }
  const typename V::F scale = V::Set1(1.0f / 1073741824.0f), one = V::Set1(1.0f), two = V::Set1(2.0f),
                      half = V::Set1(0.5f);
  for (int h = 0; h < 2; ++h) {
    const typename V::F d = V::Set1(depth[h]);
    int32_t j = 0;
    for (; j + V::W <= n; j += V::W) {
      // The magnitude is 0..2^31; as a signed number 2^31 converts to -2^31.
      const typename V::F x = V::Sub(V::Mul(V::Abs(V::ToFloat(V::LoadInt(magnitude[h] + j))), scale), one);
      const typename V::F shape = V::Add(half, V::Mul(V::Mul(half, x), V::Sub(two, V::Abs(x))));
      const typename V::F m = V::Mul(d, shape);
      const typename V::I w = V::Trunc(m);
      V::StoreInt(whole[h] + j, w);
      V::Store(frac[h] + j, V::Sub(m, V::ToFloat(w)));
    }
    for (; j < n; ++j) {
      const uint32_t p = uint32_t(magnitude[h][j]);
      const float x = float(p) * (1.0f / 1073741824.0f) - 1.0f;
      const float m = depth[h] * (0.5f + 0.5f * x * (2.0f - std::fabs(x)));
      whole[h][j] = static_cast<int32_t>(m);
      frac[h][j] = m - static_cast<float>(whole[h][j]);
    }
  }
}

// plate::AllPassShortened over N samples, X into Y, with the delay changes
// as whole samples and fractions. Wide says whether W samples can read before
// they write: the line's write is at least W samples older than any read.
template <typename V>
void ModulatedAllPassRun(const TLine& line, const float* x, float* y, int32_t n, float g, float loss,
                         const int32_t* whole, const float* frac, bool wide) {
  const int32_t len = line.Len;
  auto one = [&](float* buf, int32_t j) {
    int32_t i0 = int32_t(buf - line.Buf) + whole[j];
    if (i0 >= len) i0 -= len;
    int32_t i1 = i0 + 1;
    if (i1 == len) i1 = 0;
    const float z0 = line.Buf[i0];
    const float z = loss * (z0 + frac[j] * (line.Buf[i1] - z0));
    const float w = x[j] - g * z;
    *buf = plate::Flushed(w);
    y[j] = z + g * w;
  };
  const typename V::F gv = V::Set1(g), lv = V::Set1(loss);
  ForRuns(line, n, [&](float* buf, int32_t j, int32_t m) {
    int32_t i = 0;
    if (wide) {
      int32_t i0[V::W], i1[V::W];
      for (; i + V::W <= m; i += V::W) {
        const int32_t p = int32_t(buf - line.Buf) + i;
        for (int32_t k = 0; k < V::W; ++k) {
          i0[k] = p + k + whole[j + i + k];
          if (i0[k] >= len) i0[k] -= len;
          i1[k] = i0[k] + 1;
          if (i1[k] == len) i1[k] = 0;
        }
        const typename V::F a = V::Gather(line.Buf, i0);
        const typename V::F z =
            V::Mul(lv, V::Add(a, V::Mul(V::Load(frac + j + i), V::Sub(V::Gather(line.Buf, i1), a))));
        const typename V::F w = V::Sub(V::Load(x + j + i), V::Mul(gv, z));
        V::Store(buf + i, V::Flushed(w));
        V::Store(y + j + i, V::Add(z, V::Mul(gv, w)));
      }
    }
    for (; i < m; ++i) one(buf + i, j + i);
  });
}

// Sum = 0 + Sign_0 Tap_0 + ... + Sign_6 Tap_6 per channel, times the output
// gain, into N interleaved frames.
template <typename V>
void TapSums(const float* const (&left)[REVERB_TAP_COUNT], const float* const (&right)[REVERB_TAP_COUNT],
             float* dst, int32_t n) {
  const typename V::F gain = V::Set1(plate::OutputGain);
  int32_t j = 0;
  for (; j + V::W <= n; j += V::W) {
    typename V::F l = V::Zero(), r = V::Zero();
    for (int k = 0; k < REVERB_TAP_COUNT; ++k) {
      l = V::Add(l, V::Mul(V::Set1(plate::LeftTaps[k].Sign), V::Load(left[k] + j)));
      r = V::Add(r, V::Mul(V::Set1(plate::RightTaps[k].Sign), V::Load(right[k] + j)));
    }
    V::StoreFrames(dst + 2 * j, V::Mul(gain, l), V::Mul(gain, r));
  }
  for (; j < n; ++j) {
    float l = 0.0f, r = 0.0f;
    for (int k = 0; k < REVERB_TAP_COUNT; ++k) {
      l += plate::LeftTaps[k].Sign * left[k][j];
      r += plate::RightTaps[k].Sign * right[k][j];
    }
    dst[2 * j] = plate::OutputGain * l;
    dst[2 * j + 1] = plate::OutputGain * r;
  }
}

// The per-sample recursions of a chunk, side by side: the input's low cut,
// pre-delay and high cut (Src into X), and each half's damping and bass shelf
// (Left and Right in place).
template <bool LowCutOn>
void Recursions(plate::TPlateSetup& s, const float* src, float* x, float* left, float* right, int32_t n) {
  float lowCut = s.In.LowCut, highCut = s.In.HighCut;
  float dampL = s.Damp.Left, dampR = s.Damp.Right, bassL = s.Bass.Left, bassR = s.Bass.Right;
  TLine pre = s.Pre;
  const float lowCutCoef = s.LowCutCoef, highCutCoef = s.HighCutCoef, dampCoef = s.DampCoef;
  const float shelf = s.Loop.ShelfGain, cross = s.Loop.CrossCoef;
  for (int32_t j = 0; j < n; ++j) {
    float v = src[j];
    if (LowCutOn) v = 0.5f * (v - plate::FirstOrderAllPass(lowCut, v, lowCutCoef));
    const float delayed = pre.Oldest();
    pre.Write(v);
    x[j] = plate::OnePole(highCut, delayed, highCutCoef);

    float d = plate::OnePole(dampL, left[j], dampCoef);
    d += shelf * (d + plate::FirstOrderAllPass(bassL, d, cross));
    left[j] = d;
    d = plate::OnePole(dampR, right[j], dampCoef);
    d += shelf * (d + plate::FirstOrderAllPass(bassR, d, cross));
    right[j] = d;
  }
  s.In.LowCut = lowCut;
  s.In.HighCut = highCut;
  s.Damp = {dampL, dampR};
  s.Bass.Left = bassL;
  s.Bass.Right = bassR;
  s.Pre = pre;
}

// An output tap: its line, its K, and where its values of a chunk go.
struct TTapRead {
  const TLine* Line;
  int32_t K;
  float* Out;
};

// One chunk of N samples (1 <= N <= the chunk limit).
template <typename V>
void Chunk(plate::TPlateSetup& s, const bool (&wide)[2], const float* src, float* dst, int32_t n) {
  constexpr int32_t Cap = plate::PlateChunkCap;
  alignas(32) float x[Cap], fromLeft[Cap], fromRight[Cap], left[Cap], right[Cap], a[Cap];
  alignas(32) float frac[2][Cap];
  alignas(32) int32_t whole[2][Cap];
  alignas(32) float taps[2][REVERB_TAP_COUNT][Cap];
  TLine* line = s.Line;
  const plate::TLoopCoefs& loop = s.Loop;

  // Tap(K) after the write of sample J reads the value written K - 1
  // samples before: for J < K - 1 one from before the chunk, read now.
  TTapRead reads[2 * REVERB_TAP_COUNT];
  for (int k = 0; k < REVERB_TAP_COUNT; ++k) {
    reads[k] = {&line[plate::LeftTaps[k].Line], s.LeftTap[k], taps[0][k]};
    reads[REVERB_TAP_COUNT + k] = {&line[plate::RightTaps[k].Line], s.RightTap[k], taps[1][k]};
  }
  for (const TTapRead& t : reads) {
    const int32_t early = t.K - 1 < n ? t.K - 1 : n;
    CopyRing(*t.Line, t.Line->Pos + 1 - t.K, early, t.Out);
  }

  ReadDelay<V>(line[5], loop.Loss[5], left, n);
  ReadDelay<V>(line[9], loop.Loss[9], right, n);
  ReadDelay<V>(line[7], loop.Loss[7], fromLeft, n);
  ReadDelay<V>(line[11], loop.Loss[11], fromRight, n);

  if (s.LowCutOn)
    Recursions<true>(s, src, x, left, right, n);
  else
    Recursions<false>(s, src, x, left, right, n);

  AllPassRun<V>(line[0], x, x, n, s.G1, 1.0f);
  AllPassRun<V>(line[1], x, x, n, s.G1, 1.0f);
  AllPassRun<V>(line[2], x, x, n, s.G2, 1.0f);
  AllPassRun<V>(line[3], x, x, n, s.G2, 1.0f);

  Modulation<V>(s.Mod.Phase, loop.ModInc, loop.ModDepth, n, {whole[0], whole[1]}, {frac[0], frac[1]});

  // Left half, fed by the right one, then the right half.
  struct THalf {
    int First;  // line of the modulated all-pass, then its delay, all-pass, delay
    const float* From;
    float* Damped;
    int Side;
  };
  const THalf halves[2] = {{4, fromRight, left, 0}, {8, fromLeft, right, 1}};
  for (const THalf& h : halves) {
    int32_t j = 0;
    for (; j + V::W <= n; j += V::W) V::Store(a + j, V::Add(V::Load(x + j), V::Load(h.From + j)));
    for (; j < n; ++j) a[j] = x[j] + h.From[j];
    ModulatedAllPassRun<V>(line[h.First], a, a, n, -s.G3, loop.Loss[h.First], whole[h.Side], frac[h.Side],
                           wide[h.Side]);
    WriteDelay<V>(line[h.First + 1], a, n);
    AllPassRun<V>(line[h.First + 2], h.Damped, h.Damped, n, s.G4, loop.Loss[h.First + 2]);
    WriteDelay<V>(line[h.First + 3], h.Damped, n);
  }

  // The rest of the taps: values of this chunk, from the chunk's first write on.
  for (const TTapRead& t : reads) {
    if (t.K - 1 < n) CopyRing(*t.Line, t.Line->Pos, n - (t.K - 1), t.Out + (t.K - 1));
  }
  TapSums<V>({taps[0][0], taps[0][1], taps[0][2], taps[0][3], taps[0][4], taps[0][5], taps[0][6]},
             {taps[1][0], taps[1][1], taps[1][2], taps[1][3], taps[1][4], taps[1][5], taps[1][6]}, dst, n);

  for (int i = 0; i < REVERB_LINE_COUNT; ++i) Advance(line[i], n);
  s.Mod.Phase += uint32_t(n) * loop.ModInc;
}

// The whole block in chunks of at most ChunkLength samples.
template <typename V>
void ProcessBlocks(TReverbRecord& r, const float* src, float* dst, int32_t count, int32_t chunkLength) {
  plate::TPlateSetup s = plate::ReadSetup(r);
  // The newest value a modulated all-pass reads was written Len - whole - 1
  // samples before; the whole part stays below its depth + 1.
  bool wide[2];
  for (int h = 0; h < 2; ++h)
    wide[h] = double(s.Line[4 * h + 4].Len) - double(s.Loop.ModDepth[h]) - 2.0 >= double(V::W);
  for (int32_t n0 = 0; n0 < count; n0 += chunkLength) {
    const int32_t n = count - n0 < chunkLength ? count - n0 : chunkLength;
    Chunk<V>(s, wide, src + n0, dst + 2 * n0, n);
  }
  plate::WriteBack(s, r);
}

}  // namespace
