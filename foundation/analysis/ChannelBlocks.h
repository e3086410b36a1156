#pragma once
// Blocks of a sample's frames as 32-bit float, one buffer per channel, the
// way the analysers of Elastique.so take them.
#include <cstdint>
#include <vector>

#include "dsp/SoundKernels.h"
#include "sample/WAV.h"

class TChannelBlocks {
 public:
  TChannelBlocks(TWAVSample& Sample, int32_t BlockFrames);
  ~TChannelBlocks();
  TChannelBlocks(const TChannelBlocks&) = delete;
  TChannelBlocks& operator=(const TChannelBlocks&) = delete;

  // Frames Pos .. Pos + Count - 1 (Count at most BlockFrames), one pointer
  // per channel, valid until the next Read.
  const float* const* Read(int32_t Pos, int32_t Count);

 private:
  TWAVSample& Sample;
  std::vector<float> Frames;
  TSplitBuffer Split;
  const float* Channels[2] = {nullptr, nullptr};
};
