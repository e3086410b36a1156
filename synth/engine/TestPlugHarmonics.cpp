// The harmonics page's operations: an operator reset to a sine, the analysis
// of one cycle into 256 harmonic magnitudes and phases, the edit commands and
// the smoothing of the harmonics menu, shape import from any sample file and
// the export of an operator's table as a one-cycle WAV file. GUI thread; a
// description changes only under the host lock, and the shape is rebuilt
// after the lock is released.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <numbers>
#include <vector>

#include "core/SysTools.h"
#include "dsp/DSP_FFT.h"
#include "formats/SmpLoader.h"
#include "Rounding.h"
#include "sample/WAV.h"
#include "sample/WAVFiles.h"
#include "TestPlug.h"

namespace {

constexpr int32_t AnalysisOrder = 14;
constexpr int32_t CycleFrames = int32_t{1} << AnalysisOrder;  // 16384
static_assert(CycleFrames == ShapeTableSize);
// Magnitudes at or below this (relative to the largest) count as absent.
constexpr float SilentMagnitude = 0x1p-24f;
constexpr double NoteA4 = 440.0;
constexpr int32_t NoteA4Number = 57;

const TWAVInfoTexts ShapeInfoTexts = {"Tavmir shape", "Exported by the Tavmir synthesizer plugin.",
                                      "Tavmir"};

bool IsOperator(int32_t Op) { return Op >= 0 && Op < OperatorCount; }

// The file name's extension from its last dot, upper-cased ("" without one).
std::string UpperExtension(const std::string& FileName) {
  const size_t dot = FileName.find_last_of('.');
  const size_t slash = FileName.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = FileName.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// Any sample file the loader knows; answers whether Sample now holds the
// file's frames.
bool LoadShapeSample(TWAVSample& Sample, const std::string& FileName) {
  if (GetSampleFileKind(FileName) == SampleFileUnknown) return false;
  return LoadSample(Sample, FileName) == 0;
}

// The 256 magnitudes and the 256 phases of a description.
struct THarmonics {
  std::array<float, HarmonicCount> Magnitudes{};
  std::array<float, HarmonicCount> Phases{};
};

THarmonics HarmonicsOf(const TShapeDescription& D) {
  THarmonics h;
  std::copy(std::begin(D.Magnitudes), std::end(D.Magnitudes), h.Magnitudes.begin());
  std::copy(std::begin(D.Phases), std::end(D.Phases), h.Phases.begin());
  return h;
}

void StoreHarmonics(TShapeDescription& D, const THarmonics& H) {
  std::copy(H.Magnitudes.begin(), H.Magnitudes.end(), D.Magnitudes);
  std::copy(H.Phases.begin(), H.Phases.end(), D.Phases);
}

// Harmonic analysis of one cycle: |X(k)| and the phase of a sine in cycles
// for k = 1..256, the magnitudes relative to the largest. False when the
// transform cannot run.
bool AnalyseCycle(const float* Samples, bool AttenuateRinging, THarmonics& Out) {
  TFFT fft;
  if (!fft.Init(AnalysisOrder, 1, ippAlgHintAccurate, IPP_FFT_NODIV_BY_ANY)) return false;
  std::vector<float> packed(CycleFrames);
  if (fft.Forward(Samples, packed.data()) != ippStsNoErr) return false;
  // Harmonic k is the pair at 2k - 1, 2k of the packed spectrum.
  const auto* bins = reinterpret_cast<const Ipp32fc*>(packed.data() + 1);
  if (ippsMagnitude_32fc(bins, Out.Magnitudes.data(), HarmonicCount) != ippStsNoErr ||
      ippsPhase_32fc(bins, Out.Phases.data(), HarmonicCount) != ippStsNoErr)
    return false;

  constexpr double pi = std::numbers::pi;
  for (int32_t i = 1; i <= HarmonicCount; ++i) {
    float& magnitude = Out.Magnitudes[i - 1];
    float& phase = Out.Phases[i - 1];
    if (AttenuateRinging)
      magnitude = static_cast<float>(magnitude * (HarmonicCount / pi) * std::sin(i * pi / HarmonicCount) / i);
    // The shape builder's harmonics are sines: a sine of phase 0 has angle -pi/2.
    phase = static_cast<float>(phase / (2.0 * pi) + 0.25);
    if (phase < 0.0f) phase += 1.0f;
  }
  const float peak = *std::max_element(Out.Magnitudes.begin(), Out.Magnitudes.end());
  const float scale = peak > 0.0f ? 1.0f / peak : 1.0f;
  for (int32_t i = 0; i < HarmonicCount; ++i) {
    Out.Magnitudes[i] *= scale;
    if (Out.Magnitudes[i] <= SilentMagnitude) {
      Out.Magnitudes[i] = 0.0f;
      Out.Phases[i] = 0.0f;
    }
  }
  return true;
}

// The range the attenuation windows cover: the first unlocked harmonic
// with a magnitude (at most index 254) and the last one above it. False
// when there are not two.
bool UsedRange(const THarmonics& C, const std::array<bool, HarmonicCount>& Locked, int32_t& Lo,
               int32_t& Hi) {
  Lo = -1;
  for (int32_t i = 0; i <= HarmonicCount - 2 && Lo < 0; ++i)
    if (!Locked[i] && C.Magnitudes[i] > 0.0f) Lo = i;
  if (Lo < 0) return false;
  Hi = -1;
  for (int32_t i = HarmonicCount - 1; i > Lo && Hi < 0; --i)
    if (!Locked[i] && C.Magnitudes[i] > 0.0f) Hi = i;
  return Hi > Lo;
}

// Kind on the copy C into H, which starts as C.
void ApplyHarmonicsEdit(int32_t Kind, const THarmonics& C, const std::array<bool, HarmonicCount>& Locked,
                        std::mt19937& Random, THarmonics& H) {
  auto take = [&](int32_t i, int32_t From) {
    const bool inside = From >= 0 && From < HarmonicCount;
    H.Magnitudes[i] = inside ? C.Magnitudes[From] : 0.0f;
    H.Phases[i] = inside ? C.Phases[From] : 0.0f;
  };
  int32_t lo = 0, hi = 0;
  if ((Kind == 4 || Kind == 5) && !UsedRange(C, Locked, lo, hi)) return;
  const double n = hi - lo + 1;
  constexpr double pi = std::numbers::pi;
  for (int32_t i = 0; i < HarmonicCount; ++i) {
    if (Locked[i]) continue;
    switch (Kind) {
      case 0: take(i, i + 1); break;
      case 1: take(i, i - 1); break;
      case 3: take(i, i % 2 == 1 ? (i + 1) / 2 - 1 : -1); break;
      case 4:
        if (i >= lo && i <= hi) {
          // Sigma factors; the last of the range is exactly the window's zero.
          const double j = i - lo + 1;
          const double sigma = j == n ? 0.0 : (n / pi) * std::sin(j * pi / n) / j;
          H.Magnitudes[i] = static_cast<float>(C.Magnitudes[i] * sigma);
        }
        break;
      case 5:
        if (i > lo && i <= hi) {
          const double x = 8.0 * (i - lo) / n;
          H.Magnitudes[i] = static_cast<float>(C.Magnitudes[i] * std::exp(-x * x * 0.5));
        }
        break;
      case 6: H.Phases[i] = 0.0f; break;
      case 7: H.Phases[i] = static_cast<float>(Random() >> 8) * 0x1p-24f; break;
      default: break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Reset and analysis

void TTestPlug::ResetShape(int32_t Op) {
  if (!IsOperator(Op)) return;
  THostLock lock(Host);
  TOperator& m = Modules[Op];
  TShapeDescription& d = m.Description;
  std::fill(std::begin(d.Magnitudes), std::end(d.Magnitudes), 0.0f);
  std::fill(std::begin(d.Phases), std::end(d.Phases), 0.0f);
  d.Magnitudes[0] = 1.0f;
  d.Shape = d.Tension = d.Skew = d.Sine = 0;
  d.PreFilter = 128;
  m.Noise = 0;
  m.Half = m.HalfSilent = m.Abs = 0;
}

bool TTestPlug::ShapeToHarmonics(int32_t Op, float* Dest, const float* Samples) {
  if (!IsOperator(Op)) return false;
  bool done = false;
  {
    THostLock lock(Host);
    ResetX87();
    TOperator& m = Modules[Op];
    if (!Samples && m.Shape) Samples = m.Shape->BaseTable.get();
    THarmonics h;
    if (Samples && AnalyseCycle(Samples, m.AttenuateRinging != 0, h)) {
      done = true;
      if (Dest) {
        std::copy(h.Magnitudes.begin(), h.Magnitudes.end(), Dest);
        std::copy(h.Phases.begin(), h.Phases.end(), Dest + HarmonicCount);
      } else {
        const int32_t noise = m.Noise;
        ResetShape(Op);
        m.Noise = noise;
        StoreHarmonics(m.Description, h);
      }
    }
    ResetX87();
  }
  if (done && !Dest) {
    RebuildShape(Op);
    SelectModule(SelectedTab);
  }
  return done;
}

// ---------------------------------------------------------------------------
// Edits

void TTestPlug::EditHarmonics(int32_t Kind) {
  const int32_t op = ArtModule;
  if (!IsOperator(op)) return;
  std::array<bool, HarmonicCount> locked{};
  for (int32_t i = 0; i < HarmonicCount; ++i) locked[i] = EditorForm->IsHarmonicLocked(i);
  {
    THostLock lock(Host);
    TShapeDescription& d = Modules[op].Description;
    const THarmonics c = HarmonicsOf(d);
    THarmonics h = c;
    ApplyHarmonicsEdit(Kind, c, locked, Random, h);
    StoreHarmonics(d, h);
  }
  RebuildShape(op);
  SelectModule(SelectedTab);
}

void TTestPlug::SmoothHarmonics(int32_t Passes, float Amount) {
  const int32_t op = ArtModule;
  if (!IsOperator(op)) return;
  std::array<bool, HarmonicCount> locked{};
  for (int32_t i = 0; i < HarmonicCount; ++i) locked[i] = EditorForm->IsHarmonicLocked(i);
  {
    THostLock lock(Host);
    float* magnitudes = Modules[op].Description.Magnitudes;
    const float w0 = Amount, w1 = 1.0f - 2.0f * Amount, w2 = Amount;
    for (int32_t pass = 0; pass < Passes; ++pass) {
      std::array<float, HarmonicCount> c;
      std::copy(magnitudes, magnitudes + HarmonicCount, c.begin());
      for (int32_t i = 0; i < HarmonicCount; ++i) {
        if (locked[i]) continue;
        magnitudes[i] = w0 * c[std::max(i - 1, 0)] + w1 * c[i] + w2 * c[std::min(i + 1, HarmonicCount - 1)];
      }
    }
  }
  RebuildShape(op);
  SelectModule(SelectedTab);
}

// ---------------------------------------------------------------------------
// Shape files

bool TTestPlug::LoadShapeFromAudioFile(const std::string& FileName) {
  if (!IsOperator(SelectedTab)) return false;
  try {
    TWAVSample sample;
    sample.MapFile = false;
    sample.UserFlag = false;
    if (!LoadShapeSample(sample, FileName) || sample.Length < 1) return false;
    sample.ConvertFormat(1, 1, false, false);
    sample.SetLoop(0, sample.Length - 1);
    sample.LoopEnabled = true;
    // The whole file becomes one cycle of CycleFrames frames.
    sample.Resample(4, static_cast<double>(CycleFrames) / sample.Length);
    if (sample.Length != CycleFrames || sample.Channels != 1 || sample.SampleFormat != 1 || !sample.IsInMemory())
      return false;
    return ShapeToHarmonics(ArtModule, nullptr, reinterpret_cast<const float*>(sample.Data));
  } catch (const std::exception&) {
    return false;
  }
}

void TTestPlug::ExportShapeAsWAV(const std::string& FileName) {
  if (!IsOperator(SelectedTab) || UpperExtension(FileName) != ".WAV") return;
  if (!IsOperator(ArtModule)) return;
  // A copy: the shared table stays out of the sample's hands, and a state
  // load on another thread cannot free it under the writer.
  std::vector<float> table;
  {
    THostLock lock(Host);
    const TTavmirShape* shape = Modules[ArtModule].Shape;
    if (!shape || !shape->BaseTable) return;
    table.assign(shape->BaseTable.get(), shape->BaseTable.get() + CycleFrames);
  }
  try {
    TWAVSample sample(1, 1, CycleFrames, false);
    std::memcpy(sample.Data, table.data(), table.size() * sizeof(float));
    // The one cycle plays at the engine's pitch of RootNote at the file's rate.
    sample.SetSampleRate(0, Round(CycleFrames * NoteA4 * std::pow(2.0, (sample.RootNote - NoteA4Number) / 12.0)));
    sample.SetLoop(0, CycleFrames - 1);
    sample.LoopEnabled = true;
    SaveWAVFile(sample, FileName, &ShapeInfoTexts);
  } catch (const std::exception&) {
    // A failed write leaves nothing to report: the old file stays.
  }
}

void TTestPlug::WritePendingShapeFile() {
  if (PendingShapeFile.empty()) return;
  ExportShapeAsWAV(PendingShapeFile);
  PendingShapeFile.clear();
}
