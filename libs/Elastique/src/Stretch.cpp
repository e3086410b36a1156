// The stretch engine on rubberband's real-time stretcher. The layer keeps
// the output aligned with the input (output frame k belongs to input time
// k / Stretch), hands out fixed blocks from a FIFO, drains to exactly
// ceil(fed x Stretch) frames, and checks every frame it takes from
// rubberband: an engine that blows up ends its run in silence.
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "ElastiqueABI.h"
#include "Layer.h"
#include "Rounding.h"

using RubberBand::RubberBandStretcher;

namespace {

constexpr int32_t MaxPiece = 4096;  // setMaxProcessSize and the feed pieces

struct TQuietLogger : RubberBandStretcher::Logger {
  void log(const char*) override {}
  void log(const char*, double) override {}
  void log(const char*, double, double) override {}
};

struct TStretch {
  ElStretchEngine Base;
  int32_t BlockSize, Channels, Mode;
  double Rate;
  double Stretch = 1.0, Pitch = 1.0;
  double Envelope = 0.0;  // 0: formant handling as the mode has it
  int32_t Order = 0;
  std::unique_ptr<RubberBandStretcher> Rb;
  std::vector<std::deque<float>> Fifo;
  std::vector<std::vector<float>> Piece;  // retrieve / feed scratch
  int64_t Fed = 0, Delivered = 0;
  int64_t Delay = 0, ToDrop = 0, Owed = 0, Cushion = 0;
  int32_t SilentFeeds = 0;
  float Peak = 0.0f;
  bool Failed = false;
};

TStretch* Of(void* self) { return static_cast<TStretch*>(self); }

RubberBandStretcher::Options OptionsFor(const TStretch& s) {
  using R = RubberBandStretcher;
  R::Options o = R::OptionProcessRealTime | R::OptionThreadingNever | R::OptionPitchHighQuality;
  switch (s.Mode) {
    case 1: o |= R::OptionEngineFiner | R::OptionWindowShort; break;
    case 2: o |= R::OptionEngineFaster; break;
    case 3: o |= R::OptionEngineFaster | R::OptionTransientsSmooth; break;
    case 4: o |= R::OptionEngineFiner | R::OptionFormantPreserved; break;
    case 5: o |= R::OptionEngineFiner | R::OptionWindowShort | R::OptionFormantPreserved; break;
    default: o |= R::OptionEngineFiner; break;
  }
  // R3's standard window is unstable at high rates with very small ratios.
  if ((s.Mode == 0 || s.Mode == 4) && s.Rate > 48000.0 && s.Stretch * s.Pitch < 0.15)
    o |= R::OptionWindowShort;
  if (s.Envelope > 0.0) o |= R::OptionFormantPreserved;
  return o;
}

std::unique_ptr<RubberBandStretcher> MakeStretcher(const TStretch& s) {
  auto rb = std::make_unique<RubberBandStretcher>(static_cast<size_t>(Round64(s.Rate)),
                                                  static_cast<size_t>(s.Channels), std::make_shared<TQuietLogger>(),
                                                  OptionsFor(s), s.Stretch, s.Pitch);
  if (s.Envelope > 0.0) rb->setFormantScale(s.Envelope / s.Pitch);
  rb->setMaxProcessSize(MaxPiece);
  return rb;
}

// Feeds Frames of Data (per channel; null = silence) in pieces.
void FeedRb(RubberBandStretcher& rb, int32_t channels, const float* const* data, int64_t frames,
            std::vector<std::vector<float>>& scratch) {
  const float* ptrs[2];
  for (int64_t done = 0; done < frames;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(MaxPiece, frames - done));
    for (int32_t c = 0; c < channels; ++c) {
      if (data) {
        ptrs[c] = data[c] + done;
      } else {
        std::fill(scratch[c].begin(), scratch[c].begin() + n, 0.0f);
        ptrs[c] = scratch[c].data();
      }
    }
    rb.process(ptrs, static_cast<size_t>(n), false);
    done += n;
  }
}

// The output delay after the start pad, measured with a 1 kHz burst through
// a second stretcher of the same settings; getStartDelay() at pitch 1 and
// whenever the probe's answer is not sane.
int64_t MeasureDelay(const TStretch& s) {
  auto probeRb = MakeStretcher(s);
  const int64_t standard = static_cast<int64_t>(probeRb->getStartDelay());
  if (s.Pitch == 1.0) return standard;
  const int32_t burst = static_cast<int32_t>(Round64(0.04 * s.Rate));
  const int64_t pad = static_cast<int64_t>(probeRb->getPreferredStartPad());
  const int64_t tail = static_cast<int64_t>(0.5 * s.Rate) + 4 * standard + 8192;
  std::vector<float> input(static_cast<size_t>(pad + burst + tail), 0.0f);
  for (int32_t i = 0; i < burst; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / burst);
    input[static_cast<size_t>(pad + i)] = static_cast<float>(0.5 * w * std::sin(2.0 * M_PI * 1000.0 * i / s.Rate));
  }
  std::vector<std::vector<float>> chans(static_cast<size_t>(s.Channels), input);
  std::vector<std::vector<float>> scratch(static_cast<size_t>(s.Channels), std::vector<float>(MaxPiece));
  std::vector<const float*> ptrs;
  for (auto& c : chans) ptrs.push_back(c.data());
  std::vector<double> out;
  std::vector<float*> outPtrs(static_cast<size_t>(s.Channels));
  for (int64_t done = 0; done < static_cast<int64_t>(input.size());) {
    const int64_t n = std::min<int64_t>(MaxPiece, static_cast<int64_t>(input.size()) - done);
    std::vector<const float*> at;
    for (auto* p : ptrs) at.push_back(p + done);
    FeedRb(*probeRb, s.Channels, at.data(), n, scratch);
    done += n;
    for (int avail = probeRb->available(); avail > 0; avail = probeRb->available()) {
      const int32_t m = std::min(avail, MaxPiece);
      for (int32_t c = 0; c < s.Channels; ++c) outPtrs[c] = scratch[c].data();
      probeRb->retrieve(outPtrs.data(), static_cast<size_t>(m));
      for (int32_t i = 0; i < m; ++i) out.push_back(scratch[0][i]);
    }
  }
  double sum = 0.0, weighted = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (!std::isfinite(out[i])) return standard;
    const double e = out[i] * out[i];
    sum += e;
    weighted += e * static_cast<double>(i);
  }
  if (!(sum > 1e-6)) return standard;
  const double expected = 0.5 * burst * s.Stretch;  // the burst's centre in aligned output
  const double delay = weighted / sum - expected;
  if (!(delay >= 0.0) || delay > 8.0 * std::max<double>(standard, 1024.0)) return standard;
  return static_cast<int64_t>(Round64(delay));
}

void Drop(TStretch& s) {
  s.Rb.reset();
  for (auto& f : s.Fifo) f.clear();
  s.Fed = s.Delivered = 0;
  s.Delay = s.ToDrop = s.Owed = s.Cushion = 0;
  s.SilentFeeds = 0;
  s.Peak = 0.0f;
  s.Failed = false;
}

void Ensure(TStretch& s) {
  if (s.Rb) return;
  s.Rb = MakeStretcher(s);
  s.Delay = MeasureDelay(s);
  s.ToDrop = s.Delay;
  const int64_t pad = static_cast<int64_t>(s.Rb->getPreferredStartPad());
  s.Cushion = 3 * (pad + static_cast<int64_t>(s.Rb->getSamplesRequired()));
  FeedRb(*s.Rb, s.Channels, nullptr, pad, s.Piece);
}

// Moves what rubberband holds into the FIFO, past the frames to drop; checks
// every frame. Answers the frames added.
int64_t Collect(TStretch& s) {
  int64_t added = 0;
  float* ptrs[2];
  for (int avail = s.Rb->available(); avail > 0 && !s.Failed; avail = s.Rb->available()) {
    const int32_t m = std::min(avail, MaxPiece);
    for (int32_t c = 0; c < s.Channels; ++c) ptrs[c] = s.Piece[c].data();
    s.Rb->retrieve(ptrs, static_cast<size_t>(m));
    const float limit = 16.0f * std::max(1.0f, s.Peak);
    for (int32_t c = 0; c < s.Channels; ++c)
      for (int32_t i = 0; i < m; ++i)
        if (!std::isfinite(s.Piece[c][i]) || std::fabs(s.Piece[c][i]) > limit) s.Failed = true;
    if (s.Failed) break;
    int32_t from = 0;
    const int64_t skip = std::min<int64_t>(s.ToDrop + s.Owed, m);
    const int64_t fromDrop = std::min<int64_t>(s.ToDrop, skip);
    s.ToDrop -= fromDrop;
    s.Owed -= skip - fromDrop;
    from = static_cast<int32_t>(skip);
    for (int32_t c = 0; c < s.Channels; ++c) s.Fifo[c].insert(s.Fifo[c].end(), s.Piece[c].begin() + from, s.Piece[c].begin() + m);
    added += m - from;
  }
  if (s.Failed)
    for (auto& f : s.Fifo) f.clear();
  return added;
}

// Moves up to N FIFO frames into Buffers; answers how many.
int32_t TakeFifo(TStretch& s, float* const* buffers, int32_t n) {
  const int32_t k = static_cast<int32_t>(std::min<int64_t>(n, static_cast<int64_t>(s.Fifo[0].size())));
  for (int32_t c = 0; c < s.Channels; ++c) {
    std::copy(s.Fifo[c].begin(), s.Fifo[c].begin() + k, buffers[c]);
    s.Fifo[c].erase(s.Fifo[c].begin(), s.Fifo[c].begin() + k);
  }
  return k;
}

int32_t OpRelease(void* self) {
  delete Of(self);
  return 0;
}

int32_t OpProcess(void* self, float* const* buffers, int32_t frames) {
  return Guarded([&] {
    TStretch& s = *Of(self);
    if (!buffers || frames < 0) return -1;
    Ensure(s);
    for (int32_t c = 0; c < s.Channels; ++c)
      for (int32_t i = 0; i < frames; ++i) s.Peak = std::max(s.Peak, std::fabs(buffers[c][i]));
    if (!s.Failed) {
      for (int64_t done = 0; done < frames && !s.Failed;) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(MaxPiece, frames - done));
        const float* at[2];
        for (int32_t c = 0; c < s.Channels; ++c) at[c] = buffers[c] + done;
        FeedRb(*s.Rb, s.Channels, at, n, s.Piece);
        Collect(s);
        done += n;
      }
      s.Fed += frames;
    }
    int32_t got = s.Failed ? 0 : TakeFifo(s, buffers, s.BlockSize);
    for (int32_t c = 0; c < s.Channels; ++c) std::fill(buffers[c] + got, buffers[c] + s.BlockSize, 0.0f);
    if (!s.Failed) s.Owed += s.BlockSize - got;  // the time line never slips
    s.Delivered += s.BlockSize;
    return 0;
  });
}

int32_t OpInputWanted(void* self) {
  return Guarded([&] {
    TStretch& s = *Of(self);
    Ensure(s);
    const double need = std::ceil(static_cast<double>(s.Delivered + s.BlockSize + s.Delay) / s.Stretch);
    const double wanted = need + static_cast<double>(s.Cushion) - static_cast<double>(s.Fed);
    return static_cast<int32_t>(std::clamp(wanted, 1.0, 16777216.0));
  });
}

int32_t OpSetFactors(void* self, float stretch, float* pitch) {
  return Guarded([&] {
    TStretch& s = *Of(self);
    double st = std::isfinite(stretch) ? stretch : 1.0;
    double p = (pitch && std::isfinite(*pitch)) ? *pitch : 1.0;
    st = std::clamp(st, 0.1, 10.0);
    p = std::clamp(std::clamp(p, 0.1 / st, 10.0 / st), 0.25, 4.0);
    s.Stretch = st;
    s.Pitch = p;
    if (pitch) *pitch = static_cast<float>(p);
    Drop(s);
    return 0;
  });
}

int32_t OpReset(void* self) {
  Drop(*Of(self));
  return 0;
}

int32_t OpDrain(void* self, float* const* buffers) {
  return Guarded([&] {
    TStretch& s = *Of(self);
    if (!buffers || !s.Rb || s.Failed) return 0;
    const int64_t target = static_cast<int64_t>(std::ceil(static_cast<double>(s.Fed) * s.Stretch - 1e-9));
    const int64_t left = target - s.Delivered;
    if (left <= 0) return 0;
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(left, s.BlockSize));
    while (static_cast<int64_t>(s.Fifo[0].size()) < want && !s.Failed) {
      if (s.SilentFeeds >= 64) break;
      const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(s.Rb->getSamplesRequired()));
      FeedRb(*s.Rb, s.Channels, nullptr, n, s.Piece);
      if (Collect(s) > 0)
        s.SilentFeeds = 0;
      else
        ++s.SilentFeeds;
    }
    if (s.Failed) return 0;
    const int32_t got = TakeFifo(s, buffers, want);
    s.Delivered += got;
    return got;
  });
}

int32_t OpSetEnvelopeFactor(void* self, float factor) {
  TStretch& s = *Of(self);
  s.Envelope = (std::isfinite(factor) && factor > 0.0f) ? std::clamp<double>(factor, 0.25, 4.0) : 0.0;
  return 0;
}

int32_t OpSetEnvelopeOrder(void* self, int32_t order) {
  Of(self)->Order = std::clamp(order, 8, 512);  // kept; rubberband's envelope has a fixed resolution
  return 0;
}

const ElStretchOps StretchOps = {OpRelease,     OpProcess,    Unused,       OpInputWanted,      Unused,
                                 OpSetFactors,  OpReset,      OpDrain,      Unused,             Unused,
                                 OpSetEnvelopeFactor, OpSetEnvelopeOrder};

}  // namespace

extern "C" EL_EXPORT ElStretchEngine* ElPro_CreateInstance(int32_t BlockSize, int32_t Channels, float Rate,
                                                           int32_t Mode) {
  if (Channels < 1 || Channels > 2 || !std::isfinite(Rate) || !(Rate > 0.0f) || BlockSize < 1 || BlockSize > 65536)
    return nullptr;
  return GuardedPtr([&]() -> ElStretchEngine* {
    auto* s = new TStretch();
    s->Base.Ops = &StretchOps;
    s->BlockSize = BlockSize;
    s->Channels = Channels;
    s->Rate = Rate;
    s->Mode = (Mode >= 0 && Mode <= 5) ? Mode : 0;
    s->Fifo.resize(static_cast<size_t>(Channels));
    s->Piece.assign(static_cast<size_t>(Channels), std::vector<float>(MaxPiece));
    return &s->Base;
  });
}
