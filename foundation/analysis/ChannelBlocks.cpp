#include "ChannelBlocks.h"

namespace {
constexpr uint8_t FloatFormat = 1;
}

TChannelBlocks::TChannelBlocks(TWAVSample& Sample_, int32_t BlockFrames)
    : Sample(Sample_), Frames(static_cast<size_t>(BlockFrames) * Sample_.Channels) {
  if (Sample.Channels == 2) AllocSplitBuffer(Split, BlockFrames);
}

TChannelBlocks::~TChannelBlocks() { FreeSplitBuffer(Split); }

const float* const* TChannelBlocks::Read(int32_t Pos, int32_t Count) {
  void* buffer = Frames.data();
  Sample.CopyFramesAs(buffer, Pos, Pos + Count - 1, Sample.Channels, FloatFormat);
  Channels[0] = Frames.data();
  if (Sample.Channels == 2) {
    DeinterleaveToSplit(Frames.data(), Split, Count);
    Channels[0] = Split.Left;
    Channels[1] = Split.Right;
  }
  return Channels;
}
