#include "DSP_KXReverb.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "core/AllTools.h"
#include "LibraryLoader.h"
#include "core/SysTools.h"

namespace {

constexpr double Pi = std::numbers::pi;
constexpr char ReverbLibraryFileName[] = "Reverb.so";

// Guards loading and unloading; the audio thread reads only the entry point.
std::mutex gLibraryMutex;
TLibrary gLibrary;
std::atomic<TReverbProcessProc> gProcess{nullptr};

// Frees the library when the plugin library unloads.
struct TReverbLibraryFinalizer {
  ~TReverbLibraryFinalizer() { FreeReverbLibrary(); }
} gFinalizer;

std::string LibraryPathIn(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder + ReverbLibraryFileName;
  return folder + "/" + ReverbLibraryFileName;
}

// Lo for NaN, so a damaged setting still gives finite coefficients.
double ClampTo(double x, double lo, double hi) { return x > lo ? (x < hi ? x : hi) : lo; }

// The one-pole coefficient of a cut-off in units of 100 Hz; 0 is off (1.0).
float OnePoleCoef(float hundredsOfHz, double rate) {
  if (hundredsOfHz == 0.0f) return 1.0f;
  // The cut-off is held below half the rate, in the setting's own units.
  const double h = ClampTo(std::fabs(double(hundredsOfHz)), 0.0, rate / 2.0 / 100.0);
  const double v = 2.0 - std::cos(200.0 * Pi * h / rate);
  return float(1.0 - (v - std::sqrt(v * v - 1.0)));
}

// The gain that, applied once every Samples samples, falls by 60 dB over
// DecaySamples.
double DecayGain(double samples, double decaySamples) {
  return std::exp(LnOneThousandth * samples / decaySamples);
}

double BassDecayFactor(int32_t colour) {
  switch (colour) {
    case 0: return 0.2;
    case 1: return 0.6;
    case 3: return 1.5;
    case 4: return 3.0;
    default: return 1.0;
  }
}

}  // namespace

bool LoadReverbLibrary(const std::string& ProgramFolder) {
  if (gProcess.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(gLibraryMutex);
  if (gProcess.load(std::memory_order_relaxed)) return true;
  TLibrary library = OpenLibrary(LibraryPathIn(ProgramFolder));
  if (!library.Available()) return false;
  auto process = reinterpret_cast<TReverbProcessProc>(LibrarySymbol(library, REVERB_ENTRY_POINT));
  if (process == nullptr) {
    CloseLibrary(library);  // counts as not loaded: the next object tries again
    return false;
  }
  gLibrary = library;
  gProcess.store(process, std::memory_order_release);
  return true;
}

void FreeReverbLibrary() {
  std::lock_guard<std::mutex> lock(gLibraryMutex);
  gProcess.store(nullptr, std::memory_order_release);
  if (gLibrary.Available()) CloseLibrary(gLibrary);
  ResetX87();
  ApplyDefaultMXCSR();
}

bool ReverbLibraryLoaded() { return gProcess.load(std::memory_order_acquire) != nullptr; }

// ---------------------------------------------------------------------------

TBaseReverb::TBaseReverb(const std::string& ProgramFolder) : TReverbRecord() {
  ClassRef = this;
  Rate = 44100;
  Dirty = 1;
  LoadReverbLibrary(ProgramFolder);
}

TBaseReverb::~TBaseReverb() = default;

TVanticReverb::TVanticReverb(const std::string& ProgramFolder) : TBaseReverb(ProgramFolder) {
  LowCut = 75.0f;
  HighCut = 40.0f;
  PreDelay = 0;
  Room = 50;
  Diffusion = 100;
  Decay = 15.0f;
  HighDamp = 40.0f;
  Colour = 2;
  AllocateLines();
}

void TVanticReverb::AllocateLines() {
  // The new lengths and their memory first: when the memory cannot be had,
  // the reverb keeps its old lines whole.
  int32_t lengths[REVERB_LINE_COUNT];
  int32_t total = 0;
  for (int i = 0; i < REVERB_LINE_COUNT; ++i) {
    lengths[i] = std::max(MulDiv64(ReverbLineTable[i], Rate, ReverbTableRate), 1);
    total += lengths[i];
  }
  const int32_t preDelay = std::max(PreDelay, 1);
  std::vector<float> memory(static_cast<size_t>(total) + static_cast<size_t>(preDelay), 0.0f);

  for (int i = 0; i < REVERB_LINE_COUNT; ++i) {
    LinePos[i] = 0;
    LineLen[i] = lengths[i];
  }
  PreDelayPos = 0;
  PreDelayLen = preDelay;
  BufferLength = total + preDelay;
  LineMemory.swap(memory);
  AssignBuffers();
  for (int k = 0; k < REVERB_TAP_COUNT; ++k) {
    AllPassLenA[k] = MulDiv64(ReverbTapTableA[k], Rate, ReverbTableRate);
    AllPassLenB[k] = MulDiv64(ReverbTapTableB[k], Rate, ReverbTableRate);
  }
  Clear();
}

void TVanticReverb::AssignBuffers() {
  if (LineMemory.size() != static_cast<size_t>(BufferLength)) LineMemory.assign(static_cast<size_t>(BufferLength), 0.0f);
  Lines = LineMemory.data();
  float* start = Lines;
  for (int i = 0; i < REVERB_LINE_COUNT; ++i) {
    LinePtrs[i] = start;
    start += LineLen[i];
  }
  PreDelayPtr = start;
}

void TVanticReverb::Clear() {
  if (Lines != nullptr) std::fill(Lines, Lines + BufferLength, 0.0f);
  std::memset(RunState104, 0, sizeof RunState104);
  std::memset(RunState148, 0, sizeof RunState148);
  std::memset(RunState164, 0, sizeof RunState164);
}

void TVanticReverb::Recompute() {
  const double r = Rate;
  const double nyquist = r / 2.0;

  if (LowCut != 0.0f) {
    const double t = std::tan(Pi * ClampTo(LowCut, 0.0, nyquist) / r);
    LowCutCoef = float((t - 1.0) / (t + 1.0));
  } else {
    LowCutCoef = 0.0f;
  }
  HighCutCoef = OnePoleCoef(HighCut, r);
  HighDampCoef = OnePoleCoef(HighDamp, r);

  // The lines were allocated for Room 100 (R = Rate); a larger room would run
  // them past their memory.
  Room = Clamp(Room, 0, ReverbMaxRoom);
  const int32_t roomRate = MulDiv64(Rate, Room + 15, 115);
  for (int i = 0; i < REVERB_LINE_COUNT; ++i) {
    LineLen[i] = std::max(MulDiv64(ReverbLineTable[i], roomRate, ReverbTableRate), 1);
    LinePos[i] %= LineLen[i];
  }
  for (int k = 0; k < REVERB_TAP_COUNT; ++k) {
    AllPassLenA[k] = MulDiv64(ReverbTapTableA[k], roomRate, ReverbTableRate);
    AllPassLenB[k] = MulDiv64(ReverbTapTableB[k], roomRate, ReverbTableRate);
  }
  if (Room != LastRoom) {
    LastRoom = Room;
    for (int i = 0; i < REVERB_LINE_COUNT; ++i) std::fill(LinePtrs[i], LinePtrs[i] + LineLen[i], 0.0f);
  }

  // A negative diffusion would give all-pass gains above 1.
  Diffusion = Clamp(Diffusion, 0, ReverbMaxDiffusion);
  const double d = Diffusion * 0.01;
  auto early = [&](int a, int b, double seconds) {
    if (d == 0.0) return 0.0f;
    const double pairSeconds = (LineLen[a] + LineLen[b]) * 0.5 / r;
    return float(std::exp(LnOneThousandth * pairSeconds / (seconds * d)));
  };
  EarlyGain1 = early(0, 1, 0.07);
  EarlyGain2 = early(2, 3, 0.11);
  EarlyGain3 = early(4, 8, 0.35);
  EarlyGain4 = early(6, 10, 0.51);

  // A Decay of 0 would give a loop gain of 0 and a bass ratio of 0/0.
  const double decay = ClampTo(Decay, ReverbMinDecaySeconds * r, ReverbMaxDecaySeconds * r);
  Decay = float(decay);
  const double s = double(LineLen[5]) + LineLen[7] + LineLen[9] + LineLen[11];
  LoopGain = float(DecayGain(s / 4.0, decay));

  // The bass gain relative to the loop gain, in log form so that no ratio of
  // two small powers is taken.
  const double m = BassDecayFactor(Colour);
  double y = DecayGain(s * (1.0 / m - 1.0) / 4.0, decay);
  BassGain = float((y - 1.0) * 0.5);
  y = std::min(y, 1.0);
  const double t = std::tan(Pi * 500.0 / r);
  BassCrossCoef = float((t - y) / (t + y));

  Dirty = 0;
}

void TVanticReverb::Process(const float* Src, float* Dst, int32_t Count) {
  if (Count <= 0) return;
  if (Dirty) Recompute();
  const TReverbProcessProc process = gProcess.load(std::memory_order_acquire);
  if (process != nullptr) {
    process(Src, Dst, Count, this);
  } else {
    std::fill(Dst, Dst + 2 * static_cast<size_t>(Count), 0.0f);
  }
}
