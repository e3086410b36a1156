// The DX7 voice data reader: every accepted form built here from known voice
// records, truncated and garbled data that must fail and keep the bank loaded
// before, the clamping and naming of stored voices, and the file form. The
// same builders write the fuzz target's seed corpus.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dx7/DX7_SYSEX.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Builders: voice records and the byte forms they travel in.

// Voice i with every field at a value of its range that differs from its
// neighbours', and the name "VOICE " + i in four digits.
TDX7Voice MakeVoice(int i) {
  int j = 0;
  auto next = [&](int max) { return static_cast<uint8_t>((i * 13 + (j++) * 7 + 1) % (max + 1)); };
  TDX7Voice v;
  for (auto& op : v.Operators) {
    for (auto& r : op.Rates) r = next(99);
    for (auto& l : op.Levels) l = next(99);
    op.BreakPoint = next(99);
    op.LeftDepth = next(99);
    op.RightDepth = next(99);
    op.LeftCurve = next(3);
    op.RightCurve = next(3);
    op.RateScaling = next(7);
    op.AmpModSensitivity = next(3);
    op.KeyVelocitySensitivity = next(7);
    op.OutputLevel = next(99);
    op.Mode = next(1);
    op.Coarse = next(31);
    op.Fine = next(99);
    op.Detune = next(14);
  }
  for (auto& r : v.PitchRates) r = next(99);
  for (auto& l : v.PitchLevels) l = next(99);
  v.Algorithm = next(31);
  v.Feedback = next(7);
  v.KeySync = next(1);
  v.LFOSpeed = next(99);
  v.LFODelay = next(99);
  v.LFOPitchModDepth = next(99);
  v.LFOAmpModDepth = next(99);
  v.LFOKeySync = next(1);
  v.LFOWave = next(5);
  v.PitchModSensitivity = next(7);
  v.Transpose = next(48);
  char name[16];
  std::snprintf(name, sizeof name, "VOICE %04d", i % 10000);
  v.Name.Length = 10;
  std::copy(name, name + 10, v.Name.Chars.begin());
  return v;
}

void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

Bytes OperatorBlock(const TDX7Operator& op) {
  Bytes b(op.Rates.begin(), op.Rates.end());
  b.insert(b.end(), op.Levels.begin(), op.Levels.end());
  for (uint8_t x : {op.BreakPoint, op.LeftDepth, op.RightDepth, op.LeftCurve, op.RightCurve,
                    op.RateScaling, op.AmpModSensitivity, op.KeyVelocitySensitivity,
                    op.OutputLevel, op.Mode, op.Coarse, op.Fine, op.Detune})
    b.push_back(x);
  return b;
}

Bytes NameBytes(const TDX7Voice& v) {
  Bytes b(v.Name.Chars.begin(), v.Name.Chars.begin() + v.Name.Length);
  b.resize(10, ' ');
  return b;
}

// The 155 bytes of the DX7's own single-voice order: operator 6 first.
Bytes SingleVoiceData(const TDX7Voice& v) {
  Bytes b;
  for (int k = 5; k >= 0; --k) Append(b, OperatorBlock(v.Operators[k]));
  b.insert(b.end(), v.PitchRates.begin(), v.PitchRates.end());
  b.insert(b.end(), v.PitchLevels.begin(), v.PitchLevels.end());
  for (uint8_t x : {v.Algorithm, v.Feedback, v.KeySync, v.LFOSpeed, v.LFODelay,
                    v.LFOPitchModDepth, v.LFOAmpModDepth, v.LFOKeySync, v.LFOWave,
                    v.PitchModSensitivity, v.Transpose})
    b.push_back(x);
  Append(b, NameBytes(v));
  return b;
}

// The 128 bytes of a voice in a packed bank.
Bytes PackedVoice(const TDX7Voice& v) {
  Bytes b;
  for (int k = 5; k >= 0; --k) {
    const TDX7Operator& op = v.Operators[k];
    b.insert(b.end(), op.Rates.begin(), op.Rates.end());
    b.insert(b.end(), op.Levels.begin(), op.Levels.end());
    for (int x : {int(op.BreakPoint), int(op.LeftDepth), int(op.RightDepth),
                  op.LeftCurve | op.RightCurve << 2, op.RateScaling | op.Detune << 3,
                  op.AmpModSensitivity | op.KeyVelocitySensitivity << 2, int(op.OutputLevel),
                  op.Mode | op.Coarse << 1, int(op.Fine)})
      b.push_back(static_cast<uint8_t>(x));
  }
  b.insert(b.end(), v.PitchRates.begin(), v.PitchRates.end());
  b.insert(b.end(), v.PitchLevels.begin(), v.PitchLevels.end());
  for (int x : {int(v.Algorithm), v.Feedback | v.KeySync << 3, int(v.LFOSpeed), int(v.LFODelay),
                int(v.LFOPitchModDepth), int(v.LFOAmpModDepth),
                v.LFOKeySync | v.LFOWave << 1 | v.PitchModSensitivity << 4, int(v.Transpose)})
    b.push_back(static_cast<uint8_t>(x));
  Append(b, NameBytes(v));
  return b;
}

uint8_t Checksum(const Bytes& data) {
  unsigned sum = 0;
  for (uint8_t x : data) sum += x;
  return static_cast<uint8_t>((128 - sum % 128) % 128);
}

Bytes Frame(uint8_t channel, uint8_t format, uint8_t countHigh, uint8_t countLow,
            const Bytes& data) {
  Bytes b{0xF0, 0x43, channel, format, countHigh, countLow};
  Append(b, data);
  b.push_back(Checksum(data));
  b.push_back(0xF7);
  return b;
}

Bytes PackedVoices(int count, int first = 0) {
  Bytes b;
  for (int i = 0; i < count; ++i) Append(b, PackedVoice(MakeVoice(first + i)));
  return b;
}

Bytes RawVoices(int count) {
  Bytes b;
  for (int i = 0; i < count; ++i) Append(b, SingleVoiceData(MakeVoice(i)));
  return b;
}

Bytes FramedBank(uint8_t channel, int voices = DX7BankVoices) {
  return Frame(channel, 9, 0x20, 0x00, PackedVoices(voices));
}

Bytes SingleMessages(int count, uint8_t channel, int first = 0) {
  Bytes b;
  for (int i = 0; i < count; ++i) Append(b, Frame(channel, 0, 0x01, 0x1B, SingleVoiceData(MakeVoice(first + i))));
  return b;
}

Bytes With(Bytes b, std::function<void(Bytes&)> change) {
  change(b);
  return b;
}

TMemoryStream StreamOf(const Bytes& b, size_t prefix = 0) {
  TMemoryStream s;
  const Bytes junk(prefix, 0x5A);
  if (!junk.empty()) s.WriteBuffer(junk.data(), static_cast<int32_t>(junk.size()));
  if (!b.empty()) s.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  s.SetPosition(static_cast<int64_t>(prefix));
  return s;
}

// ---- Accepted forms

struct TValidCase {
  const char* Name;
  Bytes Data;
  int32_t Voices;
  uint8_t Channel;
};

std::vector<TValidCase> ValidCases() {
  return {
      {"raw bank", PackedVoices(32), 32, 0},
      {"raw bank with a trailing byte", With(PackedVoices(32), [](Bytes& b) { b.push_back(0x33); }), 32, 0},
      {"bank dump", FramedBank(5), 32, 5},
      {"bank dump with a wrong checksum", With(FramedBank(5), [](Bytes& b) { b[b.size() - 2] ^= 0x55; }), 32, 5},
      {"bank dump channel in the low bits", FramedBank(0x3C), 32, 12},
      {"bank dump of two voices", FramedBank(2, 2), 2, 2},
      {"one raw voice", RawVoices(1), 1, 0},
      {"two raw voices", RawVoices(2), 2, 0},
      {"largest raw data", RawVoices(211), 211, 0},
      {"one single-voice dump", SingleMessages(1, 3), 1, 3},
      {"two single-voice dumps", SingleMessages(2, 3), 2, 3},
  };
}

TEST(DX7Loader, StartsEmpty) {
  TDX7Loader loader;
  EXPECT_EQ(loader.Count(), 0);
  EXPECT_EQ(loader.Channel, 255);
  TDX7Voice v = MakeVoice(1);
  EXPECT_FALSE(loader.GetVoice(0, v));
  EXPECT_EQ(v, MakeVoice(1));
}

TEST(DX7Loader, ReadsEveryForm) {
  for (const TValidCase& c : ValidCases()) {
    SCOPED_TRACE(c.Name);
    // Reading starts at the stream's position.
    TMemoryStream s = StreamOf(c.Data, 3);
    TDX7Loader loader;
    ASSERT_TRUE(loader.LoadDX7Stream(s));
    EXPECT_EQ(s.Position(), s.Size());
    ASSERT_EQ(loader.Count(), c.Voices);
    EXPECT_EQ(loader.Channel, c.Channel);
    for (int32_t i = 0; i < c.Voices; ++i) {
      TDX7Voice v;
      ASSERT_TRUE(loader.GetVoice(i, v));
      ASSERT_EQ(v, MakeVoice(i)) << "voice " << i;
    }
    TDX7Voice untouched = MakeVoice(999);
    EXPECT_FALSE(loader.GetVoice(c.Voices, untouched));
    EXPECT_FALSE(loader.GetVoice(-1, untouched));
    EXPECT_EQ(untouched, MakeVoice(999));
  }
}

// ---- Refused data

struct TBadCase {
  const char* Name;
  Bytes Data;
};

std::vector<TBadCase> BadCases() {
  const Bytes bank = FramedBank(5);
  const Bytes single = SingleMessages(1, 3);
  return {
      {"empty", {}},
      {"five bytes", Bytes{0xF0, 0x43, 0x00, 0x09, 0x20}},
      {"100 bytes not starting with F0", Bytes(100, 0x10)},
      {"bank dump without its closing F7", With(bank, [](Bytes& b) { b.back() = 0x00; })},
      {"bank dump cut by one byte", Bytes(bank.begin(), bank.end() - 1)},
      {"bank dump cut inside its header", Bytes(bank.begin(), bank.begin() + 5)},
      {"bank dump cut after its header", Bytes(bank.begin(), bank.begin() + 130)},
      {"bank dump of another maker", With(bank, [](Bytes& b) { b[1] = 0x42; })},
      {"bank dump of another format", With(bank, [](Bytes& b) { b[3] = 0x01; })},
      {"frame holding no voice", Bytes{0xF0, 0x43, 0x00, 0x09, 0x20, 0x00, 0x00, 0xF7}},
      {"single-voice dump without its closing F7", With(single, [](Bytes& b) { b.back() = 0xF8; })},
      {"single-voice dump cut by one byte", Bytes(single.begin(), single.end() - 1)},
      {"single-voice dump of another size", With(single, [](Bytes& b) { b[5] = 0x1C; })},
      // Header, 154 data bytes and the F7: a count of 155 but no whole message.
      {"single-voice frame holding no voice",
       With(Bytes(161, 0x01), [](Bytes& b) {
         b[0] = 0xF0, b[1] = 0x43, b[2] = 0, b[3] = 0, b[4] = 0x01, b[5] = 0x1B, b[6] = 0xF7;
       })},
      {"two raw banks", PackedVoices(64)},
      {"raw data too long for its count", Bytes(155 * 212, 0)},
      // 155 x 32768 bytes: a count of 32768 reads as 0 in 7 + 8 bits.
      {"raw data of 32768 voices", Bytes(155 * 32768, 0)},
  };
}

TEST(DX7Loader, RefusesBadDataAndKeepsTheBank) {
  for (const TBadCase& c : BadCases()) {
    SCOPED_TRACE(c.Name);
    TDX7Loader loader;
    TMemoryStream before = StreamOf(SingleMessages(1, 7, 77));
    ASSERT_TRUE(loader.LoadDX7Stream(before));

    TMemoryStream s = StreamOf(c.Data, 3);
    bool accepted = true;
    EXPECT_NO_THROW(accepted = loader.LoadDX7Stream(s));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(s.Position(), 3);
    ASSERT_EQ(loader.Count(), 1);
    EXPECT_EQ(loader.Channel, 7);
    EXPECT_EQ(loader.Voices[0], MakeVoice(77));
  }
}

// A stream whose size promises 100 bytes more than it delivers.
class TShortStream : public TStream {
 public:
  explicit TShortStream(Bytes data) : data_(std::move(data)) {}
  using TStream::Seek;
  int32_t Read(void* buffer, int32_t count) override {
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(data_.size()) - position_, 0, count);
    std::copy_n(data_.begin() + position_, n, static_cast<uint8_t*>(buffer));
    position_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, int origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
    if (base + offset < 0) return -1;
    return position_ = base + offset;
  }
  int64_t Size() override { return static_cast<int64_t>(data_.size()) + 100; }

 private:
  Bytes data_;
  int64_t position_ = 0;
};

TEST(DX7Loader, StreamShorterThanItsSizeRaisesAndKeepsTheBank) {
  TDX7Loader loader;
  TMemoryStream before = StreamOf(FramedBank(4));
  ASSERT_TRUE(loader.LoadDX7Stream(before));

  const Bytes bank = PackedVoices(32);
  TShortStream s(Bytes(bank.begin(), bank.end() - 100));  // reports 4096 bytes
  EXPECT_THROW(loader.LoadDX7Stream(s), EStreamError);
  EXPECT_EQ(loader.Count(), 32);
  EXPECT_EQ(loader.Channel, 4);
}

// ---- Unpacking and storing

TEST(DX7Voice, UnpacksBitFieldsAndDropsStrayBits) {
  // Every packed field at its widest, bit 7 set everywhere it is not a field.
  const uint8_t p[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                         0xF0 | 2 << 2 | 1, 0x80 | 13 << 3 | 6, 0xE0 | 5 << 2 | 3, 99,
                         0xC0 | 30 << 1 | 1, 98};
  uint8_t o[21] = {};
  UnpackDX7Operator(std::span<const uint8_t, 17>(p), std::span<uint8_t, 21>(o));
  const uint8_t expected[21] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2, 6, 3, 5, 99, 1, 30, 98, 13};
  EXPECT_TRUE(std::equal(std::begin(o), std::end(o), std::begin(expected)));

  Bytes packed = PackedVoice(MakeVoice(3));
  packed[111] |= 0xF0;  // stray bits above feedback and key sync
  packed[116] |= 0x80;  // and above the LFO fields
  std::array<uint8_t, DX7VoiceDataSize> data{};
  UnpackDX7Voice(std::span<const uint8_t, 128>(packed.data(), 128), data);
  TDX7Voice v;
  StoreDX7Voice(v, data, 3);
  EXPECT_EQ(v, MakeVoice(3));
}

TEST(DX7Voice, StoreClampsEveryParameterToItsRange) {
  std::array<uint8_t, DX7VoiceDataSize> data;
  data.fill(0xFF);
  TDX7Voice v;
  StoreDX7Voice(v, data, 0);
  for (const TDX7Operator& op : v.Operators) {
    const Bytes block = OperatorBlock(op);
    EXPECT_EQ(block, (Bytes{99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 3, 3, 7, 3, 7, 99, 1, 31, 99, 14}));
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v.PitchRates[i], 99);
    EXPECT_EQ(v.PitchLevels[i], 99);
  }
  const Bytes params{v.Algorithm, v.Feedback, v.KeySync, v.LFOSpeed, v.LFODelay,
                     v.LFOPitchModDepth, v.LFOAmpModDepth, v.LFOKeySync, v.LFOWave,
                     v.PitchModSensitivity, v.Transpose};
  EXPECT_EQ(params, (Bytes{31, 7, 1, 99, 99, 99, 99, 1, 5, 7, 48}));
  EXPECT_EQ(v.NameText(), "??????????");
}

TEST(DX7Voice, StoreNames) {
  struct TCase {
    const char* Bytes10;  // exactly ten bytes, zeros included
    int32_t Index;
    const char* Name;
  } cases[] = {
      {"          ", 4, "Patch 4"},
      {"\0\0\0\0\0\0\0\0\0\0", 12, "Patch 12"},
      {"\0BRASS    ", 31, "Patch 31"},
      {"          ", 123456, "Patch 1234"},
      {"         X", 4, "         X"},
      {"E.PIANO 1 ", 10, "E.PIANO 1 "},
      {"AB\0CDEFGHI", 0, "AB"},
      {"A\x7F" "B\x1F" "C\xA5\xFFZ~ ", 0, "A?B?C??Z~ "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::array<uint8_t, DX7VoiceDataSize> data{};
    std::copy(c.Bytes10, c.Bytes10 + 10, data.begin() + DX7ParamCount);
    TDX7Voice v;
    StoreDX7Voice(v, data, c.Index);
    EXPECT_EQ(v.NameText(), c.Name);
    EXPECT_LE(v.Name.Length, 10);
  }
}

TEST(DX7Loader, BlankNameInABankIsNamedByItsIndex) {
  Bytes bank = PackedVoices(32);
  std::fill(bank.begin() + 4 * 128 + 118, bank.begin() + 5 * 128, ' ');
  TMemoryStream s = StreamOf(bank);
  TDX7Loader loader;
  ASSERT_TRUE(loader.LoadDX7Stream(s));
  EXPECT_EQ(loader.Voices[4].NameText(), "Patch 4");
  EXPECT_EQ(loader.Voices[5].NameText(), "VOICE 0005");
}

// ---- Files

std::filesystem::path WriteFile(const std::string& name, const Bytes& b) {
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}

TEST(DX7Loader, ReadsAReadOnlyFile) {
  const auto path = WriteFile("dx7_bank_readonly.syx", FramedBank(9));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  TDX7Loader loader;
  EXPECT_TRUE(loader.LoadDX7File(path.string()));
  EXPECT_EQ(loader.Count(), 32);
  EXPECT_EQ(loader.Channel, 9);
  std::filesystem::remove(path);
}

TEST(DX7Loader, FileThatCannotBeOpenedRaisesAndKeepsTheBank) {
  const auto good = WriteFile("dx7_bank_good.bin", RawVoices(2));
  const auto bad = WriteFile("dx7_bank_bad.bin", Bytes(100, 0x10));
  TDX7Loader loader;
  ASSERT_TRUE(loader.LoadDX7File(good.string()));
  EXPECT_FALSE(loader.LoadDX7File(bad.string()));
  EXPECT_THROW(loader.LoadDX7File((std::filesystem::path(::testing::TempDir()) / "no such bank.syx").string()),
               EStreamError);
  EXPECT_EQ(loader.Count(), 2);
  EXPECT_EQ(loader.Channel, 0);
  std::filesystem::remove(good);
  std::filesystem::remove(bad);
}

// ---- The fuzz target's seeds: small inputs of our own making.

std::vector<std::pair<std::string, Bytes>> FuzzSeeds() {
  const Bytes single = SingleMessages(1, 3);
  return {
      {"raw_voice.bin", RawVoices(1)},
      {"raw_two_voices.bin", RawVoices(2)},
      {"single_voice.syx", SingleMessages(1, 3)},
      {"single_two_voices.syx", SingleMessages(2, 3)},
      {"bank.bin", PackedVoices(32)},
      {"bank_trailing.bin", With(PackedVoices(32), [](Bytes& b) { b.push_back(0); })},
      {"bank.syx", FramedBank(5)},
      {"bank_two_voices.syx", FramedBank(1, 2)},
      {"bank_two_voices_bad_end.syx", With(FramedBank(1, 2), [](Bytes& b) { b.back() = 0; })},
      {"single_voice_cut.syx", Bytes(single.begin(), single.end() - 1)},
  };
}

// With TAVMIR_WRITE_DX7_SEEDS set, writes the seeds into the corpus folder;
// otherwise checks that the corpus holds exactly them.
TEST(DX7Loader, FuzzCorpusIsOurOwn) {
  const std::filesystem::path folder =
      std::filesystem::path(TAVMIR_SOURCE_DIR) / "tests/fuzz/corpus/DX7Bank_fuzz";
  const bool write = std::getenv("TAVMIR_WRITE_DX7_SEEDS") != nullptr;
  if (write) std::filesystem::create_directories(folder);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
  for (const auto& [name, bytes] : FuzzSeeds()) {
    SCOPED_TRACE(name);
    if (write) {
      std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good());
      continue;
    }
    std::ifstream in(folder / name, std::ios::binary);
    ASSERT_TRUE(in.good());
    const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, bytes);
  }
  if (!write) {
    EXPECT_EQ(files, FuzzSeeds().size());
  }
}

}  // namespace
