// The pitch analyser: aubio's yin per hop, our own segments. A hop is voiced
// at confidence 0.8 or more above -50 dBFS; runs of voiced hops within half
// a semitone of the run's median make segments of at least 50 ms, their
// edges at the centres of their first and last analysis windows.
#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ElastiqueABI.h"
#include "Layer.h"
#include "Rounding.h"

namespace {

constexpr int32_t DefaultMarksBuffer = 8192;

struct TMarks {
  ElPitchMarks Base;
  int32_t BufferSize = DefaultMarksBuffer;
};

struct THop {
  float Pitch, Confidence, Rms;
};

struct TPitch {
  ElPitchAnalyser Base;
  int32_t Channels = 1;
  double Rate = 44100.0;
  int32_t BufferSize = DefaultMarksBuffer;
  uint_t Window = 2048, Hop = 256;
  aubio_pitch_t* Yin = nullptr;
  fvec_t* In = nullptr;
  fvec_t* Out = nullptr;
  uint_t Filled = 0;
  int64_t Fed = 0;
  std::vector<THop> Hops;
  std::vector<ElSegment> Segs;
  float Reference = 0.0f;

  ~TPitch() {
    if (Yin) del_aubio_pitch(Yin);
    if (In) del_fvec(In);
    if (Out) del_fvec(Out);
  }
};

TPitch* Of(void* self) { return static_cast<TPitch*>(self); }

int32_t MarksRelease(void* self) {
  delete static_cast<TMarks*>(self);
  return 0;
}

int32_t MarksSetBufferSize(void* self, int32_t size) {
  static_cast<TMarks*>(self)->BufferSize = size > 0 ? size : DefaultMarksBuffer;
  return 0;
}

const ElPitchMarksOps MarksOps = {MarksRelease, Unused, Unused, MarksSetBufferSize};

int32_t OpRelease(void* self) {
  delete Of(self);
  return 0;
}

void RunHop(TPitch& p) {
  double sum = 0.0;
  for (uint_t i = 0; i < p.Hop; ++i) sum += static_cast<double>(p.In->data[i]) * p.In->data[i];
  aubio_pitch_do(p.Yin, p.In, p.Out);
  p.Hops.push_back({p.Out->data[0], aubio_pitch_get_confidence(p.Yin), static_cast<float>(std::sqrt(sum / p.Hop))});
  p.Filled = 0;
}

int32_t OpFeed(void* self, const float* const* buffers, int32_t frames) {
  return Guarded([&] {
    TPitch& p = *Of(self);
    if (!buffers || frames < 0) return -1;
    for (int32_t i = 0; i < frames; ++i) {
      const float v = p.Channels == 2 ? (buffers[0][i] + buffers[1][i]) * 0.5f : buffers[0][i];
      p.In->data[p.Filled++] = v;
      if (p.Filled == p.Hop) RunHop(p);
    }
    p.Fed += frames;
    return 0;
  });
}

float Median(std::vector<float> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

// The centre of hop J's analysis window, clamped to the frames fed.
int32_t CentreOf(const TPitch& p, size_t j) {
  const int64_t c = static_cast<int64_t>(j + 1) * p.Hop - static_cast<int64_t>(p.Window / 2);
  return static_cast<int32_t>(std::clamp<int64_t>(c, 0, std::max<int64_t>(p.Fed - 1, 0)));
}

void AddSegment(TPitch& p, size_t first, size_t last, const std::vector<float>& pitches) {
  const int32_t a = CentreOf(p, first), b = CentreOf(p, last);
  if ((b - a) < 0.05 * p.Rate) return;
  double rms = 0.0;
  for (size_t j = first; j <= last; ++j) rms += p.Hops[j].Rms;
  rms /= static_cast<double>(last - first + 1);
  ElSegment s = {};
  s.Pitch = Median(pitches);
  s.Weight = static_cast<int32_t>(std::min<int64_t>(Round64(static_cast<double>(b - a + 1) * rms), 2147483647));
  s.FirstFrame = a;
  s.LastFrame = b;
  p.Segs.push_back(s);
}

int32_t OpAnalyse(void* self) {
  return Guarded([&] {
    TPitch& p = *Of(self);
    p.Segs.clear();
    const float floor = std::pow(10.0f, -50.0f / 20.0f);
    auto voiced = [&](const THop& h) { return h.Confidence >= 0.8f && h.Rms > floor && h.Pitch > 0.0f; };
    std::vector<float> run;
    size_t first = 0;
    for (size_t j = 0; j <= p.Hops.size(); ++j) {
      const bool v = j < p.Hops.size() && voiced(p.Hops[j]);
      if (v && !run.empty() && std::fabs(p.Hops[j].Pitch - Median(run)) <= 0.5f) {
        run.push_back(p.Hops[j].Pitch);
        continue;
      }
      if (!run.empty()) AddSegment(p, first, first + run.size() - 1, run);
      run.clear();
      if (v) {
        first = j;
        run.push_back(p.Hops[j].Pitch);
      }
    }
    double weights = 0.0, offsets = 0.0;
    for (const ElSegment& s : p.Segs) {
      weights += s.Weight;
      offsets += static_cast<double>(s.Weight) * (s.Pitch - std::nearbyint(s.Pitch));
    }
    p.Reference = weights > 0.0 ? static_cast<float>(offsets / weights) : 0.0f;
    return p.Segs.empty() ? 1 : 0;
  });
}

int32_t OpSegments(void* self, const ElSegment** list) {
  TPitch& p = *Of(self);
  if (list) *list = p.Segs.empty() ? nullptr : p.Segs.data();
  return static_cast<int32_t>(p.Segs.size());
}

float OpReference(void* self) { return Of(self)->Reference; }

const ElPitchOps PitchOps = {OpRelease, OpFeed, Unused, Unused, OpAnalyse, OpSegments, Unused, Unused, Unused,
                             OpReference};

}  // namespace

extern "C" EL_EXPORT ElPitchMarks* SolPitchAn_CreatePitchMarks(void) {
  return GuardedPtr([]() -> ElPitchMarks* {
    auto* m = new TMarks();
    m->Base.Ops = &MarksOps;
    return &m->Base;
  });
}

extern "C" EL_EXPORT ElPitchAnalyser* SolPitchAn_CreateInstance(void* PitchMarks, float Rate, int32_t Channels) {
  if (!PitchMarks || Channels < 1 || Channels > 2 || !std::isfinite(Rate) || !(Rate > 0.0f)) return nullptr;
  return GuardedPtr([&]() -> ElPitchAnalyser* {
    auto* p = new TPitch();
    p->Base.Ops = &PitchOps;
    p->Channels = Channels;
    p->Rate = Rate;
    p->BufferSize = static_cast<TMarks*>(PitchMarks)->BufferSize;
    const uint_t scale = static_cast<uint_t>(RateScale(Rate));
    p->Window = 2048 * scale;
    p->Hop = 256 * scale;
    p->Yin = new_aubio_pitch("yin", p->Window, p->Hop, static_cast<uint_t>(Round64(Rate)));
    p->In = new_fvec(p->Hop);
    p->Out = new_fvec(1);
    if (!p->Yin || !p->In || !p->Out) {
      delete p;
      return nullptr;
    }
    aubio_pitch_set_unit(p->Yin, "midi");
    aubio_pitch_set_silence(p->Yin, -50.0f);
    return &p->Base;
  });
}
