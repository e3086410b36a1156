// The filter stage of the voice filters: set-up at note start, the
// per-sub-block coefficients of the thirteen types, and the block render
// with its optional 2x path. Nothing here allocates or locks: every block is
// an engine work block and every state lives in the voice record.
#include "VoiceFilters.h"

#include <algorithm>
#include <cmath>

#include "dsp/DSP_Mixing.h"
#include "core/LogConstants.h"
#include "OpOscillator.h"
#include "Rounding.h"
#include "engine/TestPlug.h"

namespace {

// b^C - 1 as exp(C ln b) - 1, rounded to Single.
double Raised(double B, double C) { return static_cast<float>(std::exp(C * std::log(B)) - 1.0); }

// The highest biquad angle: pi x 40000 / 44100.
constexpr double MaxBiquadW = 2.849517146;

// Work blocks of the state-variable type's band-pass and high-pass outputs.
constexpr int32_t SVFBandBlock = 9;
constexpr int32_t SVFHighBlock = 10;

// The raised resonance of the biquad low-pass, high-pass and all-pass types.
double BiquadRq(double R) {
  if (R <= 0.0) return 0.1;
  if (R >= 1.0) return 50.0;
  return 0.1 + 0.02495 * Raised(2001.0, R);
}

}  // namespace

void BuildSVFTable(std::vector<float>& Table, double RateScale) {
  Table.resize(SVFTableSize);
  for (int32_t i = 0; i < SVFTableSize; ++i) {
    const double x = std::min((0.01 + i / 2048.0) * 0.5, 1.0);
    const double v = 2.0 * std::sin(std::asin(x) * RateScale);
    if (v >= SVFTableLimit) {
      Table[i] = SVFTableLimit;
      Table.resize(i + 1);
      return;
    }
    Table[i] = static_cast<float>(v);
  }
}

void TTestPlug::BuildSVFTables() {
  BuildSVFTable(SVFTables[0], Renderer->RateScale);
  BuildSVFTable(SVFTables[1], Renderer->RateScale / 2.0);
}

void TTestPlug::SetupFilterStage(TOpParam& Filter, const TOperator& Module) {
  TOpParam& f = Filter;
  const int32_t type = LoadOption(Module.FilterType);
  // A damaged state may hold any mode: clamped here, where it indexes the
  // stages and the phaser sections.
  const int32_t mode = std::clamp(Module.Params[0], 0, FilterModeHigh);
  const float x = type == FilterStateVariable ? 1.0f : 0.1f;

  f.FilterType = static_cast<uint8_t>(type);
  f.StageHigh = type > FilterTypeHigh ? -1 : mode - 1;
  f.StageScale = static_cast<float>(mode);
  f.Alternate = 0;
  f.StageNorm = 1.0f;
  f.RateScale = static_cast<float>(Renderer->RateScale);
  f.Oversample2 = false;
  f.AltMode = false;
  for (TFilterStage& s : f.Stages) s = TFilterStage{};
  InitPhaser(f.Phaser, 0);

  if (f.StageHigh >= 0) {
    f.AltMode = LoadOption(Module.AltResonance) != 0;
    const int32_t rate = Renderer->Rate;
    f.Oversample2 = (LoadOption(Module.OversampleWhenRequired) != 0 && rate < 176400) ||
                    (type == FilterLadder && rate < 88200);
    f.RateScale = static_cast<float>(f.Oversample2 ? Renderer->RateScale / 2.0 : Renderer->RateScale);
    if (type == FilterPhaser) {
      InitPhaser(f.Phaser, f.AltMode ? mode + 5 : mode);
      ResetPhaser(f.Phaser);
    } else {
      if (f.StageHigh >= 3) {
        f.Alternate = 1;
        f.StageHigh -= 2;
      }
      f.StageNorm = type == FilterLadder ? 1.0f / (f.StageHigh / 4.0f + 1.0f) : 1.0f / (f.StageHigh + 1.0f);
      if (type == FilterBiquadBS) f.StageScale = 1.0f / f.StageScale;
      for (int32_t s = 1; s <= f.StageHigh; ++s) f.Stages[s].Res = x;
    }
  }
  f.StageScale = static_cast<float>(f.StageScale * HalfLnTwo);
  for (TFilterStage& s : f.Stages) {
    s.PrevF = 0.5f;
    s.PrevQ = x;
  }
}

void TTestPlug::UpdateFilterCoefs(TOpParam& Filter) {
  TOpParam& f = Filter;
  const int32_t type = f.FilterType;
  const double c = f.ArtValue[2];
  double r = f.ArtValue[3];
  const double norm = f.StageNorm;
  const bool several = f.StageHigh > 0;
  const double raise = f.StageHigh == 1 ? 0.5 : 0.75;
  if (f.AltMode && type >= FilterTwoPoleLP && type <= FilterHighShelf) r = (c + 1.0) * r * 0.5;

  if (type == FilterStateVariable) {
    double F = c > 0.0 ? 0.0396 * Raised(26.0, c) : 0.0;
    const std::vector<float>& table = SVFTables[f.Oversample2 ? 1 : 0];
    const int32_t last = static_cast<int32_t>(table.size()) - 1;
    for (int32_t s = f.StageHigh; s >= 0; --s) {
      // F is never negative; a huge one reads the last entry.
      const double i = F * 2048.0;
      const int32_t index = i < last ? std::clamp(Round(i), 0, last) : last;
      f.Stages[s].Freq = last >= 0 ? table[index] : 0.0f;
      if (f.Alternate) F = std::pow(F, raise);
    }
    double q = r <= 0.0 ? 1.0 : (r >= 1.0 ? 0.2 : 1.0 - 0.8 * r);
    if (f.AltMode) q *= q;
    f.Stages[0].Res = static_cast<float>(q);
    return;
  }

  if (type == FilterTwoPoleLP || type == FilterTwoPoleHP) {
    double F = c > 0.0 ? std::min(0.01324 * Raised(76.0, c), 1.6) : 0.0;
    double rq = r <= 0.0 ? 1.0 : (r >= 1.0 ? 50.0 : 1.0 + 0.049 * Raised(1001.0, r));
    if (several) rq = std::pow(rq, norm);
    for (int32_t s = f.StageHigh; s >= 0; --s) {
      const double w = (0.007 + F) * PiDouble * f.RateScale * 0.5;
      const double cw = w > 0.4 * PiDouble ? std::cos(0.4 * PiDouble) : std::cos(w);
      const double t = cw - 1.0;
      f.Stages[s].Freq = static_cast<float>(2.0 - 2.0 * cw);
      f.Stages[s].Res = static_cast<float>(std::max(1.0 + Sqrt2 * std::sqrt(-t * t * t) / (rq * t), 0.1));
      if (f.Alternate) F = std::pow(F, raise);
    }
    return;
  }

  if (type >= FilterBiquadLP && type <= FilterHighShelf) {
    double F = 0.0, offset = 0.0001, a = 0.0;
    double h = 0.0, bw = 0.0, shelf = 0.0, q = 0.0;
    if (type == FilterBiquadLP) {
      F = c > 0.0 ? 0.000664666667 * Raised(1501.0, c) : 0.0;
      offset = 0.003;
    } else {
      F = c > 0.0 ? 0.000399933333 * Raised(1501.0, c) : 0.0;
      F = std::min(F, type == FilterBiquadHP ? 0.6001 : 1.0001);
    }
    if (type == FilterBiquadLP || type == FilterBiquadHP || type == FilterBiquadAP) {
      double rq = BiquadRq(r);
      if (several) rq = std::pow(rq, norm);
      h = 0.5 / rq;
    } else if (type == FilterBiquadBP || type == FilterBiquadBS) {
      bw = r <= 0.0 ? 0.01 : (r >= 1.0 ? 12.0 : 0.01 + 0.1199 * Raised(101.0, r));
      bw *= f.StageScale;
    } else {
      const double r1 = 1.0 - r;
      a = f.ArtValue[4];
      if (several) a = std::pow(a, norm);
      if (type == FilterPeaking) {
        q = r1 <= 0.0 ? 0.1 : (r1 >= 1.0 ? 100.0 : 0.1 + 0.04995 * Raised(2001.0, r1));
      } else {
        const double slope = r1 <= 0.0 ? 0.1 : (r1 >= 1.0 ? 1.0 : 0.1 + 0.45 * Raised(3.0, r1));
        shelf = std::sqrt(a) * std::sqrt((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
      }
    }
    const double W = PiDouble * f.RateScale * 2.0;
    for (int32_t s = f.StageHigh; s >= 0; --s) {
      const double w = std::clamp((offset + F) * W, 0.0, MaxBiquadW);
      const double sw = std::sin(w), cw = std::cos(w);
      double alpha = shelf;
      if (type == FilterBiquadBP || type == FilterBiquadBS)
        alpha = sw * std::sinh(static_cast<float>(bw * w / sw));
      else if (type == FilterPeaking)
        alpha = sw / (2.0 * q);
      else if (type < FilterLowShelf)
        alpha = sw * h;
      f.Stages[s].Kind = type - 2;
      CalcBiquadCoefs(f.Stages[s], a, alpha, sw, cw);
      if (f.Alternate) F = std::pow(F, raise);
    }
    return;
  }

  if (type == FilterLadder) {
    double F = c > 0.0 ? std::min(0.01495 * Raised(201.0, c), 3.0) : 0.0;
    const double d = 0.12 * Raised(251.0, f.ArtValue[4]);
    const bool saturating = d >= 0.001;
    double rk = 0.0;
    if (r > 0.0) {
      const double top = 1.9 + 0.6 * std::min(d, 1.0);
      rk = r >= 1.0 ? top : top * r;
    }
    if (several) rk = std::pow(rk + 1.0, norm) - 1.0;
    const double gs = saturating ? std::tanh(4.0 / d) : 1.0;
    for (int32_t s = f.StageHigh; s >= 0; --s) {
      TFilterStage& st = f.Stages[s];
      const double x = std::min((0.01 + F) * f.RateScale * 0.5, 0.65);
      const double p = 1.873 * x * x * x + 0.4955 * x * x - 0.649 * x + 0.9988;
      double g = 1.0 - std::exp(-PiDouble * p * x);
      double k = -(0.9968 + 1.8409 * x - 3.9364 * x * x) * rk;
      if (saturating) {
        st.B1 = 2.0 * d;
        g /= d;
        if (f.AltMode) k *= gs;
        st.GainDB = static_cast<float>(0.5 * (1.0 - k) / gs);
      } else {
        st.GainDB = static_cast<float>(0.5 * (1.0 - k));
        st.B1 = 0.0;
      }
      st.B0 = g;
      st.Res = static_cast<float>(k);
      if (f.Alternate) F = std::pow(F, raise);
    }
    return;
  }

  if (type == FilterPhaser) {
    const double F = c > 0.0 ? 0.006666 * Raised(151.0, c) : 0.0;
    const double feedback = r <= 0.0 ? 0.0 : (r >= 1.0 ? 0.9 : 0.9 * std::log(10.0 * r + 1.0) / std::log(11.0));
    f.Phaser.Feedback = static_cast<float>(feedback);
    SetPhaserCoef(f.Phaser, std::min((0.0001 + F) * f.RateScale, 1.0));
  }
}

bool IsBiquadStage(const TOpParam& Filter) {
  return Filter.StageHigh >= 0 && Filter.FilterType >= FilterBiquadLP && Filter.FilterType <= FilterHighShelf;
}

int32_t TTestPlug::BeginFilterStage(TOpParam& Filter, float* Buffer, int32_t N) {
  TOpParam& f = Filter;
  const TOperator& module = Modules[f.Index];
  int32_t n = N;
  if (f.Oversample2) {
    n = 2 * N;
    MonoToStereo(Buffer, Buffer, N);
  }
  f.ArtValue[2] = module.CutoffNow + f.ArtStates[2].Value;
  f.ArtValue[3] = module.ResonanceNow + f.ArtStates[3].Value;
  return n;
}

void TTestPlug::UpdateBiquadStages(TOpParam& Filter) {
  TOpParam& f = Filter;
  // The shelves and the peaking type take their gain 8^(p a / 64 - 1) from
  // "Low / gain / drive", scaled by its articulator.
  if (f.FilterType >= FilterLowShelf) {
    const float drive = static_cast<float>(Modules[f.Index].Params[4]) * f.ArtStates[4].Value;
    f.ArtValue[4] = static_cast<float>((std::exp(LnTwo * 3.0 * drive / 64.0) - 1.0) * 0.125 + 0.125);
  }
  UpdateFilterCoefs(f);
}

void TTestPlug::RenderFilterStage(TPlugVoice& Voice, TOpParam& Filter, float* Buffer, int32_t N) {
  TOpParam& f = Filter;
  if (f.StageHigh < 0) return;
  const TOperator& module = Modules[f.Index];
  const int32_t n = BeginFilterStage(f, Buffer, N);
  const float maxStep = Renderer->MilliScale10;
  const int32_t type = f.FilterType;
  // "Low / gain / drive" scaled by its articulator.
  const float drive = static_cast<float>(module.Params[4]) * f.ArtStates[4].Value;

  switch (type) {
    case FilterStateVariable: {
      const float levels[3] = {module.Low, module.Band, module.High};
      for (int32_t i = 4; i <= 6; ++i) {
        float v = levels[i - 4] * f.ArtStates[i].Value;
        if (f.StageHigh > 0) v = v <= 0.0f ? 0.0f : std::pow(v, f.StageNorm);
        f.ArtValue[i] = v;
      }
      UpdateFilterCoefs(f);
      if (Voice.FirstBlock) {
        for (int32_t i = 4; i <= 6; ++i) f.ArtPrev[i] = f.ArtValue[i];
        for (int32_t s = 0; s <= f.StageHigh; ++s) {
          f.Stages[s].PrevF = f.Stages[s].Freq;
          f.Stages[s].PrevQ = f.Stages[s].Res;
        }
      }
      for (int32_t i = 4; i <= 6; ++i) {
        const float target = f.ArtValue[i];
        InitGainRamp(f.ArtStep[i], f.ArtPrev[i], f.ArtValue[i], target, maxStep, n);
      }
      for (int32_t s = 0; s <= f.StageHigh; ++s) {
        TFilterStage& st = f.Stages[s];
        const float target = st.Freq;
        InitGainRamp(st.FStep, st.PrevF, st.Freq, target, maxStep, n);
      }
      {
        TFilterStage& st = f.Stages[0];
        const float target = st.Res;
        InitGainRamp(st.QStep, st.PrevQ, st.Res, target, maxStep, n);
      }
      if (f.AltMode) {
        for (int32_t s = 0; s <= f.StageHigh; ++s) {
          TFilterStage& st = f.Stages[s];
          const float m = std::max(st.Freq, st.PrevF);
          st.Res = s == 0 ? st.Res * f.RateScale / m : f.RateScale / m;
        }
      }
      float* band = WorkBuf(SVFBandBlock);
      float* high = WorkBuf(SVFHighBlock);
      float* const outputs[3] = {Buffer, band, high};
      for (int32_t s = 0; s <= f.StageHigh; ++s) {
        TFilterStage& st = f.Stages[s];
        if (st.FStep == 0.0f && st.QStep == 0.0f)
          SVFBlock(st, st.State, Buffer, outputs, n);
        else
          SVFBlockRamp(st, st.State, Buffer, outputs, n, st.FStep, st.QStep);
        CopyBlockGain(Buffer, Buffer, n, f.ArtValue[4], f.ArtStep[4]);
        AddBlockGain(band, Buffer, n, f.ArtValue[5], f.ArtStep[5]);
        AddBlockGain(high, Buffer, n, f.ArtValue[6], f.ArtStep[6]);
      }
      break;
    }
    case FilterTwoPoleLP:
    case FilterTwoPoleHP: {
      UpdateFilterCoefs(f);
      if (Voice.FirstBlock) {
        for (int32_t s = 0; s <= f.StageHigh; ++s) {
          f.Stages[s].PrevF = f.Stages[s].Freq;
          f.Stages[s].PrevQ = f.Stages[s].Res;
        }
      }
      for (int32_t s = 0; s <= f.StageHigh; ++s) {
        TFilterStage& st = f.Stages[s];
        const float freq = st.Freq, res = st.Res;
        InitGainRamp(st.FStep, st.PrevF, st.Freq, freq, maxStep, n);
        InitGainRamp(st.QStep, st.PrevQ, st.Res, res, maxStep, n);
        if (type == FilterTwoPoleLP)
          TwoPoleLPBlockRamp(st, st.State, Buffer, n, Buffer, st.FStep, st.QStep);
        else
          TwoPoleHPBlockRamp(st, st.State, Buffer, n, Buffer, st.FStep, st.QStep);
      }
      break;
    }
    case FilterLadder: {
      f.ArtValue[4] = drive * (1.0f / 128.0f);
      UpdateFilterCoefs(f);
      for (int32_t s = 0; s <= f.StageHigh; ++s) {
        TFilterStage& st = f.Stages[s];
        auto* state = reinterpret_cast<float*>(st.State);
        if (st.B1 == 0.0)
          LadderBlock(st, state, Buffer, n, Buffer);
        else
          LadderBlockSat(st, state, Buffer, n, Buffer);
      }
      break;
    }
    case FilterPhaser:
      UpdateFilterCoefs(f);
      ProcessPhaser(f.Phaser, Buffer, n);
      break;
    default: {
      // The biquad types.
      UpdateBiquadStages(f);
      for (int32_t s = 0; s <= f.StageHigh; ++s) BiquadMono(f.Stages[s], f.Stages[s].State, Buffer, n, Buffer);
      break;
    }
  }

  if (f.Oversample2) StereoToMono(Buffer, Buffer, N);
}
