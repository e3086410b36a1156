#pragma once
// Saving a sample as compressed WAV: a copy of the sample that encodes its
// frames through the codec layer in a format picked from the chooser, and
// writes the encoded bytes as its "data".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sample/WAV.h"

// The format chosen last, offered again next time; at start-up a zeroed
// record holding the default Vorbis format (which no entry matches).
extern TWaveFormat LastACMFormat;
// The start-up step: sets LastACMFormat's default.
void InitCompressedWAV();

// One entry of the chooser: the "fmt " record libsndfile writes for a kind,
// rate and channel count, with its shown name and attributes.
struct TCompressedFormatEntry {
  TWaveFormat Format;
  std::string Name;
  std::string Attributes;
};
// The entries offered for Suggest (its rate and those below it, its channel
// count and mono), or all of them without one.
std::vector<TCompressedFormatEntry> CompressedFormatEntries(const TWaveFormat* Suggest);

// Shows the chooser; 0 with Format the chosen record (and LastACMFormat a
// copy), 1 when cancelled with Format zeroed.
int32_t ChooseACMFormat(const std::string& Title, TWaveFormat& Format, const TWaveFormat* Suggest);

class TCompressedWAVSample : public TWAVSample {
 public:
  using TWAVSample::TWAVSample;

  std::optional<std::vector<uint8_t>> CompressedData;  // the encoded bytes, none until encoded
  int32_t CompressedSize = 0;
  std::unique_ptr<TWaveFormat> CompressedFormat;       // the chosen record, none before a choice

  // Picks the format (suggesting 16-bit PCM of the sample's rate and channels
  // when Suggest); true when one was chosen.
  bool ChooseFormat(bool Suggest);
  // Encodes the whole sample in the chosen format, resampled to its rate
  // first; true on success.
  bool Compress();

  // The chosen format, encoding first when nothing is encoded yet.
  TWaveFormat GetWaveFormat() override;
  // The encoded bytes (the whole sample); raises EStreamError when the sample
  // cannot be encoded, so that a save keeps the old file.
  void WriteData(TStream& Stream, int32_t Start, int32_t End) override;

 private:
  bool HasChosenFormat() const { return CompressedFormat && CompressedFormat->wFormatTag != 0; }
};
