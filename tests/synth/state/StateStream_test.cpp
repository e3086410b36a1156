// The synth state stream: the round trip of a patch with every item away
// from its default, hand-built streams of older versions, refused versions,
// the option-byte switches, damaged streams cut and flipped everywhere, and
// the render quality of shapes loaded while rendering.
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "headless/RecordingMessageSink.h"
#include "StringStream.h"
#include "state/SynthState.h"
#include "VoiceTestHost.h"

namespace {

std::string Int32Bytes(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

std::string Deflate(const std::string& body, int level = Z_DEFAULT_COMPRESSION) {
  uLongf size = compressBound(body.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(body.data()), body.size(), level),
            Z_OK);
  out.resize(size);
  return out;
}

// The body of a compressed state.
std::string Inflate(const std::string& state) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(state.data() + 4));
  z.avail_in = static_cast<uInt>(state.size() - 4);
  std::string out;
  char buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(status, Z_STREAM_END);
  return out;
}

std::string Compressed(const std::string& body, int level = Z_DEFAULT_COMPRESSION) {
  return Int32Bytes(SynthStateVersion) + Deflate(body, level);
}

// Little-endian fields, written by hand from the stream's layout.
struct TBytes {
  std::string S;
  void I(int32_t v) { S += Int32Bytes(v); }
  void F(float v) { I(std::bit_cast<int32_t>(v)); }
  void B(uint8_t v) { S += static_cast<char>(v); }
};

// Where two byte strings first differ, "" when they are equal; keeps the
// failure messages short.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
         std::to_string(i);
}

class StateStream : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink = SetMessageSink(&sink);
    plug = host.MakeEngine();
  }
  void TearDown() override {
    plug->DestroySelf();
    SetMessageSink(previousSink);
  }

  static std::string Save(TTestPlug& p) {
    TStringStream s;
    p.SaveLoadState(&s, true);
    return s.Data;
  }
  static void Load(TTestPlug& p, const std::string& bytes) {
    TStringStream s(bytes);
    p.SaveLoadState(&s, false);
  }
  std::vector<int32_t> Params(TTestPlug& p) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < ParamCount; ++i) v.push_back(p.ProcessParam(i, 0, 2));
    return v;
  }
  intptr_t HoldNote() { return plug->TriggerVoice(host.Note(60), 77); }

  // Every item away from its default. The shapes get all 256 harmonics, or
  // only a few where many loads must stay quick (a shape is built anew for
  // every description).
  void Scramble(TTestPlug& p, int32_t Harmonics = HarmonicCount) {
    for (int32_t i = 0; i < ParamCount; ++i) {
      const TParamDescriptor& d = ParamDescriptors()[i];
      const int32_t v = d.Default == d.Max ? d.Max - 1 - i % 3 : d.Default + 1 + i % 3;
      p.ProcessParam(i, v < d.Min ? d.Min : (v > d.Max ? d.Max : v), 1);
    }
    TSynthSettings& s = p.Settings;
    s.ModMatrix[0][2][1] = 130;
    s.ModMatrix[1][3][4] = -90;
    s.MatrixMute[0][2][1] = 1;
    s.MatrixMute[1][8][8] = 1;
    s.SendTrack = 3;
    s.ControlRateLive = 1;
    s.OversampleRender = 2;
    s.ModSmooth = 0;
    s.GlobalPitchArt = 1;
    s.OneVoicePerKey = 1;
    s.OptionDwords[0] = 5;
    s.OptionDwords[1] = 9;
    p.SoftenAmount = 40;
    p.OptionBytes[2] = 1;
    p.OptionBytes[5] = 7;
    p.UnisonDistribution = 2;
    p.OscUnisonOnly = 1;
    p.PortaTrackOrigin = 1;
    p.PortaVariable = 1;
    p.PortaLimit = 4;
    p.VelToVolume = 0;
    p.VelToAttack = 3;
    p.RelToRelease = 0;
    p.InvertArp = 1;
    p.GlobalDCRemoval = 1;
    p.ChorusToSend = 1;
    for (int32_t d = 0; d < DelayUnitCount; ++d) {
      p.Delays[d].TempoSync = 0;
      p.Delays[d].DelayRouted = static_cast<uint8_t>(d & 1);
      p.Delays[d].DelayOn = 1;
    }
    const int32_t reverb[9] = {70, 41, 100, 50, 90, 20, 60, 3, 30};  // each away from its default
    std::copy(std::begin(reverb), std::end(reverb), p.ReverbSettings.R);
    p.ReverbSettings.ReverbOn = 1;
    p.ReverbSettings.PreDelaySync = 1;
    p.MixEQMode = 3;
    for (int32_t b = 0; b < MixEQBandCount; ++b) p.MixEQ[b].Type = 2 - b;
    p.InfoText.assign(5000, 'i');
    p.InfoText += "{\\rtf1 end}";
    for (int32_t op = 0; op < OperatorCount; ++op) {
      TOperator& m = p.Modules[op];
      for (int32_t h = 0; h < Harmonics; ++h) {
        m.Description.Magnitudes[h] = 1.0f / static_cast<float>(h + 1 + op);
        m.Description.Phases[h] = static_cast<float>(h % 7) / 7.0f;
      }
      m.Description.Shape = 100 + op;
      m.Description.Tension = -20;
      m.Description.Skew = 3;
      m.Description.Sine = 4;
      m.Description.PreFilter = 90;
      m.Ratio = 30000 + op;
      m.FreqOffset = op == 5 ? 44000 : 0;
      m.Noise = 2;
      m.Half = 1;
      m.Abs = 1;
      m.FreeRun = 1;
      m.DeClick = 1;
      m.BandLimit = 1;
      m.Params[5] = 1234;  // beyond the own parameters: kept as it stands
    }
    for (int32_t f = FirstFilterModule; f < EffectsModule; ++f) {
      TOperator& m = p.Modules[f];
      m.FilterType = static_cast<uint8_t>(f);
      m.OversampleWhenRequired = 1;
      m.AltResonance = 1;
      m.WaveshaperOn = 1;
      m.FilterSettings[7] = 99;
      m.WaveshaperMap->AddPoint(0.5, 0.25f, 0.3f);
      m.WaveshaperMap->Recalculate();
    }
    p.SetWaveshaperBipolar(7, true);
    for (TOperator& m : p.Modules)
      for (auto& art : m.Articulators) {
        art->Base = 0.125f;
        art->Envelope->AddPoint(0.5, 0.75f, 0.1f);
        art->Envelope->Recalculate();
        art->KeyMap->AddPoint(0.3, 0.6f, 0.0f);
        art->KeyMap->Recalculate();
      }
    p.ApplyAllSettings();
  }

  TVoiceTestHost host;
  TRecordingMessageSink sink;
  IMessageSink* previousSink = nullptr;
  TTestPlug* plug = nullptr;
};

TEST_F(StateStream, EveryItemSurvivesTheRoundTrip) {
  Scramble(*plug);
  const std::string first = Save(*plug);
  ASSERT_GE(first.size(), 8u);
  EXPECT_EQ(first.substr(0, 6), std::string("\x13\0\0\0\x78\x9C", 6));  // version 19, a standard zlib header

  TTestPlug* other = host.MakeEngine(44100, 2);
  Load(*other, first);
  EXPECT_TRUE(sink.Calls.empty());
  const std::string second = Save(*other);
  EXPECT_EQ(FirstDifference(Inflate(second), Inflate(first)), "");
  EXPECT_EQ(Params(*other), Params(*plug));
  EXPECT_EQ(other->InfoText, plug->InfoText);
  EXPECT_EQ(other->Modules[7].WaveshaperBipolar, 1);
  EXPECT_TRUE(other->Modules[7].WaveshaperMap->IsBipolar());
  EXPECT_FALSE(other->Modules[6].WaveshaperMap->IsBipolar());
  EXPECT_NE(other->Modules[6].WaveshaperTable, nullptr);  // switched on and built
  EXPECT_EQ(other->Modules[3].Description.Magnitudes[255], plug->Modules[3].Description.Magnitudes[255]);
  EXPECT_EQ(other->Modules[8].FilterType, 8);
  EXPECT_EQ(other->Modules[2].AttenuateRinging, 1);

  const auto switches = [](const TTestPlug& p) {
    return std::vector<int32_t>{p.UnisonDistribution, p.OscUnisonOnly, p.PortaTrackOrigin,
                                p.PortaVariable,      p.PortaLimit,    p.VelToVolume,
                                p.VelToAttack,        p.RelToRelease,  p.InvertArp,
                                p.GlobalDCRemoval,    p.ChorusToSend,  p.OptionBytes[5]};
  };
  EXPECT_EQ(switches(*other), (std::vector<int32_t>{2, 1, 1, 1, 4, 0, 3, 0, 1, 1, 1, 7}));
  other->DestroySelf();
}

TEST_F(StateStream, SwitchBytesAreHeldToTheirValues) {
  std::string body = Inflate(Save(*plug));
  constexpr size_t optionBytes = 962 + 4;  // after the settings block and the soften amount
  const uint8_t bytes[12] = {9, 5, 0, 2, 1, 3, 1, 9, 7, 6, 0, 0xFA};
  for (int i = 0; i < 12; ++i) body[optionBytes + i] = static_cast<char>(bytes[i]);
  Load(*plug, Compressed(body));
  EXPECT_TRUE(sink.Calls.empty());
  EXPECT_EQ(plug->UnisonDistribution, 3);
  EXPECT_EQ(plug->OscUnisonOnly, 1);
  EXPECT_EQ(plug->PortaTrackOrigin, 1);
  EXPECT_EQ(plug->PortaLimit, 5);
  EXPECT_EQ(plug->VelToVolume, 1);
  EXPECT_EQ(plug->VelToAttack, 2);   // bits 0 and 1 of 6
  EXPECT_EQ(plug->RelToRelease, 0);
  EXPECT_EQ(plug->InvertArp, 0);     // 0xFA: bits 1 and 3-7 set
  EXPECT_EQ(plug->GlobalDCRemoval, 1);
  EXPECT_EQ(plug->ChorusToSend, 0);
  EXPECT_EQ(plug->OptionBytes[5], 3);
  EXPECT_EQ(plug->OptionBytes[11], 2);
  EXPECT_EQ(plug->StoredParam(596), 1);
}

TEST_F(StateStream, ReverbSettingsAreHeldToTheirControlsRanges) {
  std::string body = Inflate(Save(*plug));
  // After the settings block, the soften amount, 12 option bytes and three
  // delay records of 23 bytes.
  constexpr size_t reverb = 962 + 4 + 12 + 3 * 23;
  const int32_t values[9] = {-5, 900, INT32_MAX, 1000, -1, 0, 4, 9, 200};
  for (int i = 0; i < 9; ++i)
    for (int b = 0; b < 4; ++b)
      body[reverb + 4 * i + b] = static_cast<char>(static_cast<uint32_t>(values[i]) >> (8 * b));
  Load(*plug, Compressed(body));
  EXPECT_TRUE(sink.Calls.empty());
  EXPECT_EQ(std::vector<int32_t>(std::begin(plug->ReverbSettings.R), std::end(plug->ReverbSettings.R)),
            (std::vector<int32_t>{19, 221, 384, 100, 0, 1, 5, 4, 128}));
}

// ---------------------------------------------------------------------------
// Older versions, built field by field from the layouts of each version.

constexpr int32_t FixtureMainParams[20] = {100, 0, 0, 128, 128, 0, 128, 128, 128, 0,
                                           128, 1, 128, 100, 128, 0, 16,  0,   256, 300};

std::string CurveBytes(TCustomMEnvelope& curve) {
  TMemoryStream s;
  curve.SaveLoadStream(s, true);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

std::string ArticulatorBytes(int32_t Kind, int32_t Index, float Base) {
  std::unique_ptr<TOpArticulator> art = NewModuleArticulator(Kind, Index);
  art->Base = Base;
  TMemoryStream s;
  art->SaveLoadStream(s, true);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

std::string OldBody(int32_t V) {
  TBytes b;
  // Settings block.
  for (int32_t i = 0; i < 3; ++i) b.I(FixtureMainParams[i]);
  for (int32_t page = 0; page < 2; ++page)
    for (int32_t row = 0; row < 9; ++row)
      for (int32_t col = 0; col < 9; ++col) b.I(page == 0 && row == 6 && (col == 0 || col == 8) ? 256 : 0);
  for (int32_t i = 3; i < 18; ++i) b.I(FixtureMainParams[i]);
  for (int32_t v : {0, 4, 512, 768, 8, 128, -32, 128, 100}) b.I(v);
  b.I(-1);
  b.I(FixtureMainParams[18]);
  b.I(FixtureMainParams[19]);
  b.F(0.0f);
  for (int32_t v : {0, 1, 0, 3}) b.I(v);
  b.B(1);
  b.B(1);
  b.B(0);
  if (V >= 1) {
    b.B(1);
    b.I(7);
    b.I(8);
  }
  if (V >= 2)
    for (int32_t i = 0; i < 162; ++i) b.B(i == 5 ? 1 : 0);
  if (V >= 4) b.I(50);
  if (V >= 6) b.B(2);
  if (V >= 7) b.B(1);
  if (V >= 13) b.B(1);
  if (V >= 14) b.B(1);
  if (V >= 15)
    for (uint8_t v : {1, 6, 1, 3}) b.B(v);
  if (V >= 18)
    for (uint8_t v : {0, 2, 0}) b.B(v);
  if (V >= 19) b.B(5);
  for (int32_t d = 0; d < 3; ++d) {
    for (int32_t v : {10 + d, 100, -5, 20, 1}) b.I(v);
    for (uint8_t v : {0, 1, 1}) b.B(v);
  }
  if (V >= 10) {
    for (int32_t v : {70, 41, 1, 41, 99, 16, 41, 3, 26}) b.I(v);
    b.B(1);
    if (V >= 11) b.B(1);
  }
  if (V >= 3) {
    b.I(2);
    for (int32_t band = 0; band < 3; ++band) {
      for (int32_t v : {100 * (band + 1), 1000 * (band + 1), 20000}) b.I(v);
      if (V >= 14) b.I(2 - band);
    }
  }
  const std::string info = "info " + std::to_string(V);
  b.I(static_cast<int32_t>(info.size()));
  b.S += info;

  for (int32_t m = 0; m < ModuleCount; ++m) {
    const int32_t kind = m < 6 ? KindOperator : (m < 9 ? KindFilter : KindEffects);
    for (int32_t i = 0; i < 10; ++i)
      b.I(kind == KindOperator ? (i == 1 ? 200 : (i == 2 ? 600 : 0)) : (kind == KindFilter && i < 9 ? 128 : 0));
    if (kind == KindOperator) {
      const int32_t harmonics = V <= 7 ? 24 : (V <= 16 ? 128 : 256);
      b.I(40000);
      b.I(0);
      if (V >= 8) b.I(3);
      for (int32_t h = 0; h < harmonics; ++h) b.F(1.0f / static_cast<float>(h + 1));
      for (int32_t h = 0; h < harmonics; ++h) b.F(0.25f);
      for (int32_t v : {10, -5, 1, 2, 100}) b.I(v);
      if (V <= 7) b.I(3);
      for (uint8_t v : {1, 0, 1, 0, 1, 0, 0}) b.B(v);
      if (V >= 8) b.B(1);
    }
    if (kind == KindFilter) {
      for (int32_t v : {3, 1, 0, 1, 0, 0, 0, 0, 0, 0}) b.I(v);
      if (V <= 8) {
        b.B(0);  // the first byte of dword 10: 41 bytes in all
      } else {
        b.I(0);
        b.I(42);
      }
      TMMap map;
      map.Points.clear();
      map.AddPoint(0.0, 0.0f, 0.0f);
      map.AddPoint(1.0, 0.5f, 0.0f);
      map.ApplyFixedLength();
      map.Recalculate();
      b.S += CurveBytes(map);
      if (V >= 12) b.B(m == 7 ? 1 : 0);
    }
    const int32_t count = kind == KindOperator ? 6 : (kind == KindFilter ? 8 : 2);
    for (int32_t a = 0; a < count; ++a) b.S += ArticulatorBytes(kind, a, m == 0 && a == 0 ? 0.25f : 0.0f);
  }
  return b.S;
}

std::string OldState(int32_t V) {
  const std::string body = OldBody(V);
  return Int32Bytes(V) + (V >= 5 ? Deflate(body) : body);
}

TEST_F(StateStream, OlderVersionsLoadWithWhatTheyLackReset) {
  for (int32_t V : {0, 1, 4, 7, 8, 13, 14, 19}) {
    SCOPED_TRACE("version " + std::to_string(V));
    // What the older versions lack is away from its reset beforehand.
    plug->Settings.MatrixMute[1][1][1] = 1;
    plug->Settings.OptionDwords[0] = 5;
    plug->Settings.OptionDwords[1] = 6;
    plug->ReverbSettings.R[0] = 99;
    plug->ReverbSettings.ReverbOn = 1;
    plug->SoftenAmount = 77;
    plug->UnisonDistribution = 1;
    for (TOperator& m : plug->Modules)
      for (float& h : m.Description.Magnitudes) h = 0.5f;
    sink.Calls.clear();
    Load(*plug, OldState(V));
    ASSERT_TRUE(sink.Calls.empty());

    const TTestPlug& p = *plug;
    EXPECT_EQ(p.StoredParam(0), 100);
    EXPECT_EQ(p.Settings.MainParams[19], 300);
    EXPECT_EQ(p.Settings.ModMatrix[0][6][8], 256);
    EXPECT_EQ(p.Settings.OneVoicePerKey, V >= 1 ? 1 : 0);
    EXPECT_EQ(p.Settings.OptionDwords[0], V >= 1 ? 7 : 0);
    EXPECT_EQ(p.Settings.OptionDwords[1], V >= 1 ? 8 : 1);
    EXPECT_EQ(p.Settings.MatrixMute[0][0][5], V >= 2 ? 1 : 0);
    EXPECT_EQ(p.Settings.MatrixMute[1][1][1], 0);
    EXPECT_EQ(p.SoftenAmount, V >= 4 ? 50 : 0);
    EXPECT_EQ(p.UnisonDistribution, V >= 6 ? 2 : 0);
    EXPECT_EQ(p.OscUnisonOnly, V >= 7 ? 1 : 0);
    EXPECT_EQ(p.Modules[0].AttenuateRinging, V >= 13 ? 1 : 0);
    EXPECT_EQ(p.PortaTrackOrigin, V >= 14 ? 1 : 0);
    EXPECT_EQ(p.StoredParam(596), V >= 15 ? 1 : 0);
    EXPECT_EQ(p.PortaLimit, V >= 15 ? 3 : 0);
    EXPECT_EQ(p.OptionBytes[5], V >= 15 ? 6 : 1);
    EXPECT_EQ(p.VelToVolume, V >= 18 ? 0 : 1);
    EXPECT_EQ(p.VelToAttack, V >= 18 ? 2 : 0);
    EXPECT_EQ(p.RelToRelease, V >= 18 ? 0 : 1);
    EXPECT_EQ(p.InvertArp + 2 * p.GlobalDCRemoval + 4 * p.ChorusToSend, V >= 19 ? 5 : 0);
    EXPECT_EQ(p.Delays[2].Feedback, 12);
    EXPECT_EQ(p.Delays[1].FeedbackMode, 1);
    // Before version 10 the reverb takes its defaults.
    EXPECT_EQ(p.ReverbSettings.R[0], V >= 10 ? 70 : 75);
    EXPECT_EQ(p.ReverbSettings.R[8], V >= 10 ? 26 : 25);
    EXPECT_EQ(p.ReverbSettings.ReverbOn, V >= 10 ? 1 : 0);
    EXPECT_EQ(p.ReverbSettings.PreDelaySync, V >= 11 ? 1 : 0);
    EXPECT_EQ(p.MixEQMode, V >= 3 ? 2 : 0);
    for (int32_t band = 0; band < 3; ++band) {
      EXPECT_EQ(p.MixEQ[band].Type, V >= 14 ? 2 - band : band);
      EXPECT_EQ(p.MixEQ[band].Gain, V >= 3 ? 100 * (band + 1) : 0);
      EXPECT_EQ(p.MixEQ[band].Width, V >= 3 ? 20000 : 17500);
    }
    EXPECT_EQ(p.MixEQ[2].Freq, V >= 3 ? 3000 : 55825);
    EXPECT_EQ(p.InfoText, "info " + std::to_string(V));

    const TOperator& op = p.Modules[4];
    const int32_t harmonics = V <= 7 ? 24 : (V <= 16 ? 128 : 256);
    EXPECT_EQ(op.Ratio, 40000);
    EXPECT_EQ(op.Noise, 3);
    EXPECT_EQ(op.Description.Magnitudes[harmonics - 1], 1.0f / static_cast<float>(harmonics));
    EXPECT_EQ(op.Description.Phases[harmonics - 1], 0.25f);
    for (int32_t h = harmonics; h < HarmonicCount; ++h) {
      ASSERT_EQ(op.Description.Magnitudes[h], 0.0f) << h;
      ASSERT_EQ(op.Description.Phases[h], 0.0f) << h;
    }
    EXPECT_EQ(op.Description.Shape, 10);
    EXPECT_EQ(op.Description.PreFilter, 100);
    EXPECT_EQ(op.Half + op.Abs + op.Center, 3);
    EXPECT_EQ(op.BandLimit, V >= 8 ? 1 : 0);
    EXPECT_NE(op.Shape, nullptr);

    const TOperator& filter = p.Modules[7];
    EXPECT_EQ(filter.Params[0], 5);  // the filter mode 128 held to 0..5
    EXPECT_EQ(filter.FilterType, 3);
    EXPECT_EQ(filter.WaveshaperOn, 1);
    EXPECT_EQ(filter.FilterSettings[11], V >= 9 ? 42 : 0);
    EXPECT_EQ(filter.WaveshaperBipolar, V >= 12 ? 1 : 0);
    EXPECT_EQ(filter.WaveshaperMap->IsBipolar(), V >= 12);
    EXPECT_EQ(p.Modules[0].Articulators[0]->Base, 0.25f);
  }
}

TEST_F(StateStream, TheWriterWritesTheLayoutOfVersion19) {
  const std::string body = OldBody(19);
  Load(*plug, Compressed(body));
  ASSERT_TRUE(sink.Calls.empty());
  // The block's smoothing factor is the engine's own, set for the control rate.
  std::string expected = body;
  const float smooth = plug->Settings.ModSmoothFactor;
  const std::string bits = Int32Bytes(std::bit_cast<int32_t>(smooth));
  expected.replace(768, 4, bits);
  std::string saved = Inflate(Save(*plug));
  ASSERT_EQ(saved.size(), expected.size());
  size_t differing = 0;
  for (size_t i = 0; i < saved.size(); ++i) differing += saved[i] != expected[i];
  // Only the three filter modes (one byte each) differ.
  EXPECT_EQ(differing, 3u) << FirstDifference(saved, expected);
}

TEST_F(StateStream, RefusedVersionsChangeNothingAndSayNothing) {
  Scramble(*plug);
  const std::string before = Save(*plug);
  ASSERT_NE(HoldNote(), 0);
  const int32_t voices = plug->VoiceList.Count();
  for (const std::string& stream :
       {Int32Bytes(2147483647), Int32Bytes(20) + Deflate(Inflate(before)), Int32Bytes(-1) + Inflate(before)}) {
    Load(*plug, stream);
    EXPECT_EQ(FirstDifference(Save(*plug), before), "");
    EXPECT_EQ(plug->VoiceList.Count(), voices);
  }
  EXPECT_TRUE(sink.Calls.empty());
}

// ---------------------------------------------------------------------------
// Damaged streams: nothing changes, the held note sounds on, one message.

class DamagedStates : public StateStream {
 protected:
  void TearDown() override {
    if (keeper) keeper->DestroySelf();
    StateStream::TearDown();
  }
  // The state every case starts from, with a held note; a second instance
  // holds it too, so its shapes stay in the cache between the cases.
  std::string Start() {
    Scramble(*plug, 4);
    const std::string before = Save(*plug);
    keeper = host.MakeEngine(44100, 3);
    Load(*keeper, before);
    HoldNotes();
    return before;
  }

  void ExpectUntouched(const std::string& stream, const std::string& before, const std::string& what) {
    sink.Calls.clear();
    Load(*plug, stream);
    ASSERT_EQ(sink.Calls.size(), 1u) << what;
    EXPECT_EQ(sink.Calls[0].Caption, "Debug");
    EXPECT_EQ(sink.Calls[0].Text, StateFailureMessage);
    ASSERT_EQ(plug->VoiceList.Count(), voices) << what;
    ASSERT_EQ(FirstDifference(Save(*plug), before), "") << what;
  }
  // Either the load fails and changes nothing, or it succeeds and the state
  // it leaves saves and reloads to itself.
  void ExpectAllOrNothing(const std::string& stream, const std::string& before, const std::string& what) {
    sink.Calls.clear();
    Load(*plug, stream);
    if (!sink.Calls.empty()) {
      ASSERT_EQ(sink.Calls.size(), 1u) << what;
      ASSERT_EQ(plug->VoiceList.Count(), voices) << what;
      ASSERT_EQ(FirstDifference(Save(*plug), before), "") << what;
      return;
    }
    const std::string loaded = Save(*plug);
    Load(*plug, loaded);
    ASSERT_TRUE(sink.Calls.empty()) << what;
    ASSERT_EQ(FirstDifference(Inflate(Save(*plug)), Inflate(loaded)), "") << what;
    Load(*plug, before);
    ASSERT_EQ(FirstDifference(Save(*plug), before), "") << what;
    HoldNotes();
  }
  // A held note (with its unison voices) that a failed load must leave alone.
  void HoldNotes() {
    ASSERT_NE(HoldNote(), 0);
    voices = plug->VoiceList.Count();
  }
  int32_t voices = 0;
  TTestPlug* keeper = nullptr;
};

TEST_F(DamagedStates, TheCompressedStreamCutAtEveryOffset) {
  const std::string before = Start();
  for (size_t cut = 0; cut < before.size(); ++cut)
    ExpectUntouched(before.substr(0, cut), before, "cut at " + std::to_string(cut));
}

TEST_F(DamagedStates, TheBodyCutAtEveryOffset) {
  const std::string before = Start();
  const std::string body = Inflate(before);
  // Every item reader meets the end: the body reader alone at every offset,
  // the whole load, compressed again, around the fixed items and at every
  // 211th offset of the curves.
  for (size_t cut = 0; cut < body.size(); ++cut) {
    TMemoryStream s;
    s.Write(body.data(), static_cast<int32_t>(cut));
    s.SetPosition(0);
    TSynthState state;
    ASSERT_FALSE(ReadSynthStateBody(s, SynthStateVersion, state)) << cut;
    if (cut < 1200 || cut % 211 == 0)
      ExpectUntouched(Compressed(body.substr(0, cut), Z_BEST_SPEED), before, "body cut at " + std::to_string(cut));
  }
}

TEST_F(DamagedStates, RandomBitFlipsInTheBody) {
  const std::string before = Start();
  const std::string body = Inflate(before);
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> position(0, body.size() * 8 - 1);
  for (int i = 0; i < 2000; ++i) {
    std::string flipped = body;
    const size_t bit = position(random);
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    ExpectAllOrNothing(Compressed(flipped, Z_BEST_SPEED), before, "bit " + std::to_string(bit));
  }
}

TEST_F(DamagedStates, LengthsAndChecksums) {
  const std::string before = Save(*plug);
  const std::string body = Inflate(before);
  HoldNotes();
  const size_t infoLength = 962 + 4 + 12 + 3 * 23 + 38 + 4 + 48;
  struct TCase {
    const char* What;
    std::string Stream;
  } cases[] = {
      {"info text longer than its bound",
       Compressed(body.substr(0, infoLength) + Int32Bytes(MaxInfoTextBytes + 1) + body.substr(infoLength + 4))},
      {"info text length negative",
       Compressed(body.substr(0, infoLength) + Int32Bytes(-5) + body.substr(infoLength + 4))},
      {"info text longer than the stream",
       Compressed(body.substr(0, infoLength) + Int32Bytes(MaxInfoTextBytes) + body.substr(infoLength + 4))},
      {"checksum wrong", [&] {
         std::string s = before;
         s[s.size() - 1] = static_cast<char>(s[s.size() - 1] ^ 1);
         return s;
       }()},
      {"not zlib data", Int32Bytes(19) + body},
      {"an old version that stops early", OldState(4).substr(0, 3000)},
  };
  for (const TCase& c : cases) ExpectUntouched(c.Stream, before, c.What);
}

// ---------------------------------------------------------------------------
// Render quality: whichever comes first, the flag or the load, the operators
// end up with the high-quality tables.

TEST_F(StateStream, ShapesLoadedAtRenderQualityAreHighQuality) {
  Scramble(*plug);
  const std::string state = Save(*plug);
  for (bool flagFirst : {true, false}) {
    SCOPED_TRACE(flagFirst ? "flag, then load" : "load, then flag");
    TTestPlug* p = host.MakeEngine(44100, 5);
    if (flagFirst) p->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
    Load(*p, state);
    if (!flagFirst) p->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
    for (int32_t op = 0; op < OperatorCount; ++op) {
      EXPECT_EQ(p->Modules[op].RenderQuality, 1);
      ASSERT_NE(p->Modules[op].Shape, nullptr);
      EXPECT_EQ(p->Modules[op].Shape->Options.HighQuality, 1);
    }
    const intptr_t voice = p->TriggerVoice(host.Note(90), 9);
    ASSERT_NE(voice, 0);
    EXPECT_EQ(reinterpret_cast<TPlugVoice*>(voice)->Modules[0].Size, ShapeTableSize);
    p->DestroySelf();
  }
}

// The seed corpus of the state fuzz target (a host stream as it stands, or
// "BODY" and a body to compress): the built-in state, the older versions,
// and cut and refused streams.
TEST_F(StateStream, WriteFuzzSeeds) {
  const char* folder = std::getenv("TAVMIR_WRITE_STATE_SEEDS");
  if (!folder) GTEST_SKIP() << "set TAVMIR_WRITE_STATE_SEEDS to the corpus folder to write it";
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(std::filesystem::path(folder) / name, std::ios::binary) << bytes;
  };
  const std::string state = Save(*plug);
  write("builtin.dat", state);
  write("builtin_cut.dat", state.substr(0, state.size() / 2));
  write("refused.dat", Int32Bytes(2147483647));
  for (int32_t V : {5, 7, 8, 13, 14, 19}) write("v" + std::to_string(V) + ".dat", OldState(V));
  write("v1_cut.dat", OldState(1).substr(0, 2500));
  write("body_builtin_cut.bin", "BODY" + Inflate(state).substr(0, 4000));
}

}  // namespace
