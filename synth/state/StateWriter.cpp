// The state stream writer: version 19, field by field, the body compressed
// with zlib at its default level.
#include <bit>
#include <vector>

#include <zlib.h>

#include "SynthState.h"

namespace {

// Little-endian fields collected for one write to the stream.
class TFieldWriter {
 public:
  void Byte(uint8_t V) { bytes_.push_back(V); }
  void Int(int32_t V) {
    const uint32_t u = static_cast<uint32_t>(V);
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(u >> shift));
  }
  void Single(float V) { Int(std::bit_cast<int32_t>(V)); }
  void Bytes(const void* P, size_t Count) {
    const auto* b = static_cast<const uint8_t*>(P);
    bytes_.insert(bytes_.end(), b, b + Count);
  }
  // Hands the collected bytes to Stream and starts again.
  void Flush(TStream& Stream) {
    Stream.WriteBuffer(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    bytes_.clear();
  }

 private:
  std::vector<uint8_t> bytes_;
};

void WriteSettingsBlock(TFieldWriter& W, const TSynthSettings& S) {
  for (int32_t i = 0; i < 3; ++i) W.Int(S.MainParams[i]);
  for (const auto& page : S.ModMatrix)
    for (const auto& row : page)
      for (int32_t cell : row) W.Int(cell);
  for (int32_t i = 3; i < 18; ++i) W.Int(S.MainParams[i]);
  for (int32_t p : S.EffectParams) W.Int(p);
  W.Int(S.SendTrack);
  W.Int(S.MainParams[18]);
  W.Int(S.MainParams[19]);
  W.Single(S.ModSmoothFactor);
  W.Int(S.ControlRateLive);
  W.Int(S.ControlRateRender);
  W.Int(S.OversampleLive);
  W.Int(S.OversampleRender);
  W.Byte(S.ModSmooth);
  W.Byte(S.Randomness);
  W.Byte(S.GlobalPitchArt);
  W.Byte(S.OneVoicePerKey);
  W.Int(S.OptionDwords[0]);
  W.Int(S.OptionDwords[1]);
  for (const auto& page : S.MatrixMute)
    for (const auto& row : page)
      for (uint8_t cell : row) W.Byte(cell);
}

void WriteShapeRecord(TFieldWriter& W, const TStateModule& M) {
  W.Int(M.Ratio);
  W.Int(M.FreqOffset);
  W.Int(M.Noise);
  const TShapeDescription& d = M.Description;
  for (float v : d.Magnitudes) W.Single(v);
  for (float v : d.Phases) W.Single(v);
  W.Int(d.Shape);
  W.Int(d.Tension);
  W.Int(d.Skew);
  W.Int(d.Sine);
  W.Int(d.PreFilter);
  for (uint8_t f : {M.Half, M.HalfSilent, M.Abs, M.FreeRun, M.Center, M.DeClick, M.Pluck, M.BandLimit})
    W.Byte(f);
}

// Deflates Data at the default level into a standard zlib stream.
std::vector<uint8_t> Compress(const uint8_t* Data, size_t Size) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw EStreamError("cannot start the compression");
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(Size)));
  z.next_in = const_cast<Bytef*>(Data);
  z.avail_in = static_cast<uInt>(Size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw EStreamError("compression failed");
  return out;
}

}  // namespace

void WriteSynthStateBody(const TSynthState& State, TStream& Body) {
  TFieldWriter w;
  WriteSettingsBlock(w, State.Settings);
  w.Int(State.SoftenAmount);
  for (uint8_t b : State.OptionBytes) w.Byte(b);
  for (const TStateDelay& d : State.Delays) {
    w.Int(d.Feedback);
    w.Int(d.Time);
    w.Int(d.TimeOffset);
    w.Int(d.Volume);
    w.Int(d.FeedbackMode);
    w.Byte(d.TempoSync);
    w.Byte(d.DelayRouted);
    w.Byte(d.DelayOn);
  }
  for (int32_t v : State.Reverb.R) w.Int(v);
  w.Byte(State.Reverb.ReverbOn);
  w.Byte(State.Reverb.PreDelaySync);
  w.Int(State.MixEQMode);
  for (const TStateEQBand& band : State.MixEQ) {
    w.Int(band.Gain);
    w.Int(band.Freq);
    w.Int(band.Width);
    w.Int(band.Type);
  }
  if (State.InfoText.size() > static_cast<size_t>(MaxInfoTextBytes)) throw EStreamError("info text too long");
  w.Int(static_cast<int32_t>(State.InfoText.size()));
  w.Bytes(State.InfoText.data(), State.InfoText.size());

  for (int32_t m = 0; m < ModuleCount; ++m) {
    const TStateModule& module = State.Modules[m];
    // A reader takes as many articulators as the module's kind has.
    const size_t count = m < OperatorCount ? 6 : (m < EffectsModule ? 8 : 2);
    if (module.Articulators.size() != count) throw EStreamError("module without its articulators");
    for (const std::unique_ptr<TOpArticulator>& art : module.Articulators)
      if (!art) throw EStreamError("module without its articulators");
    for (int32_t p : module.Params) w.Int(p);
    if (m < OperatorCount) WriteShapeRecord(w, module);
    if (m >= FirstFilterModule && m < EffectsModule) {
      for (int32_t v : module.FilterSettings) w.Int(v);
      w.Flush(Body);
      if (!module.WaveshaperMap) throw EStreamError("filter without a waveshaper map");
      module.WaveshaperMap->WriteStream(Body);
      w.Byte(module.WaveshaperBipolar);
    }
    w.Flush(Body);
    for (const std::unique_ptr<TOpArticulator>& art : module.Articulators)
      art->SaveLoadStream(Body, true);
  }
  w.Flush(Body);
}

void WriteSynthState(const TSynthState& State, TStream& Sink) {
  TMemoryStream body;
  WriteSynthStateBody(State, body);
  const std::vector<uint8_t> packed = Compress(body.Memory(), static_cast<size_t>(body.Size()));
  TFieldWriter w;
  w.Int(SynthStateVersion);
  w.Bytes(packed.data(), packed.size());
  w.Flush(Sink);
}
