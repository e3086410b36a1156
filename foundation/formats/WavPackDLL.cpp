#include "WavPackDLL.h"

#include <string>

namespace {

// Runs F on the stream of a callback: Without when there is none, OnError
// when the stream raises.
template <typename T, typename F>
T OnStream(void* id, T without, T onError, F f) {
  if (!id) return without;
  try {
    return f(*static_cast<TStream*>(id));
  } catch (...) {
    return onError;
  }
}

int32_t ReadBytes(void* id, void* data, int32_t count) {
  return OnStream<int32_t>(id, -1, 0, [&](TStream& s) { return s.Read(data, count); });
}

uint32_t GetPosition(void* id) {
  return OnStream<uint32_t>(id, 0, 0, [](TStream& s) { return static_cast<uint32_t>(s.Position()); });
}

int SetPositionRelative(void* id, int32_t delta, int mode) {
  return OnStream(id, -1, -1, [&](TStream& s) { return s.Seek(int64_t{delta}, mode) >= 0 ? 0 : -1; });
}

int SetPositionAbsolute(void* id, uint32_t position) {
  return OnStream(id, -1, -1, [&](TStream& s) { return s.Seek(int64_t{position}, soBeginning) >= 0 ? 0 : -1; });
}

// Moves back over the byte just read and hands it back.
int PushBackByte(void* id, int c) {
  return OnStream(id, -1, -1, [&](TStream& s) { return s.Seek(int64_t{-1}, soCurrent) >= 0 ? c : -1; });
}

uint32_t GetLength(void* id) {
  return OnStream<uint32_t>(id, 0, 0, [](TStream& s) { return static_cast<uint32_t>(s.Size()); });
}

int CanSeek(void*) { return 1; }

int32_t WriteBytes(void* id, void* data, int32_t count) {
  return OnStream<int32_t>(id, -1, 0, [&](TStream& s) { return s.Write(data, count); });
}

WavpackStreamReader StreamReader = {ReadBytes, GetPosition, SetPositionAbsolute, SetPositionRelative,
                                    PushBackByte, GetLength, CanSeek, WriteBytes};

// The block output: True when every byte reached the stream.
int WriteBlock(void* id, void* data, int32_t count) {
  auto* encoder = static_cast<TWavpackEncoder*>(id);
  if (!encoder || !encoder->Stream) return 0;
  try {
    if (encoder->Stream->Write(data, count) == count) return 1;
  } catch (...) {
  }
  encoder->WriteFailed = true;
  return 0;
}

}  // namespace

TWavpackDecoder::TWavpackDecoder(TStream* AStream, TStream* ACorrectionStream, int32_t Flags, int32_t NormOffset)
    : Stream(AStream), CorrectionStream(ACorrectionStream) {
  if (!Stream) throw EWavpackException("AStream is nil!");
  if (Stream->Size() >= WavpackMaxStreamSize) throw EWavpackException("WavPack-stream of 4 GiB or more!");
  char error[256] = {};
  Context = WavpackOpenFileInputEx(&StreamReader, Stream, CorrectionStream, error, Flags, NormOffset);
  if (!Context) throw EWavpackException(std::string("Unable to open WavPack-stream! Error: \"") + error + "\"");
}

TWavpackDecoder::~TWavpackDecoder() {
  if (Context) WavpackCloseFile(Context);
}

void TWavpackDecoder::GetWrapper(const uint8_t*& Data, uint32_t& Bytes, bool SeekTrailing) {
  if (SeekTrailing) WavpackSeekTrailingWrapper(Context);
  Bytes = WavpackGetWrapperBytes(Context);
  Data = WavpackGetWrapperData(Context);
}

TWavpackEncoder::TWavpackEncoder(TStream* AStream, TStream* ACorrectionStream)
    : Stream(AStream), CorrectionStream(ACorrectionStream) {
  if (!Stream) throw EWavpackException("AStream is nil!");
  // The block output gets the encoder, which knows the stream and keeps
  // what the writes gave.
  Context = WavpackOpenFileOutput(WriteBlock, this, nullptr);
  if (!Context) throw EWavpackException("Unable to allocate enought memory for WavPack context!");
}

TWavpackEncoder::~TWavpackEncoder() {
  if (Context) WavpackCloseFile(Context);
}

bool TWavpackEncoder::Init(int64_t TotalSamples) {
  return WavpackSetConfiguration64(Context, &Config, TotalSamples, nullptr) && WavpackPackInit(Context);
}
