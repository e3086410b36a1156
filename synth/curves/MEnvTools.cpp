// The editor's curve tools: flip, normalise, smoothing of abrupt changes,
// point decimation, the filter and smooth tools that re-render a curve, and
// the envelope that follows a sample's amplitude. None takes a lock: the
// editor calls them inside its update bracket or on a clone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/AllTools.h"
#include "dsp/DSP_IPP.h"
#include "dsp/DSP_Smoothing.h"
#include "DSP_MEnvelope.h"
#include "Rounding.h"
#include "sample/WAV.h"

namespace {

// The most points a tool renders or computes.
constexpr int32_t MaxToolPoints = 4194304;
// The level tolerance of the first decimation pass, and the spacing
// weight of the second.
constexpr double FineTolerance = 0x1p-20;
constexpr double SpacingWeight = 200.0;
// A point closer than this (in time units) before a jump is moved earlier.
constexpr double AbruptDelta = 0.04;
constexpr int32_t ProgressEvery = 1024;
constexpr int32_t ReadBlockFrames = 65536;

// The segment ending at P is a straight line.
bool IsStraight(const TMEnvPoint& P) { return IsCurveSegType(P.SegType) && P.Tension == 0.0f; }

// One pass of the decimation on Curve with level tolerance Tolerance and,
// when Weight > 0, the spacing test.
class TDecimationPass {
 public:
  TDecimationPass(TCustomMEnvelope& Curve, double Tolerance, double Weight, double FromTime, double ToTime)
      : C(Curve), Tol(Tolerance), Weight(Weight), From(FromTime), To(ToTime) {}

  void Run() {
    TMEnvPoints& p = C.Points;
    const int32_t last = C.LastIndex();
    Times.resize(p.size());
    double t = 0.0;
    for (size_t j = 0; j < p.size(); ++j) {
      t += p[j].Delta;
      Times[j] = t;
    }
    const int32_t w = std::max(Round(std::sqrt(static_cast<double>(p.size()))), 16);
    const int32_t w2 = Round(std::sqrt(static_cast<double>(w)));
    int32_t k = 0, i = 1, steps = 0;
    while (i < last) {
      const int32_t runEnd = RunEnd(i, w, last);
      int32_t removed = 0;
      for (int32_t size : {w, w2, 1}) {
        if (i + size - 1 <= runEnd && LineFits(k, i + size - 1)) {
          for (int32_t j = i; j < i + size; ++j) p[j].SegType = SegMarkedForDeletion;
          removed = size;
          break;
        }
      }
      if (removed > 0) {
        i += removed;
      } else {
        k = i;
        ++i;
      }
      if (++steps % ProgressEvery == 0) CallProgress(&C, i, last - 1);
    }
    // Each kept point's delta from the absolute times, in one rounding; the
    // marked points hand nothing on.
    double previous = 0.0;
    for (size_t j = 0; j < p.size(); ++j) {
      if (p[j].SegType == SegMarkedForDeletion) {
        p[j].Delta = 0.0f;
        continue;
      }
      p[j].Delta = static_cast<float>(Times[j] - previous);
      previous = Times[j];
    }
    C.PurgeMarkedPoints();
  }

 private:
  // A point that no block may hold: outside the window, a fixed point, or
  // next to a segment that is not a straight line.
  bool Blocks(int32_t J) const {
    const TMEnvPoints& p = C.Points;
    return !(Times[J] >= From && Times[J] <= To) || C.IsFixedPoint(J) || !IsStraight(p[J]) ||
           !IsStraight(p[J + 1]);
  }

  // The last point of the removable run that starts at First (First - 1
  // when there is none), at most W points long. The first blocking point at
  // or after First is kept between calls, so each point is looked at once.
  int32_t RunEnd(int32_t First, int32_t W, int32_t Last) {
    if (NextBlock < First) {
      NextBlock = First;
      while (NextBlock < Last && !Blocks(NextBlock)) ++NextBlock;
    }
    return std::min({First + W - 1, Last - 1, NextBlock - 1});
  }

  // The straight line from point K to point Last + 1 passes every point
  // K + 1..Last within the tolerance.
  bool LineFits(int32_t K, int32_t Last) const {
    const TMEnvPoints& p = C.Points;
    const int32_t e = Last + 1;
    const double t0 = Times[K], span = Times[e] - t0;
    if (!(span > 0.0)) return true;
    const double l0 = p[K].Level, slope = (p[e].Level - l0) / span;
    for (int32_t j = K + 1; j <= Last; ++j) {
      const double error = std::fabs(l0 + slope * (Times[j] - t0) - p[j].Level);
      if (!(error < Tol)) return false;
      if (Weight > 0.0 && !((Times[j + 1] - Times[j - 1]) * error * Weight < Tol)) return false;
    }
    return true;
  }

  TCustomMEnvelope& C;
  double Tol, Weight, From, To;
  std::vector<double> Times;
  int32_t NextBlock = -1;
};

// Frame values of a sample's first channel (Channel 0) or its channel mix
// (Channel -1), read block by block through a view, mapped frames included.
class TSampleReader {
 public:
  explicit TSampleReader(TWAVSample& Sample) : S(Sample) {}
  ~TSampleReader() { ReleaseWAVView(View); }
  TSampleReader(const TSampleReader&) = delete;
  TSampleReader& operator=(const TSampleReader&) = delete;

  // False when the block holding Frame cannot be mapped.
  bool Value(int32_t Frame, int32_t Channel, double& V) {
    if (Frame < BlockStart || Frame > BlockEnd) {
      BlockStart = Frame;
      BlockEnd = std::min(Frame + ReadBlockFrames - 1, S.Length - 1);
      Block = S.MapRange(View, BlockStart, BlockEnd);
    }
    if (!Block) return false;
    const uint8_t* frame = Block + (static_cast<int64_t>(Frame - BlockStart) << S.FrameShift);
    if (Channel >= 0 || S.Channels < 2) {
      V = Read(frame, 0);
    } else {
      double sum = 0.0;
      for (int32_t c = 0; c < S.Channels; ++c) sum += Read(frame, c);
      V = sum / S.Channels;
    }
    return true;
  }

 private:
  double Read(const uint8_t* Frame, int32_t Channel) const {
    switch (S.SampleFormat) {
      case 0: {
        int16_t v;
        std::memcpy(&v, Frame + 2 * Channel, 2);
        return v / 32768.0;
      }
      case 1: {
        float v;
        std::memcpy(&v, Frame + 4 * Channel, 4);
        return v;
      }
      default: {
        double v;
        std::memcpy(&v, Frame + 8 * Channel, 8);
        return v;
      }
    }
  }

  TWAVSample& S;
  TWAVView View;
  int32_t BlockStart = 1, BlockEnd = 0;
  const uint8_t* Block = nullptr;
};

// The follower over Data from its first value, forward.
void FollowForward(std::vector<float>& Data, double Attack, double Release) {
  TAttackRelease ar;
  SetAttackRelease(ar, Attack, Release);
  ar.StateL = Data.front();
  for (float& v : Data) v = static_cast<float>(FollowAttackRelease(ar, v));
}

// A frame count from a tool value: NaN as 0, limited to 0..MaxToolPoints.
int32_t FrameCount(double Value) {
  if (!(Value > 0.0)) return 0;
  return Round(std::min(Value, static_cast<double>(MaxToolPoints)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Levels

void TCustomMEnvelope::FlipLevels() {
  for (TMEnvPoint& p : Points) p.Level = 1.0f - p.Level;
  Recalculate();
}

void TCustomMEnvelope::NormalizeLevels(double Low, double High) {
  if (Points.empty()) return;
  double lowest = 100.0, highest = -100.0;
  for (const TMEnvPoint& p : Points) {
    lowest = std::min<double>(lowest, p.Level);
    highest = std::max<double>(highest, p.Level);
  }
  if (!(highest - lowest > 0.0)) return;
  const double scale = (High - Low) / (highest - lowest);
  for (TMEnvPoint& p : Points) p.Level = static_cast<float>((p.Level - lowest) * scale + Low);
  Recalculate();
}

void TCustomMEnvelope::SmoothAbruptChanges() {
  for (int32_t i = 1; i <= LastIndex(); ++i) {
    TMEnvPoint& p = Points[i];
    TMEnvPoint& previous = Points[i - 1];
    if (!(p.Delta < AbruptDelta) || !CanMovePoint(i - 1) || i - 1 == LoopStart || i - 1 == SustainPoint ||
        !IsCurveSegType(p.SegType))
      continue;
    const double shift = std::min((AbruptDelta - p.Delta) * std::fabs(p.Level - previous.Level),
                                  static_cast<double>(previous.Delta));
    p.Delta = static_cast<float>(p.Delta + shift);
    previous.Delta = static_cast<float>(previous.Delta - shift);
  }
  Recalculate();
}

// ---------------------------------------------------------------------------
// Decimation

void TCustomMEnvelope::DecimatePoints(double Tolerance, double FromTime, double ToTime) {
  if (Points.size() < 2) return;
  RemoveRedundantPoints();
  SetProgressText(this, "Decimating envelope points...", 0, 0);
  if (FromTime < 0.0) {
    FromTime = 0.0;
    ToTime = 2147483647.0;
  }
  TDecimationPass(*this, FineTolerance, 0.0, FromTime, ToTime).Run();
  if (Tolerance > FineTolerance) TDecimationPass(*this, Tolerance, SpacingWeight, FromTime, ToTime).Run();
}

// ---------------------------------------------------------------------------
// Filter and smooth tools

void TCustomMEnvelope::ApplyFilter(bool UseKernel, TWAVSample* Kernel, float Tolerance, double Shift,
                                   double ReleaseSlope, double ReleaseFrames, double AttackSlope,
                                   double AttackFrames) {
  if (Points.size() < 2) return;
  const int32_t kernelLength = UseKernel && Kernel ? Kernel->Length : 0;
  if (UseKernel && (kernelLength < 1 || kernelLength > MaxToolPoints || !ippsConv_32f)) return;
  // The rendering grid: one value a thousandth of the view, at most
  // MaxToolPoints values.
  const double length = GetLength();
  const double viewStep = ViewLength * 0.001;
  if (!(viewStep > 0.0) || !std::isfinite(viewStep) || !(length > 0.0) || !std::isfinite(length)) return;
  const double steps = length / viewStep;
  const int32_t n = steps + 1.0 >= MaxToolPoints ? MaxToolPoints : Round(steps) + 1;
  if (n <= 1) return;
  const double step = length / (n - 1);

  RemoveRedundantPoints();
  // The markers and arpeggiator marks at their times, to be put back.
  std::vector<std::pair<double, uint8_t>> marks;
  double markerTimes[3] = {-1.0, -1.0, -1.0};
  int32_t* markers[3] = {&DecayPoint, &LoopStart, &SustainPoint};
  {
    double t = 0.0;
    for (int32_t i = 0; i <= LastIndex(); ++i) {
      t += Points[i].Delta;
      if (Points[i].ArpMark != 0) marks.emplace_back(t, Points[i].ArpMark);
      for (int32_t m = 0; m < 3; ++m)
        if (*markers[m] == i) markerTimes[m] = t;
    }
  }
  for (int32_t* marker : markers) *marker = -1;

  // The curve on the grid, extended on both sides.
  if (UseKernel) ReleaseFrames = AttackFrames = kernelLength;
  const int32_t s = FrameCount(std::fabs(Shift));
  int32_t left = std::max(FrameCount(AttackFrames), s);
  const int32_t right = std::max(FrameCount(ReleaseFrames), s);
  std::vector<float> buffer(static_cast<size_t>(left) + n + right);
  {
    TMEnvState state;
    InitScanState(state);
    for (int32_t i = 0; i < n; ++i) {
      buffer[left + i] = static_cast<float>(state.Output + Centre);
      AdvanceState(state, step);
    }
  }
  std::fill(buffer.begin(), buffer.begin() + left, buffer[left]);
  std::fill(buffer.begin() + left + n, buffer.end(), HasFreeLength() ? 0.0f : buffer[left + n - 1]);

  if (!UseKernel) {
    // Smoothing: the follower forward, then backward with the slopes
    // exchanged, so that a rise and a fall are shaped alike.
    FollowForward(buffer, AttackFrames * AttackSlope, ReleaseFrames * ReleaseSlope);
    std::reverse(buffer.begin(), buffer.end());
    FollowForward(buffer, (1.0 - ReleaseSlope) * ReleaseFrames, (1.0 - AttackSlope) * AttackFrames);
    std::reverse(buffer.begin(), buffer.end());
  } else {
    std::vector<float> kernel(kernelLength);
    {
      TSampleReader reader(*Kernel);
      double v = 0.0;
      for (int32_t i = 0; i < kernelLength; ++i) {
        if (!reader.Value(i, 0, v)) return;
        kernel[i] = static_cast<float>(v);
      }
    }
    double sum = 0.0;
    for (float v : kernel) sum += v;
    if (sum == 0.0) {
      std::fill(kernel.begin(), kernel.end(), 1.0f);
      sum = kernelLength;
    }
    std::vector<float> filtered(buffer.size() + kernelLength - 1);
    if (ippsConv_32f(buffer.data(), static_cast<int>(buffer.size()), kernel.data(), kernelLength,
                     filtered.data()) != ippStsNoErr)
      return;
    const float scale = static_cast<float>(1.0 / sum);
    for (float& v : filtered) v *= scale;
    buffer.swap(filtered);
    left += kernelLength / 2;
  }

  // A positive shift delays the curve.
  const int32_t drop = std::clamp(left - (Shift < 0.0 ? -s : s), 0, static_cast<int32_t>(buffer.size()) - 1);
  Points.clear();
  Points.reserve(buffer.size() - drop);
  for (size_t i = drop; i < buffer.size(); ++i) AddPoint(i == static_cast<size_t>(drop) ? 0.0 : step, buffer[i], 0.0f);
  Recalculate();
  TruncateToFixedLength();

  for (const auto& [time, mark] : marks) {
    const int32_t index = EnsurePointAt(time);
    Points[index].ArpMark = mark;
  }
  for (int32_t m = 0; m < 3; ++m)
    if (markerTimes[m] >= 0.0) *markers[m] = EnsurePointAt(markerTimes[m]);
  Recalculate();
  DecimatePoints(Tolerance, -1.0, -1.0);
}

// ---------------------------------------------------------------------------
// Sample follower

void TCustomMEnvelope::FollowSample(TWAVSample& Sample, double Attack, double Release) {
  if (Sample.IsEmpty()) return;
  Clear();
  Points.clear();
  SetProgressText(this, "Computing envelope...", 0, 0);

  const int32_t n = std::min(Sample.Length, MaxToolPoints);
  double step = 2.0 / Sample.SampleRate;
  const bool tempo = Sample.Tempo > 0.0;
  if (tempo) {
    Options |= OptTempoBased | OptShared;
    step = Sample.Tempo / (Sample.SampleRate * 60.0);
  }
  const bool tail = !tempo && HasFreeLength();
  const int32_t tailPoints = tail ? FrameCount(Sample.MsToFrames(Release)) + 1 : 0;
  Points.reserve(static_cast<size_t>(n) + tailPoints);

  // Three followers in cascade, each a third of the times in squares.
  TAttackRelease followers[3];
  for (TAttackRelease& f : followers)
    SetAttackRelease(f, Sample.MsToFrames(Attack) / std::sqrt(3.0), Sample.MsToFrames(Release) / std::sqrt(3.0));
  auto append = [&](double V) {
    if (Points.size() == 1) Points[0].Level = static_cast<float>(V);
    AddPoint(step, static_cast<float>(V), 0.0f);
  };
  float peak = 0.0f;
  TSampleReader reader(Sample);
  for (int32_t frame = 0; frame < n; ++frame) {
    double v = 0.0;
    if (!reader.Value(frame, -1, v)) break;
    v = std::fabs(v);
    for (TAttackRelease& f : followers) {
      if (frame == 0) f.StateL = v;
      v = FollowAttackRelease(f, v);
    }
    append(v);
    peak = std::max(peak, static_cast<float>(v));
  }
  for (int32_t i = 0; i < tailPoints && !Points.empty(); ++i) {
    double v = 0.0;
    for (TAttackRelease& f : followers) v = FollowAttackRelease(f, v);
    append(v);
  }
  if (Points.empty()) AddPoint(0.0, GetDefaultLevel(), 0.0f);
  if (peak > 0.0f)
    for (TMEnvPoint& p : Points) p.Level = static_cast<float>(p.Level / peak);

  DecimatePoints(0.001953125, -1.0, -1.0);
  ApplyFixedLength();
  if ((Options & OptTempoBased) != 0) {
    SetSustainLoop(0, LastIndex());
  } else {
    LoopStart = -1;
    SustainPoint = -1;
  }
  Recalculate();
}
