// The state stream reader: versions 0..19 into a TSynthState, checked all the
// way and touching no engine. The body of version 5 on is inflated on
// demand, so a stream that promises more than it holds fails on the short
// read, never on a large allocation, and the zlib check runs at its end.
#include <algorithm>
#include <bit>
#include <initializer_list>
#include <cstring>

#include <zlib.h>

#include "SynthState.h"

namespace {

// Any reason to give up: the caller reports the stream as damaged.
struct EStateDamaged {};

// The zlib body of a state over the host stream, read forward only. Read
// answers fewer bytes than asked only at the end of the data; a data error
// or a source that stops before the zlib stream's end throws EStateDamaged.
class TInflateStream : public TStream {
 public:
  explicit TInflateStream(TStream& Source) : source_(Source) {
    if (inflateInit(&z_) != Z_OK) throw EStateDamaged{};
  }
  ~TInflateStream() override { inflateEnd(&z_); }
  TInflateStream(const TInflateStream&) = delete;
  TInflateStream& operator=(const TInflateStream&) = delete;

  using TStream::Seek;

  int32_t Read(void* Buffer, int32_t Count) override {
    if (Count <= 0) return 0;
    z_.next_out = static_cast<Bytef*>(Buffer);
    z_.avail_out = static_cast<uInt>(Count);
    while (z_.avail_out > 0 && !ended_) {
      if (z_.avail_in == 0) {
        const int32_t n = source_.Read(input_, sizeof input_);
        if (n <= 0) throw EStateDamaged{};  // the source ends inside the zlib stream
        z_.next_in = input_;
        z_.avail_in = static_cast<uInt>(n);
      }
      const int status = inflate(&z_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) ended_ = true;
      else if (status != Z_OK && status != Z_BUF_ERROR) throw EStateDamaged{};
    }
    const int32_t done = Count - static_cast<int32_t>(z_.avail_out);
    position_ += done;
    return done;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  // Only the position can be asked for; the size is unknown.
  int64_t Seek(int64_t Offset, int Origin) override {
    return Offset == 0 && Origin == soCurrent ? position_ : -1;
  }
  int64_t Size() override { return -1; }

  // Reads on to the zlib stream's end, so its checksum is verified. Bytes
  // the reader did not take are allowed, up to a bound.
  void Finish() {
    uint8_t rest[4096];
    int64_t extra = 0;
    while (!ended_) {
      extra += Read(rest, sizeof rest);
      if (extra > MaxInfoTextBytes) throw EStateDamaged{};
    }
  }

 private:
  TStream& source_;
  z_stream z_{};
  Bytef input_[16384];
  bool ended_ = false;
  int64_t position_ = 0;
};

// Field-by-field little-endian reads; a short read throws.
class TFieldReader {
 public:
  explicit TFieldReader(TStream& S) : s_(S) {}

  void Bytes(void* Buffer, int32_t Count) {
    if (Count > 0 && s_.Read(Buffer, Count) != Count) throw EStateDamaged{};
  }
  uint8_t Byte() {
    uint8_t b;
    Bytes(&b, 1);
    return b;
  }
  int32_t Int() {
    uint8_t b[4];
    Bytes(b, 4);
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                uint32_t{b[3]} << 24);
  }
  float Single() { return std::bit_cast<float>(Int()); }
  TStream& Stream() { return s_; }

 private:
  TStream& s_;
};

// Field reads out of a fixed block already in memory.
class TBlockReader {
 public:
  TBlockReader(const uint8_t* P, int32_t Size) : p_(P), end_(P + Size) {}
  bool More(int32_t Count) const { return end_ - p_ >= Count; }
  int32_t Int() {
    const int32_t v = static_cast<int32_t>(uint32_t{p_[0]} | uint32_t{p_[1]} << 8 |
                                           uint32_t{p_[2]} << 16 | uint32_t{p_[3]} << 24);
    p_ += 4;
    return v;
  }
  float Single() { return std::bit_cast<float>(Int()); }
  uint8_t Byte() { return *p_++; }
  void Floats(float* Out, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) Out[i] = Single();
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return V < Lo ? Lo : (V > Hi ? Hi : V); }

int32_t SettingsBlockSize(int32_t Version) { return Version == 0 ? 791 : (Version == 1 ? 800 : 962); }

void ReadSettingsBlock(TFieldReader& R, int32_t Version, TSynthSettings& S) {
  uint8_t block[962];
  const int32_t size = SettingsBlockSize(Version);
  R.Bytes(block, size);
  TBlockReader b(block, size);
  for (int32_t i = 0; i < 3; ++i) S.MainParams[i] = b.Int();
  for (auto& page : S.ModMatrix)
    for (auto& row : page)
      for (int32_t& cell : row) cell = b.Int();
  for (int32_t i = 3; i < 18; ++i) S.MainParams[i] = b.Int();
  for (int32_t& p : S.EffectParams) p = b.Int();
  S.SendTrack = b.Int();
  S.MainParams[18] = b.Int();
  S.MainParams[19] = b.Int();
  S.ModSmoothFactor = b.Single();
  S.ControlRateLive = b.Int();
  S.ControlRateRender = b.Int();
  S.OversampleLive = b.Int();
  S.OversampleRender = b.Int();
  S.ModSmooth = b.Byte();
  S.Randomness = b.Byte();
  S.GlobalPitchArt = b.Byte();
  if (!b.More(1)) return;  // version 0 ends here
  S.OneVoicePerKey = b.Byte();
  S.OptionDwords[0] = b.Int();
  S.OptionDwords[1] = b.Int();
  if (!b.More(1)) return;  // version 1 ends here
  for (auto& page : S.MatrixMute)
    for (auto& row : page)
      for (uint8_t& cell : row) cell = b.Byte();
}

// The shape record of an operator in the layout of Version, converted into
// the current fields. The harmonic tables start zeroed.
void ReadShapeRecord(TFieldReader& R, int32_t Version, TStateModule& M) {
  uint8_t record[2088];
  uint8_t* flags[8] = {&M.Half, &M.HalfSilent, &M.Abs, &M.FreeRun, &M.Center, &M.DeClick, &M.Pluck, &M.BandLimit};
  auto shapeControls = [&](TBlockReader& b) {
    TShapeDescription& d = M.Description;
    d.Shape = b.Int();
    d.Tension = b.Int();
    d.Skew = b.Int();
    d.Sine = b.Int();
    d.PreFilter = b.Int();
  };
  std::memset(M.Description.Magnitudes, 0, sizeof M.Description.Magnitudes);
  std::memset(M.Description.Phases, 0, sizeof M.Description.Phases);
  if (Version <= 7) {
    R.Bytes(record, 231);
    TBlockReader b(record, 231);
    M.Ratio = b.Int();
    M.FreqOffset = b.Int();
    b.Floats(M.Description.Magnitudes, 24);
    b.Floats(M.Description.Phases, 24);
    shapeControls(b);
    M.Noise = b.Int();
    for (int32_t i = 0; i < 7; ++i) *flags[i] = b.Byte();
    *flags[7] = 0;
    return;
  }
  const int32_t harmonics = Version <= 16 ? 128 : 256;
  const int32_t size = 12 + 8 * harmonics + 28;
  R.Bytes(record, size);
  TBlockReader b(record, size);
  M.Ratio = b.Int();
  M.FreqOffset = b.Int();
  M.Noise = b.Int();
  b.Floats(M.Description.Magnitudes, harmonics);
  b.Floats(M.Description.Phases, harmonics);
  shapeControls(b);
  for (uint8_t* f : flags) *f = b.Byte();
}

void ReadCurve(TFieldReader& R, TCustomMEnvelope& Curve) {
  if (Curve.SaveLoadStream(R.Stream(), false) != TCurveStatus::Accepted) throw EStateDamaged{};
}

void ReadModule(TFieldReader& R, int32_t Version, int32_t Index, TStateModule& M) {
  for (int32_t& p : M.Params) p = R.Int();
  const int32_t kind = Index < OperatorCount ? KindOperator : (Index < EffectsModule ? KindFilter : KindEffects);
  if (kind == KindOperator) ReadShapeRecord(R, Version, M);
  if (kind == KindFilter) {
    // Before version 9 the record ends after 41 bytes; the rest stays 0.
    uint8_t record[48] = {};
    R.Bytes(record, Version <= 8 ? 41 : 48);
    TBlockReader b(record, 48);
    for (int32_t& w : M.FilterSettings) w = b.Int();
    M.WaveshaperMap = std::make_unique<TMMap>();
    ReadCurve(R, *M.WaveshaperMap);
    M.WaveshaperBipolar = Version >= 12 && R.Byte() == 1 ? 1 : 0;
    M.WaveshaperMap->SetCentreMode(M.WaveshaperBipolar);
  }
  M.Articulators.clear();
  const int32_t count = kind == KindOperator ? 6 : (kind == KindFilter ? 8 : 2);
  for (int32_t a = 0; a < count; ++a) {
    std::unique_ptr<TOpArticulator> art = NewModuleArticulator(kind, a);
    if (art->SaveLoadStream(R.Stream(), false) != TCurveStatus::Accepted) throw EStateDamaged{};
    M.Articulators.push_back(std::move(art));
  }
}

// The info text in pieces, so a length the stream does not back fails on the
// short read before much memory is taken.
void ReadInfoText(TFieldReader& R, std::string& Text) {
  const int32_t n = R.Int();
  if (n < 0 || n > MaxInfoTextBytes) throw EStateDamaged{};
  Text.clear();
  char piece[4096];
  for (int32_t done = 0; done < n;) {
    const int32_t k = std::min<int32_t>(n - done, sizeof piece);
    R.Bytes(piece, k);
    Text.append(piece, static_cast<size_t>(k));
    done += k;
  }
}

// What older versions lack, before their items are read over it.
void SetVersionDefaults(TSynthState& S) {
  S.Settings.OptionDwords[0] = 0;
  S.Settings.OptionDwords[1] = 1;
  S.Settings.OneVoicePerKey = 0;
  std::memset(S.Settings.MatrixMute, 0, sizeof S.Settings.MatrixMute);
  S.SoftenAmount = 0;
  std::memset(S.OptionBytes, 0, sizeof S.OptionBytes);
  S.OptionBytes[5] = 1;
  S.OptionBytes[8] = 1;
  S.OptionBytes[10] = 1;
  S.MixEQMode = 0;
  constexpr int32_t freqs[MixEQBandCount] = {5777, 33145, 55825};
  for (int32_t b = 0; b < MixEQBandCount; ++b) S.MixEQ[b] = {0, freqs[b], 17500, b};
}

void SetReverbDefaults(TReverbSettings& R) {
  constexpr int32_t defaults[9] = {75, 40, 0, 40, 100, 15, 40, 2, 25};
  std::copy(std::begin(defaults), std::end(defaults), R.R);
  R.ReverbOn = 0;
}

// Every value that the engine takes as a size, a count or an index is held
// to its range: the parameters to the descriptor table's, the rest to theirs.
void ClampState(TSynthState& S) {
  for (const TParamDescriptor& d : ParamDescriptors()) {
    int32_t* v = nullptr;
    const int32_t L = d.LocalIndex;
    switch (d.Section) {
      case TParamSection::Main: v = &S.Settings.MainParams[L]; break;
      case TParamSection::Operator:
      case TParamSection::Filter: v = &S.Modules[d.Module].Params[L]; break;
      case TParamSection::Effects: v = &S.Settings.EffectParams[L]; break;
      case TParamSection::Delay: {
        const int32_t k = L - static_cast<int32_t>(EffectsControls.size());
        TStateDelay& r = S.Delays[k / static_cast<int32_t>(DelayControls.size())];
        int32_t* fields[] = {&r.Feedback, &r.Time, &r.TimeOffset, &r.Volume, &r.FeedbackMode};
        v = fields[k % static_cast<int32_t>(DelayControls.size())];
        break;
      }
      case TParamSection::MixEQ: {
        TStateEQBand& band = S.MixEQ[(L - 40) % MixEQBandCount];
        const int32_t field = (L - 40) / MixEQBandCount;
        v = field == 0 ? &band.Gain : (field == 1 ? &band.Freq : &band.Width);
        break;
      }
      case TParamSection::Articulator:  // the curve reader holds these
      case TParamSection::Portamento: break;
    }
    if (v) *v = Clamp(*v, d.Min, d.Max);
  }
  TSynthSettings& s = S.Settings;
  if (s.SendTrack < -1) s.SendTrack = -1;
  s.OversampleLive = Clamp(s.OversampleLive, 0, MaxOversampleStages);
  s.OversampleRender = Clamp(s.OversampleRender, 0, MaxOversampleStages);
  S.MixEQMode = Clamp(S.MixEQMode, 0, 3);
  for (TStateEQBand& band : S.MixEQ) band.Type = Clamp(band.Type, 0, 2);
  for (TStateDelay& d : S.Delays) d.FeedbackMode = Clamp(d.FeedbackMode, 0, 2);
  // The reverb settings are no parameters: they take their controls' ranges
  // (low cut, high cut, pre-delay, room, diffusion, decay, damping, colour,
  // wet level), so that a damaged state cannot ask for a huge pre-delay line.
  static constexpr int32_t ReverbLow[9] = {19, 5, 0, 1, 0, 1, 5, 0, -128};
  static constexpr int32_t ReverbHigh[9] = {3000, 221, 384, 100, 100, 200, 221, 4, 128};
  for (int32_t i = 0; i < 9; ++i) S.Reverb.R[i] = Clamp(S.Reverb.R[i], ReverbLow[i], ReverbHigh[i]);
  for (int32_t m = 0; m < ModuleCount; ++m) {
    TStateModule& module = S.Modules[m];
    if (m < OperatorCount) {
      TShapeDescription& d = module.Description;
      d.Shape = Clamp(d.Shape, 0, 512);
      d.Tension = Clamp(d.Tension, -128, 128);
      d.PreFilter = Clamp(d.PreFilter, 0, 128);
    } else if (m < EffectsModule) {
      module.Params[0] = Clamp(module.Params[0], 0, 5);
      int32_t* f = module.FilterSettings;
      f[fsFilterType] = Clamp(f[fsFilterType], 0, 12);
      for (int32_t i : {fsOversampleWhenRequired, fsAltResonance, fsWaveshaperOn}) f[i] = f[i] != 0 ? 1 : 0;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

bool ReadSynthStateBody(TStream& Body, int32_t Version, TSynthState& Out) {
  if (Version < 0 || Version > SynthStateVersion) return false;
  try {
    TFieldReader r(Body);
    SetVersionDefaults(Out);
    ReadSettingsBlock(r, Version, Out.Settings);
    if (Version >= 4) Out.SoftenAmount = r.Int();
    if (Version >= 6) Out.OptionBytes[0] = r.Byte();
    if (Version >= 7) Out.OptionBytes[1] = r.Byte();
    if (Version >= 13) Out.OptionBytes[2] = r.Byte();
    if (Version >= 14) {
      const int32_t last = Version == 14 ? 3 : (Version <= 17 ? 7 : (Version == 18 ? 10 : 11));
      for (int32_t i = 3; i <= last; ++i) Out.OptionBytes[i] = r.Byte();
    }
    for (TStateDelay& d : Out.Delays) {
      d.Feedback = r.Int();
      d.Time = r.Int();
      d.TimeOffset = r.Int();
      d.Volume = r.Int();
      d.FeedbackMode = r.Int();
      d.TempoSync = r.Byte();
      d.DelayRouted = r.Byte();
      d.DelayOn = r.Byte();
    }
    if (Version >= 10) {
      for (int32_t& v : Out.Reverb.R) v = r.Int();
      Out.Reverb.ReverbOn = r.Byte();
      Out.Reverb.PreDelaySync = Version >= 11 ? r.Byte() : 0;
    } else {
      SetReverbDefaults(Out.Reverb);
    }
    if (Version >= 3) {
      Out.MixEQMode = r.Int();
      for (TStateEQBand& band : Out.MixEQ) {
        band.Gain = r.Int();
        band.Freq = r.Int();
        band.Width = r.Int();
        if (Version >= 14) band.Type = r.Int();
      }
    }
    ReadInfoText(r, Out.InfoText);
    for (int32_t m = 0; m < ModuleCount; ++m) ReadModule(r, Version, m, Out.Modules[m]);
    ClampState(Out);
    return true;
  } catch (const EStateDamaged&) {
  } catch (const EStreamError&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}

TStateReadResult ReadSynthState(TStream& Source, TSynthState& Out) {
  int32_t version;
  try {
    TFieldReader r(Source);
    version = r.Int();
  } catch (...) {
    return TStateReadResult::Damaged;
  }
  if (version < 0 || version > SynthStateVersion) return TStateReadResult::Refused;
  if (version < 5) return ReadSynthStateBody(Source, version, Out) ? TStateReadResult::Loaded : TStateReadResult::Damaged;
  try {
    TInflateStream body(Source);
    if (!ReadSynthStateBody(body, version, Out)) return TStateReadResult::Damaged;
    body.Finish();
    return TStateReadResult::Loaded;
  } catch (const EStateDamaged&) {
  } catch (const EStreamError&) {
  } catch (const std::bad_alloc&) {
  }
  return TStateReadResult::Damaged;
}
