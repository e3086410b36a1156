// The tempo engine: aubio's onset detector per hop, our own tempo estimate
// and beat grid. Per hop the layer keeps the onset descriptor and the energy
// below 200 Hz; the mono signal is kept to place each onset where its attack
// starts. The grid follows the local tempo (autocorrelation of the
// descriptor in 8 s windows, 1 s apart) by dynamic programming, each beat
// snapped to an onset close by.
#include <aubio/aubio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "ElastiqueABI.h"
#include "Layer.h"
#include "Rounding.h"

namespace {

constexpr float AubioFloor = 1e-6f;     // -120 dBFS, a tone at half the rate
constexpr float SilencePeak = 0.001f;   // -60 dBFS: quieter attacks are no onsets

struct TTempo {
  ElTempoEngine Base;
  int32_t Channels = 1;
  double Rate = 44100.0;
  uint_t Hop = 256;
  aubio_onset_t* Onset = nullptr;
  fvec_t* In = nullptr;
  fvec_t* Out = nullptr;
  uint_t Filled = 0;
  double LowState[4] = {};  // the 200 Hz low-pass
  double LowB0 = 0, LowB1 = 0, LowB2 = 0, LowA1 = 0, LowA2 = 0;
  double LowSum = 0.0;
  std::vector<float> Mono;
  std::vector<float> Descriptor;  // per hop
  std::vector<float> LowEnergy;   // per hop
  std::vector<float> HopPeak;     // per hop, the largest magnitude
  float Peak = 0.0f;              // of the hop being filled
  uint64_t Count = 0;             // frames fed, for the floor's sign
  std::vector<int64_t> Raw;       // aubio's onset frames
  std::vector<ElOnset> Onsets;    // refined, handed out by op 6
  std::vector<ElBeat> Beats;

  ~TTempo() {
    if (Onset) del_aubio_onset(Onset);
    if (In) del_fvec(In);
    if (Out) del_fvec(Out);
  }
};

TTempo* Of(void* self) { return static_cast<TTempo*>(self); }

void SetLowPass(TTempo& t) {
  const double w = 2.0 * M_PI * 200.0 / t.Rate, q = M_SQRT1_2;
  const double alpha = std::sin(w) / (2.0 * q), cw = std::cos(w), a0 = 1.0 + alpha;
  t.LowB0 = (1.0 - cw) * 0.5 / a0;
  t.LowB1 = (1.0 - cw) / a0;
  t.LowB2 = t.LowB0;
  t.LowA1 = -2.0 * cw / a0;
  t.LowA2 = (1.0 - alpha) / a0;
}

int32_t OpRelease(void* self) {
  delete Of(self);
  return 0;
}

void RunHop(TTempo& t) {
  aubio_onset_do(t.Onset, t.In, t.Out);
  t.Descriptor.push_back(aubio_onset_get_descriptor(t.Onset));
  t.LowEnergy.push_back(static_cast<float>(t.LowSum));
  t.LowSum = 0.0;
  t.HopPeak.push_back(t.Peak);
  t.Peak = 0.0f;
  // aubio drops an onset when the hop it is reported in is silent, and that
  // hop comes after the attack: a short click alone would never count. The
  // layer gates on the last few hops instead.
  if (t.Out->data[0] != 0.0f) {
    float recent = 0.0f;
    for (size_t k = t.HopPeak.size() > 8 ? t.HopPeak.size() - 8 : 0; k < t.HopPeak.size(); ++k)
      recent = std::max(recent, t.HopPeak[k]);
    if (recent >= SilencePeak) t.Raw.push_back(static_cast<int64_t>(aubio_onset_get_last(t.Onset)));
  }
  t.Filled = 0;
}

int32_t OpFeed(void* self, const float* const* buffers, int32_t frames) {
  return Guarded([&] {
    TTempo& t = *Of(self);
    if (!buffers || frames < 0) return -1;
    double* s = t.LowState;
    for (int32_t i = 0; i < frames; ++i) {
      const float v = t.Channels == 2 ? (buffers[0][i] + buffers[1][i]) * 0.5f : buffers[0][i];
      t.Mono.push_back(v);
      const double y = t.LowB0 * v + t.LowB1 * s[0] + t.LowB2 * s[1] - t.LowA1 * s[2] - t.LowA2 * s[3];
      s[1] = s[0];
      s[0] = v;
      s[3] = s[2];
      s[2] = y;
      t.LowSum += y * y;
      t.Peak = std::max(t.Peak, std::fabs(v));
      // A floor far below hearing keeps aubio's own silence test from firing.
      t.In->data[t.Filled++] = v + ((t.Count++ & 1) ? AubioFloor : -AubioFloor);
      if (t.Filled == t.Hop) RunHop(t);
    }
    return 0;
  });
}

int32_t OpFinish(void*, int32_t) { return 0; }

double HopRate(const TTempo& t) { return t.Rate / t.Hop; }

// The lag (in hops, with fraction) of the strongest autocorrelation of the
// descriptor over From..To within MinLag..MaxLag; 0 when there is none.
double BestLag(const std::vector<float>& d, size_t from, size_t to, double minLag, double maxLag,
               double* strength = nullptr) {
  if (strength) *strength = 0.0;
  if (to <= from + 2) return 0.0;
  double mean = 0.0;
  for (size_t i = from; i < to; ++i) mean += d[i];
  mean /= static_cast<double>(to - from);
  const int32_t lo = std::max(1, static_cast<int32_t>(std::floor(minLag)));
  const int32_t hi = static_cast<int32_t>(std::ceil(maxLag));
  std::vector<double> ac(static_cast<size_t>(hi + 2), 0.0);
  double zero = 0.0;
  for (size_t i = from; i < to; ++i) zero += (d[i] - mean) * (d[i] - mean);
  for (int32_t lag = std::max(1, lo - 1); lag <= hi + 1; ++lag)
    for (size_t i = from + static_cast<size_t>(lag); i < to; ++i)
      ac[static_cast<size_t>(lag)] += (d[i] - mean) * (d[i - static_cast<size_t>(lag)] - mean);
  int32_t best = 0;
  double bestValue = 0.0;
  for (int32_t lag = lo; lag <= hi; ++lag)
    if (ac[static_cast<size_t>(lag)] > bestValue) {
      bestValue = ac[static_cast<size_t>(lag)];
      best = lag;
    }
  if (best == 0) return 0.0;
  if (strength && zero > 0.0) *strength = bestValue / zero;
  const double a = ac[static_cast<size_t>(best - 1)], b = ac[static_cast<size_t>(best)],
               c = ac[static_cast<size_t>(best + 1)];
  const double den = a - 2.0 * b + c;
  const double shift = den < 0.0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
  return best + shift;
}

int32_t OpReady(void* self) {
  const TTempo& t = *Of(self);
  return (t.Mono.size() >= static_cast<size_t>(4.0 * t.Rate) && t.Raw.size() >= 4) ? 1 : 0;
}

double OpEstimate(void* self) {
  try {
    const TTempo& t = *Of(self);
    if (!OpReady(self)) return 0.0;
    const double hr = HopRate(t);
    const double lag = BestLag(t.Descriptor, 0, t.Descriptor.size(), 60.0 * hr / 160.0, 60.0 * hr / 40.0);
    return lag > 0.0 ? 60.0 * hr / lag : 0.0;
  } catch (...) {
    return 0.0;
  }
}

// Where the attack near Frame starts: within one hop either side, the first
// frame whose 1 ms energy reaches half the peak up to 10 ms after the range.
int32_t RefineOnset(const TTempo& t, int64_t frame) {
  const int64_t n = static_cast<int64_t>(t.Mono.size());
  const int64_t half = std::max<int64_t>(1, Round64(0.0005 * t.Rate));
  const int64_t from = std::max<int64_t>(0, frame - t.Hop);
  const int64_t to = std::min<int64_t>(n, frame + t.Hop + Round64(0.01 * t.Rate));
  if (to <= from) return static_cast<int32_t>(std::clamp<int64_t>(frame, 0, std::max<int64_t>(n - 1, 0)));
  std::vector<double> e(static_cast<size_t>(to - from), 0.0);
  for (int64_t i = from; i < to; ++i) {
    double s = 0.0;
    for (int64_t k = std::max<int64_t>(0, i - half); k < std::min(n, i + half); ++k)
      s += static_cast<double>(t.Mono[static_cast<size_t>(k)]) * t.Mono[static_cast<size_t>(k)];
    e[static_cast<size_t>(i - from)] = s;
  }
  const double peak = *std::max_element(e.begin(), e.end());
  const int64_t last = std::min<int64_t>(to, frame + t.Hop + 1);
  for (int64_t i = from; i < last; ++i)
    if (peak > 0.0 && e[static_cast<size_t>(i - from)] >= 0.5 * peak) return static_cast<int32_t>(i);
  return static_cast<int32_t>(std::clamp<int64_t>(frame, 0, n - 1));
}

void RefineAll(TTempo& t) {
  t.Onsets.clear();
  for (int64_t raw : t.Raw) {
    ElOnset o = {};
    o.Frame = RefineOnset(t, raw);
    const size_t hop = std::min(static_cast<size_t>(std::max<int64_t>(raw, 0)) / t.Hop,
                                t.Descriptor.empty() ? 0 : t.Descriptor.size() - 1);
    o.Strength = t.Descriptor.empty() ? 0.0f : t.Descriptor[hop];
    if (t.Onsets.empty() || o.Frame > t.Onsets.back().Frame) t.Onsets.push_back(o);
  }
}

int32_t OpOnsets(void* self, const ElOnset** list, int32_t* count, int32_t* o1, int32_t* o2, int32_t* o3) {
  return Guarded([&] {
    TTempo& t = *Of(self);
    RefineAll(t);
    if (list) *list = t.Onsets.empty() ? nullptr : t.Onsets.data();
    if (count) *count = static_cast<int32_t>(t.Onsets.size());
    for (int32_t* o : {o1, o2, o3})
      if (o) *o = 0;
    return 0;
  });
}

// The local beat period (hops) at every hop: 8 s windows 1 s apart, each hop
// taking, of the windows that hold it, the one of clearest periodicity (the
// strongest normalised autocorrelation), so that near a change of tempo a
// window of one tempo wins over one that mixes two.
std::vector<double> LocalPeriods(const TTempo& t, double lowest) {
  const double hr = HopRate(t);
  const size_t n = t.Descriptor.size();
  const size_t w = static_cast<size_t>(8.0 * hr), step = std::max<size_t>(1, static_cast<size_t>(hr));
  std::vector<double> local(n, 0.0), clarity(n, -1.0);
  for (size_t start = 0;; start += step) {
    const size_t from = n > w ? std::min(start, n - w) : 0;
    const size_t to = std::min(n, from + w);
    double strength = 0.0;
    const double lag = BestLag(t.Descriptor, from, to, 60.0 * hr / (4.0 * lowest), 60.0 * hr / lowest, &strength);
    if (lag > 0.0)
      for (size_t i = from; i < to; ++i)
        if (strength > clarity[i]) {
          clarity[i] = strength;
          local[i] = lag;
        }
    if (to >= n) break;
  }
  return local;
}

int32_t OpBuildGrid(void* self, float lowest, int32_t, int32_t, int32_t) {
  return Guarded([&] {
    TTempo& t = *Of(self);
    t.Beats.clear();
    RefineAll(t);
    const size_t n = t.Descriptor.size();
    if (t.Onsets.empty() || n < 4) return 0;
    const double a = (std::isfinite(lowest) && lowest > 1.0f) ? lowest : 40.0;
    const std::vector<double> period = LocalPeriods(t, a);
    double mean = 0.0, sq = 0.0;
    for (float v : t.Descriptor) mean += v;
    mean /= static_cast<double>(n);
    for (float v : t.Descriptor) sq += (v - mean) * (v - mean);
    const double sd = std::sqrt(sq / static_cast<double>(n)) + 1e-12;
    std::vector<double> score(n), d(n);
    std::vector<int64_t> back(n, -1);
    for (size_t i = 0; i < n; ++i) d[i] = (t.Descriptor[i] - mean) / sd;
    constexpr double Tightness = 100.0;
    for (size_t i = 0; i < n; ++i) {
      score[i] = d[i];
      const double p = period[i];
      if (p <= 0.0) continue;
      const int64_t lo = static_cast<int64_t>(i) - static_cast<int64_t>(Round64(1.2 * p));
      const int64_t hi = static_cast<int64_t>(i) - static_cast<int64_t>(Round64(0.8 * p));
      double best = -1e300;
      for (int64_t j = std::max<int64_t>(0, lo); j <= hi; ++j) {
        const double r = std::log(static_cast<double>(static_cast<int64_t>(i) - j) / p);
        const double s = score[static_cast<size_t>(j)] - Tightness * r * r;
        if (s > best) {
          best = s;
          back[i] = j;
        }
      }
      if (back[i] >= 0) score[i] += best;
    }
    const size_t tail = static_cast<size_t>(std::max(1.0, period[n - 1]));
    size_t end = n - 1;
    for (size_t i = n > tail ? n - tail : 0; i < n; ++i)
      if (score[i] > score[end]) end = i;
    std::vector<int64_t> hops;
    for (int64_t i = static_cast<int64_t>(end); i >= 0; i = back[static_cast<size_t>(i)]) hops.push_back(i);
    std::reverse(hops.begin(), hops.end());
    // The descriptor lags the attacks it reacts to: the median distance from a
    // tracked hop to the onset nearest it puts the beats on the attacks.
    std::vector<int64_t> lags;
    for (int64_t h : hops) {
      const int64_t f = h * static_cast<int64_t>(t.Hop);
      int64_t best = INT64_MAX;
      for (const ElOnset& o : t.Onsets)
        if (std::llabs(f - o.Frame) < std::llabs(best)) best = f - o.Frame;
      if (std::llabs(best) < 4 * static_cast<int64_t>(t.Hop)) lags.push_back(best);
    }
    int64_t lag = 0;
    if (!lags.empty()) {
      std::nth_element(lags.begin(), lags.begin() + static_cast<long>(lags.size() / 2), lags.end());
      lag = lags[lags.size() / 2];
    }
    // Beats from the first to the last onset, each snapped to an onset within 15 ms.
    const int64_t snap = Round64(0.015 * t.Rate);
    const int64_t firstOnset = t.Onsets.front().Frame, lastOnset = t.Onsets.back().Frame;
    size_t k = 0;
    std::vector<int32_t> frames;
    for (int64_t h : hops) {
      int64_t f = h * static_cast<int64_t>(t.Hop) - lag;
      while (k + 1 < t.Onsets.size() && t.Onsets[k + 1].Frame <= f) ++k;
      int64_t nearest = -1;
      for (size_t c = k; c <= std::min(k + 1, t.Onsets.size() - 1); ++c)
        if (std::llabs(t.Onsets[c].Frame - f) <= snap &&
            (nearest < 0 || std::llabs(t.Onsets[c].Frame - f) < std::llabs(nearest - f)))
          nearest = t.Onsets[c].Frame;
      if (nearest >= 0) f = nearest;
      if (f < firstOnset - snap || f > lastOnset + snap) continue;
      if (!frames.empty() && f <= frames.back()) continue;
      frames.push_back(static_cast<int32_t>(f));
    }
    for (size_t i = 0; i < frames.size(); ++i) {
      double sum = 0.0;
      int32_t count = 0;
      if (i > 0) sum += frames[i] - frames[i - 1], ++count;
      if (i + 1 < frames.size()) sum += frames[i + 1] - frames[i], ++count;
      const float tempo = count > 0 ? static_cast<float>(60.0 * t.Rate / (sum / count)) : 0.0f;
      t.Beats.push_back({frames[i], tempo});
    }
    return 0;
  });
}

int32_t OpBeatCount(void* self) { return static_cast<int32_t>(Of(self)->Beats.size()); }

int32_t OpDownbeatIndex(void* self, int32_t perBar) {
  const TTempo& t = *Of(self);
  if (perBar < 1 || t.Beats.empty()) return 0;
  std::vector<double> sums(static_cast<size_t>(perBar), 0.0);
  const int64_t span = Round64(0.05 * t.Rate);
  for (size_t i = 0; i < t.Beats.size(); ++i) {
    const size_t from = static_cast<size_t>(t.Beats[i].Frame) / t.Hop;
    const size_t to = std::min(t.LowEnergy.size(), static_cast<size_t>(t.Beats[i].Frame + span) / t.Hop + 1);
    for (size_t h = from; h < to; ++h) sums[i % static_cast<size_t>(perBar)] += t.LowEnergy[h];
  }
  int32_t best = 0;
  for (int32_t k = 1; k < perBar; ++k)
    if (sums[static_cast<size_t>(k)] > sums[static_cast<size_t>(best)]) best = k;
  return best;
}

int32_t OpBeat(void* self, ElBeat* record, int32_t index) {
  const TTempo& t = *Of(self);
  if (!record || index < 0 || index >= static_cast<int32_t>(t.Beats.size())) return -1;
  *record = t.Beats[static_cast<size_t>(index)];
  return 0;
}

const ElTempoOps Ops = {.Release = OpRelease,
                       .Unused1 = Unused,
                       .Feed = OpFeed,
                       .Finish = OpFinish,
                       .EstimateReady = OpReady,
                       .Estimate = OpEstimate,
                       .Onsets = OpOnsets,
                       .Unused7 = Unused,
                       .Unused8 = Unused,
                       .Unused9 = Unused,
                       .BuildGrid = OpBuildGrid,
                       .BeatCount = OpBeatCount,
                       .Unused12 = Unused,
                       .DownbeatIndex = OpDownbeatIndex,
                       .Beat = OpBeat};

}  // namespace

extern "C" EL_EXPORT ElTempoEngine* Auftakt_CreateInstance(int32_t Rate, int32_t Channels) {
  if (Channels < 1 || Channels > 2 || Rate <= 0) return nullptr;
  return GuardedPtr([&]() -> ElTempoEngine* {
    auto* t = new TTempo();
    t->Base.Ops = &Ops;
    t->Channels = Channels;
    t->Rate = Rate;
    const uint_t scale = static_cast<uint_t>(RateScale(Rate));
    t->Hop = 256 * scale;
    t->Onset = new_aubio_onset("default", 1024 * scale, t->Hop, static_cast<uint_t>(Rate));
    t->In = new_fvec(t->Hop);
    t->Out = new_fvec(1);
    if (!t->Onset || !t->In || !t->Out) {
      delete t;
      return nullptr;
    }
    // Softer beats between accented ones still count as onsets.
    aubio_onset_set_threshold(t->Onset, 0.1f);
    aubio_onset_set_silence(t->Onset, -130.0f);
    aubio_onset_set_minioi_ms(t->Onset, 50.0f);  // a kick's body is no second onset
    SetLowPass(*t);
    return &t->Base;
  });
}
