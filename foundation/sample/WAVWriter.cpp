// The WAV writer: one chunk after the other, every field little-endian,
// sizes patched once a chunk's body is written.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "AtomicSaveStream.h"
#include "Rounding.h"
#include "WAVFiles.h"
#include "core/AllTools.h"

std::string WAVDefaultTitle;
std::string WAVDefaultComment;
std::string WAVSoftwareText;
int64_t WAVDataOffset = 0;

void SetWAVInfoDefaults(const std::string& Title, const std::string& Comment, const std::string& Software) {
  WAVDefaultTitle = Title;
  WAVDefaultComment = Comment;
  WAVSoftwareText = Software;
}

namespace {

// Pad bytes are counted from here.
int64_t RIFFStart = 0;
constexpr int32_t LoopCueID = 0x20000;

// Fields, one at a time; the machine is little-endian (x86-64).
void PutU32(TStream& s, uint32_t v) { s.WriteBuffer(&v, 4); }
void PutI32(TStream& s, int32_t v) { s.WriteBuffer(&v, 4); }
void PutU16(TStream& s, uint16_t v) { s.WriteBuffer(&v, 2); }
void PutU8(TStream& s, uint8_t v) { s.WriteBuffer(&v, 1); }
void PutF32(TStream& s, float v) { s.WriteBuffer(&v, 4); }
void PutI64(TStream& s, int64_t v) { s.WriteBuffer(&v, 8); }
void PutID(TStream& s, const char* id) { s.WriteBuffer(id, 4); }
void PutZeros(TStream& s, int32_t n) {
  static const uint8_t zeros[32] = {};
  while (n > 0) {
    const int32_t k = std::min(n, 32);
    s.WriteBuffer(zeros, k);
    n -= k;
  }
}

void Pad(TStream& s) {
  if ((s.Position() - RIFFStart) & 1) PutU8(s, 0);
}

// A chunk whose size is written once its body is complete.
class TChunk {
 public:
  TChunk(TStream& s, const char* id) : s_(s) {
    PutID(s, id);
    sizePos_ = s.Position();
    PutU32(s, 0);
  }
  // Patches the size (plus Extra bytes declared but not written) and pads.
  void Finish(int64_t extra = 0) {
    const int64_t end = s_.Position();
    const int64_t size = end - sizePos_ - 4 + extra;
    if (size > 0xFFFFFFFFll) throw EStreamError("too much data for a WAV file");
    s_.SetPosition(sizePos_);
    PutU32(s_, static_cast<uint32_t>(size));
    s_.SetPosition(end);
    Pad(s_);
  }

 private:
  TStream& s_;
  int64_t sizePos_;
};

void PutTextChunk(TStream& s, const char* id, const std::string& text) {
  if (text.empty()) return;
  TChunk c(s, id);
  s.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  PutU8(s, 0);
  c.Finish();
}

void PutLabel(TStream& s, const char* id, int32_t cueID, const std::string& text) {
  if (text.empty()) return;
  TChunk c(s, id);
  PutI32(s, cueID);
  s.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  PutU8(s, 0);
  c.Finish();
}

// NaN as 0, then limited to +-Limit.
double Sane(double v, double limit) { return std::isnan(v) ? 0.0 : std::clamp(v, -limit, limit); }

int32_t Clamp64(int64_t v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

void PutFormat(TStream& s, const TWaveFormat& f) {
  TChunk c(s, "fmt ");
  PutU16(s, f.wFormatTag);
  PutU16(s, f.nChannels);
  PutU32(s, f.nSamplesPerSec);
  PutU32(s, f.nAvgBytesPerSec);
  PutU16(s, f.nBlockAlign);
  PutU16(s, f.wBitsPerSample);
  if (f.cbSize > 0) {
    const int32_t extra = std::min<int32_t>(f.cbSize, MaxFormatSize - 18);
    PutU16(s, static_cast<uint16_t>(extra));
    s.WriteBuffer(f.Extra, extra);
  }
  c.Finish();
}

void PutSampler(TStream& s, TWAVSample& w, int32_t S, int32_t E, uint8_t flags) {
  const double rate = w.SampleRate;
  const double fineTune = Sane(w.FineTune, 1e6);
  const bool loop = !(flags & WAVNoLoop) && w.Loop.Start >= 0 && w.Loop.Start >= S && w.Loop.Start <= E &&
                    w.Loop.End >= S && w.Loop.End <= E;
  w.Loop.CueID = loop ? LoopCueID : -1;
  // The unity note takes the whole semitones below the tuning, the pitch
  // fraction the cents left over; a fraction that rounds to a whole
  // semitone is carried into the note.
  const int64_t semis = Trunc64(fineTune / 100.0 + 12000.0) - 12000;
  int64_t note = static_cast<int64_t>(w.RootNote) + semis;
  int64_t fraction = Round64((fineTune - static_cast<double>(semis) * 100.0) * 4294967296.0 / 100.0);
  if (fraction >= 4294967296ll) {
    fraction = 0;
    ++note;
  }
  fraction = std::clamp<int64_t>(fraction, 0, 0xFFFFFFFFll);
  const double period = rate > 0.0 ? 1e9 / rate : 0.0;
  {
    TChunk c(s, "smpl");
    PutU32(s, 0);
    PutU32(s, 0);
    PutU32(s, static_cast<uint32_t>(std::isfinite(period) ? std::clamp<int64_t>(Round64(period), 0, 0xFFFFFFFFll) : 0));
    PutU32(s, static_cast<uint32_t>(Clamp64(note, 0, 127)));
    PutU32(s, static_cast<uint32_t>(fraction));
    PutU32(s, 0);
    PutU32(s, 0);
    PutU32(s, loop ? 1 : 0);
    PutU32(s, 0);
    if (loop) {
      PutI32(s, LoopCueID);
      PutU32(s, w.LoopBidirectional ? 1 : 0);
      PutI32(s, w.Loop.Start - S);
      PutI32(s, w.Loop.End - S);
      PutU32(s, 0);
      PutU32(s, 0);
    }
    c.Finish();
  }
  {
    const int64_t semitones = Round64(fineTune / 100.0);
    TChunk c(s, "inst");
    PutU8(s, static_cast<uint8_t>(Clamp64(w.RootNote + semitones, 0, 127)));
    PutU8(s, static_cast<uint8_t>(static_cast<int8_t>(
                 Clamp64(Round64(fineTune - static_cast<double>(semitones) * 100.0), -50, 50))));
    PutU8(s, 0);
    PutU8(s, static_cast<uint8_t>(Clamp(w.LowKey, 0, 127)));
    PutU8(s, static_cast<uint8_t>(Clamp(w.HighKey, 0, 127)));
    PutU8(s, static_cast<uint8_t>(Clamp(w.LowVelocity, 0, 127)));
    PutU8(s, static_cast<uint8_t>(Clamp(w.HighVelocity, 0, 127)));
    c.Finish();
  }
}

void PutAcid(TStream& s, const TWAVSample& w, int64_t frames) {
  const double tempo = Sane(w.Tempo, 1e6);
  const double t = tempo > 0.0 ? tempo : 120.0;
  const double beatsPerFrame = t / (w.SampleRate * 60.0);
  const double b = static_cast<double>(frames) * beatsPerFrame;
  const int64_t beats = std::isfinite(b) ? std::clamp<int64_t>(Round64(b), 0, 0xFFFFFFFFll) : 0;
  const double back = static_cast<double>(beats) / beatsPerFrame;
  uint32_t flags = 0;
  if ((!std::isfinite(back) || std::llabs(Round64(back) - frames) > 2) && !w.UseDefaultTempo) flags = 4;
  if (!w.TempoSync) flags += 1;
  TChunk c(s, "acid");
  PutU32(s, flags);
  PutU16(s, 60);
  PutU16(s, 128);
  PutU32(s, 0);
  PutU32(s, static_cast<uint32_t>(beats));
  PutU16(s, 4);
  PutU16(s, 4);
  PutF32(s, w.UseDefaultTempo ? 0.0f : static_cast<float>(tempo));
  c.Finish();
}

void PutRegions(TStream& s, TWAVSample& w, int32_t S, int32_t E, uint8_t flags) {
  int32_t written = 0;
  for (size_t i = 0; i < w.Regions.size(); ++i) {
    TWAVRegion& r = w.Regions[i];
    const bool in = !(flags & WAVNoRegions) && r.Start >= S && r.Start <= E;
    r.CueID = in ? static_cast<int32_t>(i) + 1 : -1;
    if (in) ++written;
  }
  if (flags & WAVNoRegions) return;
  if (!(flags & WAVNoSlices) && written > 0) {
    TChunk c(s, "strc");
    PutU32(s, 28);
    PutU32(s, static_cast<uint32_t>(written + 1));
    PutU32(s, 0);
    PutU32(s, 0);
    PutU32(s, 1);
    PutU32(s, 10);
    PutU32(s, 0);
    PutU32(s, 2);  // entry 0: type 2 at position 0, strength 0
    PutZeros(s, 20);
    for (const TWAVRegion& r : w.Regions) {
      if (r.CueID < 0) continue;
      PutU32(s, 0);
      PutI64(s, static_cast<int64_t>(r.Start) - S);
      PutZeros(s, 8);
      PutF32(s, 0.0f);
    }
    c.Finish();
  }
  TChunk c(s, "cue ");
  PutU32(s, static_cast<uint32_t>(written));
  for (const TWAVRegion& r : w.Regions) {
    if (r.CueID < 0) continue;
    PutI32(s, r.CueID);
    PutI32(s, r.Start - S);
    PutID(s, "data");
    PutU32(s, 0);
    PutU32(s, 0);
    PutI32(s, r.Start - S);
  }
  c.Finish();
}

void PutAssociatedData(TStream& s, const TWAVSample& w, int32_t E) {
  TChunk list(s, "LIST");
  PutID(s, "adtl");
  if (w.Loop.CueID == LoopCueID) {
    PutLabel(s, "labl", LoopCueID, w.Loop.Name);
    PutLabel(s, "note", LoopCueID, w.Loop.Note);
  }
  for (const TWAVRegion& r : w.Regions) {
    if (r.CueID < 0) continue;
    PutLabel(s, "labl", r.CueID, r.Name);
    PutLabel(s, "note", r.CueID, r.Note);
    const bool marker = r.End == MaxInt;
    if (marker && r.Kind == RegionKindBeat) continue;
    TChunk c(s, "ltxt");
    PutI32(s, r.CueID);
    PutI32(s, marker ? 0 : std::min(r.End, E) - r.Start + 1);
    PutID(s, RegionKindCodes[std::min<int32_t>(r.Kind, RegionKindNone)]);
    PutZeros(s, 8);
    c.Finish();
  }
  list.Finish();
}

void PutTriggers(TStream& s, TWAVSample& w) {
  int32_t keyed = 0;
  for (TWAVRegion& r : w.Regions) {
    if (r.Key < 0) r.CueID = -1;
    if (r.CueID >= 0) ++keyed;
  }
  if (keyed == 0) return;
  TChunk c(s, "tlst");
  PutU32(s, static_cast<uint32_t>(keyed));
  for (const TWAVRegion& r : w.Regions) {
    if (r.CueID < 0) continue;
    PutID(s, "cue ");
    PutI32(s, r.CueID - 1);
    PutU32(s, 1);
    PutU8(s, 255);
    PutU8(s, static_cast<uint8_t>(Clamp(r.Key, 0, 127)));
    PutU8(s, 144);
    PutU8(s, 0);
    PutZeros(s, 8);
  }
  c.Finish();
}

void PutInfo(TStream& s, const TWAVSample& w, const TWAVInfoTexts* info) {
  const std::string& title = info ? info->Title : WAVDefaultTitle;
  const std::string& comment = info ? info->Comment : WAVDefaultComment;
  TChunk list(s, "LIST");
  PutID(s, "INFO");
  PutTextChunk(s, "INAM", w.Title.empty() ? title : w.Title);
  PutTextChunk(s, "ICMT", w.Comment.empty() ? comment : w.Comment);
  PutTextChunk(s, "ISFT", info ? info->Software : WAVSoftwareText);
  list.Finish();
}

}  // namespace

void WriteWAVChunks(TWAVSample& Sample, TStream& Stream, int32_t Start, int32_t End, uint8_t Flags,
                    const TWAVInfoTexts* Info) {
  // Asked once, first: a sample that encodes on demand may change its
  // length while it does.
  const TWaveFormat format = (Flags & WAVNoAudio) ? TWaveFormat() : Sample.GetWaveFormat();
  int32_t S = 0, E = -1;
  if (!Sample.IsEmpty()) {
    S = Start;
    E = End;
    Sample.ClampRange(S, E);
  }
  const int64_t frames = static_cast<int64_t>(E) - S + 1;
  const int64_t dataBytes = frames << Sample.FrameShift;
  std::unique_ptr<TChunk> riff;
  if (!(Flags & WAVNoHeader)) {
    RIFFStart = Stream.Position();
    riff = std::make_unique<TChunk>(Stream, "RIFF");
    PutID(Stream, "WAVE");
  }
  if (!(Flags & WAVNoAudio)) {
    PutFormat(Stream, format);
    if (format.wFormatTag != WaveFormatPCM) {
      TChunk c(Stream, "fact");
      PutU32(Stream, static_cast<uint32_t>(frames));
      c.Finish();
    }
    TChunk data(Stream, "data");
    if (Flags & WAVDeclareData) {
      WAVDataOffset = Stream.Position();
      data.Finish(dataBytes);
    } else {
      if (frames > 0) Sample.WriteData(Stream, S, E);
      data.Finish();
    }
  }
  if (!(Flags & WAVNoMetadata)) {
    PutSampler(Stream, Sample, S, E, Flags);
    PutAcid(Stream, Sample, frames);
    if (!Sample.Regions.empty()) PutRegions(Stream, Sample, S, E, Flags);
    PutAssociatedData(Stream, Sample, E);
    if (!Sample.Regions.empty() && !(Flags & WAVNoRegions)) PutTriggers(Stream, Sample);
  }
  PutInfo(Stream, Sample, Info);
  if (riff) riff->Finish((Flags & WAVDeclareData) && !(Flags & WAVNoAudio) ? dataBytes : 0);
}

void SaveWAVRange(TWAVSample& Sample, const std::string& FileName, int32_t Start, int32_t End, uint8_t Flags,
                  const TWAVInfoTexts* Info) {
  TAtomicSaveStream stream(FileName);
  WriteWAVChunks(Sample, stream, Start, End, Flags, Info);
  stream.Commit();
}

void SaveWAVFile(TWAVSample& Sample, const std::string& FileName, const TWAVInfoTexts* Info) {
  SaveWAVRange(Sample, FileName, 0, Sample.Length - 1, 0, Info);
}
