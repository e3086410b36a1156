// The DX7 import from the host's side: tavmir-host's --dx7 BANK --voice N
// on render and state save, judged by the pitch of what it plays, its exit
// codes and messages; and, through the host library, the time a converted
// release takes and a render of every factory voice.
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

  std::vector<TPartial> RenderPartials(const fs::path& Bank, int Voice, int Note, double MaxHz, double MinRelative) {
    const fs::path wav = temp.Path() / "out.wav";
    const TRun run = Host({"render", "--dx7", Bank.string(), "--voice", std::to_string(Voice), "--notes",
                           std::to_string(Note) + ":0:1:100", "--tail", "0.5", "-o", wav.string()});
    EXPECT_EQ(run.Code, 0) << run.Err;
    int32_t rate = 0;
    const std::vector<float> x = ReadMonoWav(wav, rate);
    EXPECT_EQ(rate, 44100);
    // The second after the attack's first 0.1 s.
    return Partials(x, rate, static_cast<size_t>(rate / 10), MaxHz, MinRelative);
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
  // Coarse 0 is a ratio of 0.5: the lowest partial of note 60 is 130.8 Hz.
  const auto p = RenderPartials(Bank0(), 0, 60, 1000, 0.01);
  ASSERT_FALSE(p.empty());
  EXPECT_NEAR(p.front().Hz, 130.81, 0.5) << Describe(p);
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
// release rate of 57, a fall of 0.99 s.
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
    host = std::make_unique<TPluginHost>(library);
    ASSERT_TRUE(host->Start(THostSettings{})) << host->Error();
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
  host->ReleaseNote(tag, 127);  // a release velocity of 1.0: the release as long as it is
  const int64_t released = host->FramesRendered();
  while (host->VoiceAlive(tag) && host->FramesRendered() - released < 3 * 44100) host->RenderBlock();
  EXPECT_FALSE(host->VoiceAlive(tag));
  EXPECT_NEAR(double(host->FramesRendered() - released) / 44100.0, 0.99, 0.1);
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

}  // namespace
