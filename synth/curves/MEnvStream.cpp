// The curve stream (the .fnv file, and the form of every curve inside the
// synth state stream) and the articulator stream around it.
//
// Curve stream, little-endian: Kind, Version (2 when written) and Count as
// Integers; Count points; the 20-byte options block (Options, 3 reserved
// bytes, Enabled, DecayPoint, LoopStart, SustainPoint); then the subclass's
// own data (envelope and LFO: four Integers; map: nothing).
//
// Point records: version 2 Delta and Level as Doubles, Tension as a Single,
// SegType, ArpMark, Spare and ShapeSign as bytes (24 bytes); version 1 the
// same with Delta and Level as Singles (16; Delta a Double for kind 6);
// version 0 only Delta, Level and Tension (12; 16 for kind 6).
//
// Readers parse into scratch data and never throw. A stream of another kind
// or a newer version consumes exactly 4 or 8 bytes and is rejected; a stream
// that ends early or holds a non-finite value or a marker that names no point
// is malformed. In both cases nothing changes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "AtomicFile.h"
#include "DSP_MEnvelope.h"

namespace {

// Points are read in chunks, so a stream of unknown length that promises more
// points than it holds fails before much memory is taken.
constexpr int32_t ChunkPoints = 4096;

constexpr int32_t OptionsBlockSize = 20;
constexpr int32_t TailSize = 16;

// Little-endian field writer collecting one stream's bytes.
class TByteWriter {
 public:
  void Byte(uint8_t V) { bytes_.push_back(V); }
  void UInt32(uint32_t V) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(V >> shift));
  }
  void UInt64(uint64_t V) {
    for (int shift = 0; shift < 64; shift += 8) bytes_.push_back(static_cast<uint8_t>(V >> shift));
  }
  void Int32(int32_t V) { UInt32(static_cast<uint32_t>(V)); }
  void Single(float V) { UInt32(std::bit_cast<uint32_t>(V)); }
  void Double(double V) { UInt64(std::bit_cast<uint64_t>(V)); }

  void WriteTo(TStream& Stream) const {
    if (bytes_.size() > static_cast<size_t>(INT32_MAX)) throw EStreamError("curve too large to write");
    Stream.WriteBuffer(bytes_.data(), static_cast<int32_t>(bytes_.size()));
  }

 private:
  std::vector<uint8_t> bytes_;
};

uint32_t GetUInt32(const uint8_t* P) {
  return uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24;
}
uint64_t GetUInt64(const uint8_t* P) { return uint64_t{GetUInt32(P)} | uint64_t{GetUInt32(P + 4)} << 32; }
int32_t GetInt32(const uint8_t* P) { return static_cast<int32_t>(GetUInt32(P)); }
float GetSingle(const uint8_t* P) { return std::bit_cast<float>(GetUInt32(P)); }
double GetDouble(const uint8_t* P) { return std::bit_cast<double>(GetUInt64(P)); }

// Exactly Count bytes, or false.
bool ReadBytes(TStream& Stream, void* Buffer, int32_t Count) {
  return Count == 0 || Stream.Read(Buffer, Count) == Count;
}

bool ReadInt32(TStream& Stream, int32_t& Value) {
  uint8_t b[4];
  if (!ReadBytes(Stream, b, 4)) return false;
  Value = GetInt32(b);
  return true;
}

// Bytes between the position and the end, -1 when the stream cannot tell.
int64_t BytesLeft(TStream& Stream) {
  const int64_t position = Stream.Position();
  const int64_t size = Stream.Size();
  if (position < 0 || size < 0) return -1;
  return size > position ? size - position : 0;
}

double ClampTo(double X, double Lo, double Hi) { return X < Lo ? Lo : (X > Hi ? Hi : X); }

// One point record. False for a value that is not finite (a Delta also when
// it does not fit a Single).
bool DecodePoint(const uint8_t* P, int32_t Version, bool WideDelta, double MinLevel,
                 double MaxLevel, TMEnvPoint& Point) {
  double delta, level;
  if (Version == 2 || WideDelta) {
    delta = GetDouble(P);
    P += 8;
  } else {
    delta = GetSingle(P);
    P += 4;
  }
  if (Version == 2) {
    level = GetDouble(P);
    P += 8;
  } else {
    level = GetSingle(P);
    P += 4;
  }
  const float tension = GetSingle(P);
  P += 4;
  if (Version >= 1) {
    Point.SegType = P[0];
    Point.ArpMark = P[1];
    Point.Spare = P[2];
    Point.ShapeSign = static_cast<int8_t>(P[3]);
  }
  const float narrowDelta = static_cast<float>(delta);
  if (!std::isfinite(narrowDelta) || !std::isfinite(level) || !std::isfinite(tension)) return false;
  Point.Delta = narrowDelta >= 0.0f ? narrowDelta : 0.0f;
  Point.Level = static_cast<float>(ClampTo(level, MinLevel, MaxLevel));
  Point.Tension = static_cast<float>(ClampTo(tension, -1.0, 1.0));
  return true;
}

bool IsMarker(int32_t Marker, int32_t Count) { return Marker >= -1 && Marker < Count; }

// The four Integers of a subclass, each held to its range.
bool ReadTail(TStream& Stream, TCurveStreamData& Data, int32_t FirstParam) {
  uint8_t b[TailSize];
  if (!ReadBytes(Stream, b, TailSize)) return false;
  for (int32_t i = 0; i < 4; ++i)
    Data.Tail[i] = ArticulatorRanges[FirstParam + i].Clamp(GetInt32(b + 4 * i));
  return true;
}

void WriteTail(TStream& Stream, int32_t A, int32_t B, int32_t C, int32_t D) {
  TByteWriter w;
  w.Int32(A);
  w.Int32(B);
  w.Int32(C);
  w.Int32(D);
  w.WriteTo(Stream);
}

}  // namespace

// ---------------------------------------------------------------------------
// Base curve

TCurveStatus TCustomMEnvelope::SaveLoadStream(TStream& Stream, bool Save) {
  if (Save) {
    WriteStream(Stream);
    return TCurveStatus::Accepted;
  }
  TCurveStreamData data;
  const TCurveStatus status = ReadStream(Stream, data);
  if (status == TCurveStatus::Accepted) CommitStream(data);
  return status;
}

void TCustomMEnvelope::WriteStream(TStream& Stream) const {
  TByteWriter w;
  w.Int32(Kind);
  w.Int32(CurveStreamVersion);
  w.Int32(static_cast<int32_t>(Points.size()));
  for (const TMEnvPoint& p : Points) {
    w.Double(p.Delta);
    w.Double(p.Level);
    w.Single(p.Tension);
    w.Byte(p.SegType);
    w.Byte(p.ArpMark);
    w.Byte(p.Spare);
    w.Byte(static_cast<uint8_t>(p.ShapeSign));
  }
  w.Byte(Options);
  for (uint8_t b : OptionsReserved) w.Byte(b);
  w.Int32(Enabled);
  w.Int32(DecayPoint);
  w.Int32(LoopStart);
  w.Int32(SustainPoint);
  w.WriteTo(Stream);
}

TCurveStatus TCustomMEnvelope::ReadStream(TStream& Stream, TCurveStreamData& Data) const {
  try {
    int32_t kind, version, count;
    if (!ReadInt32(Stream, kind)) return TCurveStatus::Malformed;
    if (kind != Kind) return TCurveStatus::Rejected;
    if (!ReadInt32(Stream, version)) return TCurveStatus::Malformed;
    if (version > CurveStreamVersion) return TCurveStatus::Rejected;
    if (version < 0) return TCurveStatus::Malformed;
    if (!ReadInt32(Stream, count) || count < 0) return TCurveStatus::Malformed;
    Data.Version = version;

    // The volume map kept its Delta as a Double before version 2.
    const bool wideDelta = Kind == KindVolumeMap && version < 2;
    const int32_t pointSize = (version == 2 ? 24 : (version == 1 ? 16 : 12)) + (wideDelta ? 4 : 0);
    const int64_t left = BytesLeft(Stream);
    if (left >= 0 && int64_t{count} * pointSize > left) return TCurveStatus::Malformed;

    Data.Points.clear();
    if (left >= 0) Data.Points.reserve(static_cast<size_t>(count));
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, ChunkPoints)) * pointSize);
    for (int32_t done = 0; done < count;) {
      const int32_t n = std::min(count - done, ChunkPoints);
      if (!ReadBytes(Stream, buffer.data(), n * pointSize)) return TCurveStatus::Malformed;
      for (int32_t i = 0; i < n; ++i) {
        TMEnvPoint p;
        if (!DecodePoint(buffer.data() + static_cast<size_t>(i) * pointSize, version, wideDelta,
                         MinLevel, MaxLevel, p))
          return TCurveStatus::Malformed;
        Data.Points.push_back(p);
      }
      done += n;
    }

    uint8_t block[OptionsBlockSize];
    if (!ReadBytes(Stream, block, OptionsBlockSize)) return TCurveStatus::Malformed;
    Data.Options = block[0];
    std::memcpy(Data.OptionsReserved.data(), block + 1, 3);
    Data.Enabled = GetInt32(block + 4);
    Data.DecayPoint = GetInt32(block + 8);
    Data.LoopStart = GetInt32(block + 12);
    Data.SustainPoint = GetInt32(block + 16);
    // Every marker names a point, and a loop starts before its end.
    if (!IsMarker(Data.DecayPoint, count) || !IsMarker(Data.LoopStart, count) ||
        !IsMarker(Data.SustainPoint, count))
      return TCurveStatus::Malformed;
    if (Data.LoopStart >= 0 && Data.SustainPoint >= 0 && Data.LoopStart >= Data.SustainPoint)
      return TCurveStatus::Malformed;
    return TCurveStatus::Accepted;
  } catch (const EStreamError&) {
    return TCurveStatus::Malformed;
  }
}

void TCustomMEnvelope::CommitStream(TCurveStreamData& Data) {
  Points = std::move(Data.Points);
  Options = Data.Options;
  OptionsReserved = Data.OptionsReserved;
  Enabled = Data.Enabled;
  DecayPoint = Data.DecayPoint;
  LoopStart = Data.LoopStart;
  SustainPoint = Data.SustainPoint;
  // What the class does not allow is dropped.
  if ((Caps & CapArpMarks) == 0)
    for (TMEnvPoint& p : Points) p.ArpMark = 0;
  if ((Caps & CapSustainLoop) == 0) {
    DecayPoint = -1;
    LoopStart = -1;
    SustainPoint = -1;
  }
  if ((Caps & CapDecayPoint) == 0) DecayPoint = -1;
  // Every play operation reads the first point.
  if (Points.empty()) AddPoint(0.0, GetDefaultLevel(), 0.0f);
  ApplyFixedLength();
  Recalculate();
}

bool TCustomMEnvelope::SaveLoadFile(const std::string& FileName, bool Save) {
  try {
    if (Save) {
      TMemoryStream stream;
      SaveLoadStream(stream, true);
      const std::string_view bytes(reinterpret_cast<const char*>(stream.Memory()),
                                   static_cast<size_t>(stream.Size()));
      return AtomicSaveFile(FileName, bytes, 0644);
    }
    TFileStream file(FileName, TFileMode::OpenRead, MaxCurveFileSize);
    return SaveLoadStream(file, false) == TCurveStatus::Accepted;
  } catch (const EStreamError&) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Subclass data

void TMEnvelope::WriteStream(TStream& Stream) const {
  TCustomMEnvelope::WriteStream(Stream);
  WriteTail(Stream, ADSRInt[0], ADSRInt[1], ADSRInt[2], ADSRInt[3]);
}

TCurveStatus TMEnvelope::ReadStream(TStream& Stream, TCurveStreamData& Data) const {
  const TCurveStatus status = TCustomMEnvelope::ReadStream(Stream, Data);
  if (status != TCurveStatus::Accepted) return status;
  return ReadTail(Stream, Data, apAttack) ? status : TCurveStatus::Malformed;
}

void TMEnvelope::CommitStream(TCurveStreamData& Data) {
  // Without a decay point the class keeps no ADSR values; the bytes were skipped.
  if ((Caps & CapDecayPoint) != 0) ADSRInt = Data.Tail;
  TCustomMEnvelope::CommitStream(Data);
}

void TMLFO::WriteStream(TStream& Stream) const {
  TCustomMEnvelope::WriteStream(Stream);
  WriteTail(Stream, Speed, ShapeTension, Skew, PulseWidth);
}

TCurveStatus TMLFO::ReadStream(TStream& Stream, TCurveStreamData& Data) const {
  const TCurveStatus status = TCustomMEnvelope::ReadStream(Stream, Data);
  if (status != TCurveStatus::Accepted) return status;
  return ReadTail(Stream, Data, apLFOSpeed) ? status : TCurveStatus::Malformed;
}

void TMLFO::CommitStream(TCurveStreamData& Data) {
  Speed = Data.Tail[0];
  ShapeTension = Data.Tail[1];
  Skew = Data.Tail[2];
  PulseWidth = Data.Tail[3];
  TCustomMEnvelope::CommitStream(Data);
}

// ---------------------------------------------------------------------------
// Articulator stream: version (2 when written, ignored when read), Base,
// EnvAmount and LFOAmount as Singles, then the curve streams of
// GetStreamCurves in order.

TCurveStatus TArticulator::SaveLoadStream(TStream& Stream, bool Save) {
  std::vector<TCustomMEnvelope*> curves;
  GetStreamCurves(curves);
  if (Save) {
    TByteWriter w;
    w.Int32(2);
    w.Single(Base);
    w.Single(EnvAmount);
    w.Single(LFOAmount);
    w.WriteTo(Stream);
    for (const TCustomMEnvelope* curve : curves) curve->WriteStream(Stream);
    return TCurveStatus::Accepted;
  }

  uint8_t head[16];
  try {
    if (!ReadBytes(Stream, head, sizeof head)) return TCurveStatus::Malformed;
  } catch (const EStreamError&) {
    return TCurveStatus::Malformed;
  }
  const float base = GetSingle(head + 4);
  const float envAmount = GetSingle(head + 8);
  const float lfoAmount = GetSingle(head + 12);
  if (!std::isfinite(base) || !std::isfinite(envAmount) || !std::isfinite(lfoAmount))
    return TCurveStatus::Malformed;

  // Every curve must be accepted before any of them changes.
  std::vector<TCurveStreamData> data(curves.size());
  for (size_t i = 0; i < curves.size(); ++i) {
    const TCurveStatus status = curves[i]->ReadStream(Stream, data[i]);
    if (status != TCurveStatus::Accepted) return status;
  }
  for (size_t i = 0; i < curves.size(); ++i) curves[i]->CommitStream(data[i]);
  Base = base;
  EnvAmount = envAmount;
  LFOAmount = lfoAmount;
  return TCurveStatus::Accepted;
}
