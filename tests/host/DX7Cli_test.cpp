// The DX7 import from the host's side: tavmir-host's --dx7 BANK --voice N
// on render and state save, judged by the pitch of what it plays, its exit
// codes and messages; and, through the host library, the time a converted
// release takes, a render of every factory voice, and factory voices
// measured as they sound: the electric piano's decay, release and chorus,
// the brass's darkening up the keyboard.
#include "HostTestSupport.h"
#include "RunProgram.h"
#include "HexterRoms.h"
#include "PluginHost.h"
#include "PluginLibrary.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void WriteBytes(const fs::path& file, const Bytes& b) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// ---- What a WAV file holds

// The 32-bit float stereo file tavmir-host writes, as the mean of its two
// channels. Empty when it is not such a file.
std::vector<float> ReadMonoWav(const fs::path& file, int32_t& Rate) {
  const std::string b = ReadAll(file);
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
  };
  std::vector<float> mono;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return mono;
  bool floatStereo = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const size_t size = u32(at + 4);
    const size_t body = at + 8;
    if (body + size > b.size()) break;
    if (id == "fmt " && size >= 16) {
      const uint16_t format = u16(body), channels = u16(body + 2), bits = u16(body + 14);
      Rate = static_cast<int32_t>(u32(body + 4));
      floatStereo = (format == 3 || format == 0xFFFE) && channels == 2 && bits == 32;
    } else if (id == "data" && floatStereo) {
      for (size_t i = body; i + 8 <= body + size; i += 8) {
        float l, r;
        std::memcpy(&l, b.data() + i, 4);
        std::memcpy(&r, b.data() + i + 4, 4);
        mono.push_back(0.5f * (l + r));
      }
    }
    at = body + size + (size & 1);
  }
  return mono;
}

// The amplitude of frequency F (Hz) in Count samples from From, through a
// Hann window: a sine of amplitude A there gives A.
double Amplitude(const std::vector<float>& X, size_t From, size_t Count, double Rate, double F) {
  const double step = 2.0 * std::numbers::pi * F / Rate;
  const double wStep = 2.0 * std::numbers::pi / static_cast<double>(Count);
  double re = 0.0, im = 0.0, c = 1.0, s = 0.0;
  const double cs = std::cos(step), sn = std::sin(step);
  for (size_t i = 0; i < Count; ++i) {
    const double w = 0.5 - 0.5 * std::cos(wStep * static_cast<double>(i));
    const double v = w * X[From + i];
    re += v * c;
    im -= v * s;
    const double nc = c * cs - s * sn;
    s = s * cs + c * sn;
    c = nc;
  }
  return 4.0 * std::hypot(re, im) / static_cast<double>(Count);
}

struct TPartial {
  double Hz;
  double Level;  // amplitude
};

// The partials of one second of X from From between 20 Hz and MaxHz, each
// at least MinRelative of the strongest: a scan at 2 Hz (within the
// window's main lobe) and a refinement of each peak to 0.01 Hz.
std::vector<TPartial> Partials(const std::vector<float>& X, int32_t Rate, size_t From, double MaxHz,
                               double MinRelative) {
  const size_t count = static_cast<size_t>(Rate);
  std::vector<TPartial> partials;
  if (From + count > X.size()) return partials;
  std::vector<double> scan;
  for (double f = 20.0; f <= MaxHz; f += 2.0) scan.push_back(Amplitude(X, From, count, Rate, f));
  const double strongest = *std::max_element(scan.begin(), scan.end());
  for (size_t i = 1; i + 1 < scan.size(); ++i) {
    if (scan[i] < scan[i - 1] || scan[i] < scan[i + 1] || scan[i] < MinRelative * strongest) continue;
    double lo = 20.0 + 2.0 * (i - 1), hi = 20.0 + 2.0 * (i + 1);
    while (hi - lo > 0.01) {
      const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
      if (Amplitude(X, From, count, Rate, a) < Amplitude(X, From, count, Rate, b))
        lo = a;
      else
        hi = b;
    }
    const double f = 0.5 * (lo + hi);
    partials.push_back({f, Amplitude(X, From, count, Rate, f)});
  }
  return partials;
}

std::string Describe(const std::vector<TPartial>& P) {
  std::ostringstream text;
  for (const TPartial& p : P) text << p.Hz << " Hz (" << p.Level << ") ";
  return text.str();
}

// ---- The factory bank and a voice of our own

class DX7Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(TavmirFile)) GTEST_SKIP() << "no " << TavmirFile;
  }

  // bank0.bin: the first 4096 bytes of the factory ROM file, and the same
  // bank in its SysEx frame.
  bool WriteFactoryBank() {
    const auto banks = SplitHexterBanks(ReadHexterFile("dx7_roms.dx7"));
    if (banks.empty()) return false;
    WriteBytes(Bank0(), banks[0]);
    WriteBytes(temp.Path() / "bank0.syx", FrameHexterBank(banks[0]));
    return true;
  }
  fs::path Bank0() const { return temp.Path() / "bank0.bin"; }

  // The partials of the second from From of a note of velocity 100 held for
  // From + 1 s.
  std::vector<TPartial> RenderPartials(const fs::path& Bank, int Voice, int Note, double MaxHz, double MinRelative,
                                       double From = 0.1) {
    const fs::path wav = temp.Path() / "out.wav";
    const TRun run = Host({"render", "--dx7", Bank.string(), "--voice", std::to_string(Voice), "--notes",
                           std::to_string(Note) + ":0:" + std::to_string(From + 1.0) + ":100", "--tail", "0.5",
                           "-o", wav.string()});
    EXPECT_EQ(run.Code, 0) << run.Err;
    int32_t rate = 0;
    const std::vector<float> x = ReadMonoWav(wav, rate);
    EXPECT_EQ(rate, 44100);
    return Partials(x, rate, static_cast<size_t>(From * rate), MaxHz, MinRelative);
  }

  TTempFolder temp;
};

TEST_F(DX7Cli, ElectricPianoPlaysTheKeysPitch) {
  REQUIRE_HEXTER_DATA();
  ASSERT_TRUE(WriteFactoryBank());
  // Ratio 1.00 is word 10000, half the engine's unit: note 60 plays 261.6 Hz.
  for (const fs::path& bank : {Bank0(), temp.Path() / "bank0.syx"}) {
    SCOPED_TRACE(bank.string());
    const auto p = RenderPartials(bank, 10, 60, 1000, 0.01);
    ASSERT_FALSE(p.empty());
    EXPECT_NEAR(p.front().Hz, 261.63, 0.5) << Describe(p);
  }
}

TEST_F(DX7Cli, BrassStartsAnOctaveDown) {
  REQUIRE_HEXTER_DATA();
  ASSERT_TRUE(WriteFactoryBank());
  // Coarse 0 is a ratio of 0.5: the lowest partial of note 60 is 130.8 Hz,
  // 8.4 cents sharp by the detune of 14 (131.45 Hz). Its modulator's
  // envelope settles in the first half second.
  const auto p = RenderPartials(Bank0(), 0, 60, 1000, 0.01, 0.5);
  ASSERT_FALSE(p.empty());
  EXPECT_NEAR(p.front().Hz, 130.81 * std::exp2(8.4 / 1200), 0.2) << Describe(p);
}

TEST_F(DX7Cli, TubularBellsHoldAFixedPartial) {
  REQUIRE_HEXTER_DATA();
  ASSERT_TRUE(WriteFactoryBank());
  // Operator 5 is fixed at coarse 2, fine 51: 323.6 Hz on every key. It
  // sounds for the strike's first tens of milliseconds only, so the window
  // is the first 0.1 s. (At note 48 the voice's own sideband at 2.5 x
  // 130.8 Hz lies 3.4 Hz from it, closer than such a window can separate.)
  for (int note : {60, 72}) {
    SCOPED_TRACE(note);
    const fs::path wav = temp.Path() / "bells.wav";
    const TRun run = Host({"render", "--dx7", Bank0().string(), "--voice", "25", "--notes",
                           std::to_string(note) + ":0:1:100", "--tail", "0.5", "-o", wav.string()});
    ASSERT_EQ(run.Code, 0) << run.Err;
    int32_t rate = 0;
    const std::vector<float> x = ReadMonoWav(wav, rate);
    const size_t count = static_cast<size_t>(rate / 10);
    ASSERT_GE(x.size(), count);
    double lo = 300.0, hi = 350.0, best = 0.0;
    for (double f = lo; f <= 350.0; f += 0.5) {
      const double a = Amplitude(x, 0, count, rate, f);
      if (a > best) best = a, lo = f - 0.5, hi = f + 0.5;
    }
    while (hi - lo > 0.01) {
      const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
      if (Amplitude(x, 0, count, rate, a) < Amplitude(x, 0, count, rate, b))
        lo = a;
      else
        hi = b;
    }
    EXPECT_NEAR(0.5 * (lo + hi), 323.6, 0.5);
    EXPECT_GT(best, 0.01);
  }
}

TEST_F(DX7Cli, StateSaveHoldsTheConvertedPreset) {
  REQUIRE_HEXTER_DATA();
  ASSERT_TRUE(WriteFactoryBank());
  const fs::path state = temp.Path() / "ep.dat";
  const TRun save = Host({"state", "save", state.string(), "--dx7", Bank0().string(), "--voice", "10"});
  ASSERT_EQ(save.Code, 0) << save.Err;
  const TRun params = Host({"params", "--state", state.string()});
  ASSERT_EQ(params.Code, 0) << params.Err;
  std::istringstream lines(params.Out);
  std::vector<std::string> values;
  for (std::string line; std::getline(lines, line);) values.push_back(line.substr(line.rfind('\t') + 1));
  ASSERT_GE(values.size(), 3u);
  EXPECT_EQ(values[0], "78");  // master level of three carriers
  EXPECT_EQ(values[2], "0");   // master pitch of transpose 24
}

TEST_F(DX7Cli, BadBanksAndOptionsExitWithOneMessage) {
  const fs::path garbage = temp.Path() / "garbage.bin";
  WriteBytes(garbage, Bytes(100, 0x11));
  // A bank of 32 voices of our own: raw voices with blank names.
  const fs::path bank = temp.Path() / "raw32.bin";
  WriteBytes(bank, Bytes(32 * 155, 0));
  const fs::path out = temp.Path() / "out.dat";
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    std::string Says;
  };
  const std::string g = garbage.string(), b = bank.string(), o = out.string();
  const TCase cases[] = {
      {{"state", "save", o, "--dx7", (temp.Path() / "missing.syx").string(), "--voice", "0"}, 2, "missing.syx"},
      {{"state", "save", o, "--dx7", b, "--voice", "32"}, 2, "voice 32 out of range (" + b + " holds 32 voices)"},
      {{"state", "save", o, "--dx7", b, "--voice", "1", "--state", g}, 2, "--state"},
      {{"render", "--dx7", b, "--voice", "32", "--notes", "60:0:1:100", "-o", (temp.Path() / "x.wav").string()},
       2, "out of range"},
      {{"state", "save", o, "--dx7", g, "--voice", "0"}, 1, "cannot read DX7 bank " + g},
      {{"render", "--dx7", g, "--voice", "0", "--notes", "60:0:1:100", "-o", (temp.Path() / "x.wav").string()},
       1, "cannot read DX7 bank " + g},
  };
  for (const TCase& c : cases) {
    std::string line;
    for (const auto& a : c.Args) line += " " + a;
    SCOPED_TRACE(line);
    const TRun run = Host(c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(temp.Path() / "x.wav"));
  }
  // The same bank converts fine with a voice it holds.
  const TRun ok = Host({"state", "save", o, "--dx7", b, "--voice", "31"});
  EXPECT_EQ(ok.Code, 0) << ok.Err;
  EXPECT_TRUE(fs::exists(out));
}

// ---- Through the host library

// One voice in the DX7's single-voice order (operator 6 first): algorithm
// 32, operator 1 alone sounding at full level with L1-L3 99, L4 0 and a
// release rate of 57, a fall over the 99 levels in 0.575 s.
Bytes ReleaseTestVoice() {
  Bytes v(155, 0);
  for (int op = 0; op < 6; ++op) {
    uint8_t* o = v.data() + op * 21;
    o[18] = 1;   // coarse 1
    o[20] = 7;   // no detune
  }
  uint8_t* op1 = v.data() + 5 * 21;
  const uint8_t block[] = {99, 99, 99, 57, 99, 99, 99, 0, 39, 0, 0, 0, 0, 0, 0, 0, 99, 0, 1, 0, 7};
  std::copy(std::begin(block), std::end(block), op1);
  v[134] = 31;  // algorithm 32
  v[144] = 24;  // no transpose
  const char name[] = "RELEASE   ";
  std::copy(name, name + 10, v.begin() + 145);
  return v;
}

class DX7Engine : public DX7Cli {
 protected:
  void SetUp() override {
    DX7Cli::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(library.Open(TavmirFile)) << library.Error();
    Restart(THostSettings{});
  }
  void Restart(const THostSettings& Settings) {
    if (host) host->Destroy();
    host = std::make_unique<TPluginHost>(library);
    ASSERT_TRUE(host->Start(Settings)) << host->Error();
  }

  // Voice Voice of the factory bank 0 converted (with the scaling depths of
  // every operator set to 0 when Unscaled), Note at velocity 100 held for
  // Held seconds, released with ReleaseVelocity and rendered for Tail more;
  // the mean of the two channels.
  std::vector<float> RenderFactoryNote(int Voice, int Note, double Held, double Tail, int ReleaseVelocity = 64,
                                       bool Unscaled = false) {
    std::vector<float> mono;
    const auto banks = SplitHexterBanks(ReadHexterFile("dx7_roms.dx7"));
    if (banks.empty()) return mono;
    Bytes bank = banks[0];
    if (Unscaled)
      for (int op = 0; op < 6; ++op) bank[Voice * 128 + op * 17 + 9] = bank[Voice * 128 + op * 17 + 10] = 0;
    const fs::path file = temp.Path() / "factory.bin";
    WriteBytes(file, bank);
    if (ReadBank(file) != 32 || host->Dispatch(HPM_ConvertDX7Voice, Voice, 0) != 1) return mono;
    const intptr_t tag = host->StartNote(Note, 100);
    if (tag == 0) return mono;
    auto render = [&](double Seconds) {
      for (int64_t left = static_cast<int64_t>(Seconds * 44100); left > 0;) {
        const int32_t n = host->RenderBlock(static_cast<int32_t>(std::min<int64_t>(256, left)));
        if (n <= 0) break;
        for (int32_t i = 0; i < n; ++i) mono.push_back(0.5f * (host->Output()[2 * i] + host->Output()[2 * i + 1]));
        left -= n;
      }
    };
    render(Held);
    host->ReleaseNote(tag, ReleaseVelocity);
    render(Tail);
    if (host->VoiceAlive(tag)) host->KillNote(tag);
    return mono;
  }
  void TearDown() override {
    if (host) host->Destroy();
  }

  intptr_t ReadBank(const fs::path& File) {
    return host->Dispatch(HPM_ReadDX7File, 0, reinterpret_cast<intptr_t>(File.c_str()));
  }

  // Renders Seconds in blocks; answers the output's mean square.
  double RenderFor(double Seconds, bool& Finite) {
    const int64_t frames = static_cast<int64_t>(Seconds * 44100);
    double sum = 0.0;
    int64_t done = 0;
    while (done < frames) {
      const int32_t n = host->RenderBlock(static_cast<int32_t>(std::min<int64_t>(256, frames - done)));
      if (n <= 0) break;
      for (int32_t i = 0; i < 2 * n; ++i) {
        const float s = host->Output()[i];
        Finite = Finite && std::isfinite(s);
        sum += double(s) * s;
      }
      done += n;
    }
    return done > 0 ? sum / (2.0 * double(done)) : 0.0;
  }

  TPluginLibrary library;
  std::unique_ptr<TPluginHost> host;
};

TEST_F(DX7Engine, ReleaseEndsAfterTheConvertedFallTime) {
  const fs::path file = temp.Path() / "release.bin";
  WriteBytes(file, ReleaseTestVoice());
  ASSERT_EQ(ReadBank(file), 1);
  const intptr_t tag = host->StartNote(60, 100);
  ASSERT_NE(tag, 0);
  bool finite = true;
  RenderFor(0.5, finite);
  ASSERT_TRUE(host->VoiceAlive(tag));
  host->ReleaseNote(tag, 127);
  const int64_t released = host->FramesRendered();
  while (host->VoiceAlive(tag) && host->FramesRendered() - released < 3 * 44100) host->RenderBlock();
  EXPECT_FALSE(host->VoiceAlive(tag));
  // q = floor(41 x 57 / 64) = 36: 4 x 2^9 x 2.69 internal units a second, 32 a level.
  EXPECT_NEAR(double(host->FramesRendered() - released) / 44100.0, 32.0 * 99 / (4 * 512 * 2.69), 0.05);
  EXPECT_TRUE(finite);
}

TEST_F(DX7Engine, EveryFactoryVoiceSounds) {
  REQUIRE_HEXTER_DATA();
  const auto banks = SplitHexterBanks(ReadHexterFile("dx7_roms.dx7"));
  ASSERT_EQ(banks.size(), 4u);
  for (size_t b = 0; b < banks.size(); ++b) {
    const fs::path file = temp.Path() / ("bank" + std::to_string(b) + ".bin");
    WriteBytes(file, banks[b]);
    ASSERT_EQ(ReadBank(file), 32);
    int silent = 0;
    for (int32_t v = 0; v < 32; ++v) {
      SCOPED_TRACE("bank " + std::to_string(b) + " voice " + std::to_string(v));
      ASSERT_EQ(host->Dispatch(HPM_ConvertDX7Voice, v, 0), 1);
      const intptr_t tag = host->StartNote(60, 100);
      bool finite = true;
      double power = RenderFor(0.5, finite);
      if (tag) host->ReleaseNote(tag, 127);
      power = (power * 0.5 + RenderFor(0.2, finite) * 0.2) / 0.7;
      if (tag && host->VoiceAlive(tag)) host->KillNote(tag);
      EXPECT_TRUE(finite);
      if (std::sqrt(power) < 1e-4) ++silent;
    }
    EXPECT_LE(silent, 2) << "bank " << b;
  }
}

// ---- Factory voices as they sound

constexpr double Rate = 44100.0;

double Rms(const std::vector<float>& X, double From, double To) {
  const size_t a = static_cast<size_t>(std::max(From, 0.0) * Rate);
  const size_t b = std::min(X.size(), static_cast<size_t>(To * Rate));
  double sum = 0.0;
  for (size_t i = a; i < b; ++i) sum += double(X[i]) * X[i];
  return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
}

double DB(double Ratio) { return 20.0 * std::log10(Ratio); }

// The electric piano's carriers, detuned by 10 steps, beat at about 1.8 Hz;
// its level is taken over one beat period, 0.55 s, centred on the time and
// kept inside the held part.
constexpr double BeatPeriod = 0.55;
double HeldLevel(const std::vector<float>& X, double At, double Held) {
  const double from = std::clamp(At - BeatPeriod / 2, 0.0, Held - BeatPeriod);
  return Rms(X, from, from + BeatPeriod);
}

// Seconds from Held to the end of the last 10 ms window that is less than
// 40 dB below the last beat period before it (the beat goes on in the
// release, and its troughs do not count).
double ReleaseTime40(const std::vector<float>& X, double Held) {
  const double before = HeldLevel(X, Held, Held);
  double end = Held;
  for (double t = Held; t + 0.01 <= X.size() / Rate; t += 0.002)
    if (Rms(X, t, t + 0.01) >= 0.01 * before) end = t + 0.01;
  return end - Held;
}

TEST_F(DX7Engine, ElectricPianoDecaysAndReleasesAtItsRates) {
  REQUIRE_HEXTER_DATA();
  // The oscillators run free (the voice's key sync is off), so the beat
  // starts where the engine's phases stand: each note is the first of a
  // fresh instance.
  const double held = 3.0;
  for (bool renderQuality : {false, true}) {
    THostSettings settings;
    settings.RenderQuality = renderQuality;
    double firstRelease = -1.0;
    for (int releaseVelocity : {0, 64, 127}) {
      Restart(settings);
      SCOPED_TRACE(::testing::Message() << (renderQuality ? "render" : "draft") << " quality, release velocity "
                                        << releaseVelocity);
      const std::vector<float> x = RenderFactoryNote(10, 60, held, 1.5, releaseVelocity);
      ASSERT_GE(x.size(), static_cast<size_t>(4.4 * Rate));
      const double start = HeldLevel(x, 0.1, held);
      ASSERT_GT(start, 1e-3);
      const double at2 = DB(HeldLevel(x, 2.0, held) / start), at29 = DB(HeldLevel(x, 2.9, held) / start);
      EXPECT_LE(at2, -2.5);
      EXPECT_GE(at2, -6.0);
      EXPECT_LE(at29, -4.0);
      EXPECT_GE(at29, -8.0);
      const double release = ReleaseTime40(x, held);
      EXPECT_GE(release, 0.3);
      EXPECT_LE(release, 0.8);
      if (firstRelease < 0) firstRelease = release;
      EXPECT_NEAR(release, firstRelease, 0.005) << "the release does not follow the release velocity";
    }
  }
}

TEST_F(DX7Engine, ElectricPianoCarriersBeat) {
  REQUIRE_HEXTER_DATA();
  const std::vector<float> x = RenderFactoryNote(10, 60, 4.0, 0.1);
  ASSERT_GE(x.size(), static_cast<size_t>(4.0 * Rate));
  // The amplitude of the summed output around the fundamental, every 10 ms
  // over 8 of its periods, in decibels and with its straight-line decay
  // taken out.
  const double f0 = 261.63, hop = 0.01;
  const size_t span = static_cast<size_t>(8 * Rate / f0 + 0.5);
  std::vector<double> level;
  for (double t = 0.2; t + span / Rate <= 4.0; t += hop) {
    const size_t a = static_cast<size_t>(t * Rate);
    double re = 0.0, im = 0.0;
    for (size_t i = a; i < a + span; ++i) {
      const double phase = 2.0 * std::numbers::pi * f0 * double(i) / Rate;
      re += x[i] * std::cos(phase);
      im -= x[i] * std::sin(phase);
    }
    level.push_back(DB(std::hypot(re, im) / double(span) + 1e-12));
  }
  const double n = double(level.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < level.size(); ++i) sx += i, sy += level[i], sxx += double(i) * i, sxy += i * level[i];
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), offset = (sy - slope * sx) / n;
  double best = 0.0, bestHz = 0.0;
  for (double f = 0.5; f <= 5.0; f += 0.01) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < level.size(); ++i) {
      const double v = level[i] - (offset + slope * i);
      re += v * std::cos(2.0 * std::numbers::pi * f * i * hop);
      im -= v * std::sin(2.0 * std::numbers::pi * f * i * hop);
    }
    if (std::hypot(re, im) > best) best = std::hypot(re, im), bestHz = f;
  }
  EXPECT_GE(bestHz, 1.5);
  EXPECT_LE(bestHz, 2.3);
  EXPECT_GT(2.0 * best / n, 1.0) << "a beat of at least 1 dB";
}

// The levels in decibels of harmonics 1..8 of F0 at At, each as the mean
// power of 0.1 s windows over the half second around it (the carriers'
// detune makes each harmonic beat).
std::vector<double> HarmonicLevels(const std::vector<float>& X, double F0, double At) {
  std::vector<double> levels;
  const size_t count = static_cast<size_t>(Rate / 10);
  for (int h = 1; h <= 8; ++h) {
    double power = 0.0;
    int windows = 0;
    for (double t = At - 0.25; t + 0.1 <= At + 0.25 + 1e-9; t += 0.025, ++windows) {
      const double a = Amplitude(X, static_cast<size_t>(t * Rate), count, Rate, h * F0);
      power += a * a;
    }
    levels.push_back(10.0 * std::log10(power / windows + 1e-30));
  }
  return levels;
}

// The mean fall per harmonic: the least-squares slope of the levels.
double FallPerHarmonic(const std::vector<double>& Levels) {
  const double n = double(Levels.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < Levels.size(); ++i) {
    const double h = double(i + 1);
    sx += h, sy += Levels[i], sxx += h * h, sxy += h * Levels[i];
  }
  return -(n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST_F(DX7Engine, BrassDarkensUpTheKeyboardAndKeepsItsMiddle) {
  REQUIRE_HEXTER_DATA();
  // Note 96: operator 6, which modulates three carriers, is 9 steps lower
  // (its right depth 50 on the falling exponential curve).
  const std::vector<float> high = RenderFactoryNote(0, 96, 2.0, 0.1);
  const std::vector<float> highUnscaled = RenderFactoryNote(0, 96, 2.0, 0.1, 64, true);
  ASSERT_GE(high.size(), static_cast<size_t>(2.0 * Rate));
  ASSERT_GE(highUnscaled.size(), static_cast<size_t>(2.0 * Rate));
  const double f96 = 440.0 * std::exp2((96 - 69) / 12.0);
  const double fall = FallPerHarmonic(HarmonicLevels(high, f96, 1.5));
  const double fallUnscaled = FallPerHarmonic(HarmonicLevels(highUnscaled, f96, 1.5));
  EXPECT_GE(fall, 5.5);
  EXPECT_LE(fall, 14.0);
  EXPECT_GE(fall - fallUnscaled, 4.0) << fall << " against " << fallUnscaled << " unscaled";

  // Note 60 lies next to the break point: the scaling leaves it alone.
  const double f60 = 440.0 * std::exp2((60 - 69) / 12.0);
  const std::vector<double> middle = HarmonicLevels(RenderFactoryNote(0, 60, 2.0, 0.1), f60, 1.5);
  const std::vector<double> unscaled = HarmonicLevels(RenderFactoryNote(0, 60, 2.0, 0.1, 64, true), f60, 1.5);
  EXPECT_NEAR(middle[2] - middle[0], unscaled[2] - unscaled[0], 3.0);
}

}  // namespace
