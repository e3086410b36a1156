#pragma once
// The DX7 ROM bank files of Debian's hexter package, used as outside test
// data and never committed. TAVMIR_HEXTER_DATA names their folder (the
// installed package's data folder, or where scripts/fetch-hexter.sh unpacked
// it). Tests that need them start with REQUIRE_HEXTER_DATA(), which skips
// only when that folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::filesystem::path HexterDataDir() { return TAVMIR_HEXTER_DATA; }

#define REQUIRE_HEXTER_DATA()                                                          \
  do {                                                                                 \
    if (!std::filesystem::is_directory(HexterDataDir()))                               \
      GTEST_SKIP() << "hexter's DX7 ROM banks are not in " << HexterDataDir()          \
                   << " (run scripts/fetch-hexter.sh)";                                \
  } while (0)

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> ReadHexterFile(const std::string& Name) {
  std::ifstream in(HexterDataDir() / Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 4096-byte banks of a file of concatenated banks; Rest gets what is left.
inline std::vector<std::vector<uint8_t>> SplitHexterBanks(const std::vector<uint8_t>& File,
                                                          std::vector<uint8_t>* Rest = nullptr) {
  constexpr size_t BankSize = 4096;
  std::vector<std::vector<uint8_t>> banks;
  size_t at = 0;
  for (; at + BankSize <= File.size(); at += BankSize)
    banks.emplace_back(File.begin() + at, File.begin() + at + BankSize);
  if (Rest) Rest->assign(File.begin() + at, File.end());
  return banks;
}

// A bank wrapped in its SysEx frame: header, data, checksum, F7.
inline std::vector<uint8_t> FrameHexterBank(const std::vector<uint8_t>& Bank, uint8_t Channel = 0) {
  const uint8_t head[] = {0xF0, 0x43, Channel, 0x09, 0x20, 0x00};
  std::vector<uint8_t> b(std::begin(head), std::end(head));
  b.resize(b.size() + Bank.size());
  std::copy(Bank.begin(), Bank.end(), b.begin() + 6);
  uint32_t sum = 0;
  for (uint8_t x : Bank) sum += x;
  b.push_back(static_cast<uint8_t>((0u - sum) & 0x7F));
  b.push_back(0xF7);
  return b;
}
