// Fades, cross-fades and declicking.
#include <algorithm>
#include <cmath>

#include "WAV.h"
#include "dsp/DSP_Smoothing.h"
#include "dsp/SignalShaping.h"

void TWAVSample::Fade(int32_t Start, int32_t End, float StartLevel, float EndLevel, int32_t Shape, double Param) {
  CrossFade(nullptr, 0, Start, End, StartLevel, EndLevel, Shape, Param);
}

void TWAVSample::CrossFade(TWAVSample* Source, int32_t SourceOffset, int32_t Start, int32_t End, float StartLevel,
                           float EndLevel, int32_t Shape, double Param) {
  if (IsEmpty() || End < Start) return;
  LoadIntoMemory();
  ConvertFormat(std::max<uint8_t>(Channels, Source ? Source->Channels : 1), 1, false, false);
  if (IsEmpty()) return;
  if ((Shape & 0x100) && End - Start + 1 <= MsToFrames(50)) Shape = 4;
  Shape %= 256;
  const double W = double(End) - Start + 2;
  TSmoother smoother;
  TSmootherState state;
  if (Shape == 0 || Shape == 1) {
    SetupSmoother(smoother, Shape, double(End) - Start, Param);
    ResetSmoother(state, 0.0);
  }
  // The power curve: P = |Param| (10 for 0), logarithmic for a negative Param.
  const double P = Param == 0 ? 10.0 : std::fabs(Param);
  const bool logarithmic = Param < 0;
  const bool mirrored = EndLevel < StartLevel;
  auto power = [&](double x) { return logarithmic ? std::log(x * P + 1) / std::log(P + 1) : (std::pow(P + 1, x) - 1) / P; };
  TWAVView view;
  auto* v = reinterpret_cast<float*>(Data);
  for (int32_t i = Start; i <= End; ++i) {
    const double x = (double(i) - Start + 1) / W;
    double c;
    switch (Shape) {
      case 0:
      case 1: {
        const double s = SmoothValue(smoother, state, 1.0);
        c = s * (1 - x) + x;
        break;
      }
      case 3: c = mirrored ? 1 - power(1 - x) : power(x); break;
      case 4: c = (std::cos((1 - x) * M_PI) + 1) * 0.5; break;
      default: c = x; break;
    }
    if (i < 0 || i >= Length) continue;
    const double g = StartLevel + c * (double(EndLevel) - StartLevel);
    for (int32_t ch = 0; ch < Channels; ++ch) {
      float& value = v[int64_t(i) * Channels + ch];
      double y = value * g;
      if (Source) {
        const int64_t s = int64_t(SourceOffset) + (i - Start);
        if (s >= 0 && s < Source->Length)
          y += (1 - g) * Source->GetValueMapped(view, static_cast<int32_t>(s), std::min<int32_t>(ch, Source->Channels - 1));
      }
      value = static_cast<float>(y);
    }
  }
  if (Source) Source->Changed(true);
  ReleaseWAVView(view);
  Changed(false);
}

void TWAVSample::Declick(int32_t Start, int32_t End, bool AtEnd, float Level) {
  if (IsEmpty() || Start >= End || !CutToData(Start, End)) return;
  LoadIntoMemory();
  ConvertFormat(Channels, 1, false, false);
  if (IsEmpty()) return;
  // The ramp works inward from its edge: the first frame, or the last when AtEnd.
  DeclickBlock(reinterpret_cast<float*>(FramePtr(AtEnd ? End : Start)), End - Start + 1, Channels, SampleRate, AtEnd,
               Level);
  Changed(false);
}
