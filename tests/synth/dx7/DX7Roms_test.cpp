// The DX7 reader on real banks: the factory ROM files of Debian's hexter
// package, split into 4096-byte banks here. Names are checked against a
// decoder of our own that reads them straight from the packed bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DX7TestPlug.h"
#include "dx7/DX7_SYSEX.h"
#include "HexterRoms.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The names of a packed bank: bytes 118-127 of each 128-byte voice.
std::vector<std::string> DecodeNames(const Bytes& Bank) {
  std::vector<std::string> names;
  for (size_t at = 0; at + 128 <= Bank.size(); at += 128)
    names.emplace_back(Bank.begin() + at + 118, Bank.begin() + at + 128);
  return names;
}

TMemoryStream StreamOf(const Bytes& b) {
  TMemoryStream s;
  if (!b.empty()) s.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  s.SetPosition(0);
  return s;
}

std::vector<std::string> LoadedNames(const TDX7Loader& Loader) {
  std::vector<std::string> names;
  for (const TDX7Voice& v : Loader.Voices) names.push_back(v.NameText());
  return names;
}

struct TRomFile {
  const char* Name;
  size_t Banks;
  size_t Rest;  // bytes after the last whole bank
};

const TRomFile RomFiles[] = {
    {"dx7_roms.dx7", 4, 0},
    {"tx7_roms.dx7", 2, 0},
    {"fb01_roms_converted_12.dx7", 3, 0},
    {"fb01_roms_converted_34.dx7", 3, 0},
    {"fb01_roms_converted_5.dx7", 1, 2048},
};

TEST(DX7Roms, EveryBankReadsWithItsNamesAndWholeFilesAreRefused) {
  REQUIRE_HEXTER_DATA();
  for (const TRomFile& f : RomFiles) {
    SCOPED_TRACE(f.Name);
    const Bytes file = ReadHexterFile(f.Name);
    ASSERT_FALSE(file.empty()) << "cannot read " << (HexterDataDir() / f.Name);
    Bytes rest;
    const auto banks = SplitHexterBanks(file, &rest);
    ASSERT_EQ(banks.size(), f.Banks);
    ASSERT_EQ(rest.size(), f.Rest);

    // A file of several banks has no frame, is not 4096 or 4097 bytes long
    // and is no multiple of 155: it is refused and keeps what was loaded.
    TDX7Loader loader;
    {
      TMemoryStream first = StreamOf(banks[0]);
      ASSERT_TRUE(loader.LoadDX7Stream(first));
    }
    TMemoryStream whole = StreamOf(file);
    EXPECT_FALSE(loader.LoadDX7Stream(whole));
    EXPECT_EQ(loader.Count(), 32);
    if (!rest.empty()) {
      TMemoryStream r = StreamOf(rest);
      EXPECT_FALSE(loader.LoadDX7Stream(r));
    }

    for (size_t b = 0; b < banks.size(); ++b) {
      SCOPED_TRACE("bank " + std::to_string(b));
      TMemoryStream s = StreamOf(banks[b]);
      ASSERT_TRUE(loader.LoadDX7Stream(s));
      EXPECT_EQ(loader.Channel, 0);
      EXPECT_EQ(LoadedNames(loader), DecodeNames(banks[b]));
    }
  }
}

TEST(DX7Roms, FactoryVoicesHoldTheirKnownSettings) {
  REQUIRE_HEXTER_DATA();
  const auto banks = SplitHexterBanks(ReadHexterFile("dx7_roms.dx7"));
  ASSERT_EQ(banks.size(), 4u);
  TDX7Loader loader;
  TMemoryStream s0 = StreamOf(banks[0]);
  ASSERT_TRUE(loader.LoadDX7Stream(s0));
  const TDX7Voice& brass = loader.Voices.at(0);
  EXPECT_EQ(brass.NameText(), "BRASS   1 ");
  EXPECT_EQ(brass.Algorithm, 21);
  EXPECT_EQ(brass.Feedback, 7);
  EXPECT_EQ(brass.KeySync, 1);
  EXPECT_EQ(brass.Transpose, 24);
  const TDX7Voice& piano = loader.Voices.at(10);
  EXPECT_EQ(piano.NameText(), "E.PIANO 1 ");
  EXPECT_EQ(piano.Algorithm, 4);
  EXPECT_EQ(piano.Feedback, 6);

  TMemoryStream s1 = StreamOf(banks[1]);
  ASSERT_TRUE(loader.LoadDX7Stream(s1));
  EXPECT_EQ(loader.Voices.at(0).NameText(), "PIANO   4 ");
}

TEST(DX7Roms, FramedBankGivesTheSameVoices) {
  REQUIRE_HEXTER_DATA();
  const auto banks = SplitHexterBanks(ReadHexterFile("dx7_roms.dx7"));
  ASSERT_FALSE(banks.empty());
  const Bytes framed = FrameHexterBank(banks[0], 5);
  ASSERT_EQ(framed.size(), 4104u);
  EXPECT_EQ(framed[4102], 51);  // the bank's checksum

  TDX7Loader plain, wrapped;
  TMemoryStream a = StreamOf(banks[0]), b = StreamOf(framed);
  ASSERT_TRUE(plain.LoadDX7Stream(a));
  ASSERT_TRUE(wrapped.LoadDX7Stream(b));
  EXPECT_EQ(wrapped.Channel, 5);
  EXPECT_EQ(wrapped.Voices, plain.Voices);
}

// ---- A factory voice converted

using DX7RomConversion = DX7Engine;

TEST_F(DX7RomConversion, ElectricPianoBecomesAlgorithm5) {
  REQUIRE_HEXTER_DATA();
  const auto banks = SplitHexterBanks(ReadHexterFile("dx7_roms.dx7"));
  ASSERT_FALSE(banks.empty());
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "bank0.bin";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(banks[0].data()), static_cast<std::streamsize>(banks[0].size()));
  }
  ASSERT_TRUE(plug->ReadDX7SysexFile(file.string()));
  ASSERT_TRUE(plug->ConvertDX7Preset(10));

  // Algorithm 5: 6>5, 4>3, 2>1, carriers 1, 3 and 5, feedback on 6.
  std::set<std::pair<int32_t, int32_t>> cells;
  for (int32_t r = 0; r < MatrixSize; ++r)
    for (int32_t c = 0; c < MatrixSize; ++c)
      if (plug->Settings.ModMatrix[0][r][c] != 0) cells.insert({r, c});
  const std::set<std::pair<int32_t, int32_t>> expected = {{4, 5}, {2, 3}, {0, 1}, {0, 8}, {2, 8}, {4, 8}, {5, 5}};
  EXPECT_EQ(cells, expected);
  EXPECT_EQ(plug->Settings.MainParams[0], 78);
  EXPECT_EQ(plug->Settings.MainParams[2], 0);
  // Detune 10, 7 and 0: 3.6 cents sharp, none, 8.4 cents flat.
  EXPECT_EQ(plug->Modules[0].Ratio, 10021);
  EXPECT_EQ(plug->Modules[2].Ratio, 10000);
  EXPECT_EQ(plug->Modules[4].Ratio, 9952);
  EXPECT_EQ(plug->Modules[1].Ratio, 140000);

  const std::string text = RtfPlainText(plug->InfoText);
  EXPECT_NE(text.find("Bank\t:\tbank0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Preset 11/32\t:\tE.PIANO 1  (algorithm 5)\n"), std::string::npos) << text;
  EXPECT_NE(plug->InfoText.find("\\red131\\green134\\blue154;"), std::string::npos);
  EXPECT_NE(plug->InfoText.find("\\red196\\green198\\blue211;"), std::string::npos);
  std::filesystem::remove(file);
}

}  // namespace
