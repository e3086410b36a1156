#include "TavmirShapes.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <string>

#include "dsp/DSP_Tension.h"
#include "Rounding.h"
#include "core/SoundConstants.h"
#include "dsp/SoundKernels.h"
#include "core/SysTools.h"
#include "core/WinTools.h"

std::mutex ShapeListLock;
std::unique_ptr<TQuickList> ShapeList;
std::unique_ptr<TFFT> ShapeFFTBig;
std::unique_ptr<TFFT> ShapeFFTSmall;
int32_t ShapeBigSize = 0;
int32_t ShapeSmallSize = 0;
int32_t ShapeModuleUsers = 0;

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int32_t N = ShapeTableSize;
const char* const BugMessage = "If you see this, it's a bug, contact me.";

// ---------------------------------------------------------------------------
// The pool of table blocks

constexpr size_t BlockAlign = 64;
// The samples start on the first aligned address after the header.
constexpr size_t BlockHeaderBytes = (sizeof(TShapeTableRec) + BlockAlign - 1) / BlockAlign * BlockAlign;

struct TBlockPool {
  TShapeSpinLock Lock;
  TShapeTableRec* Free = nullptr;
  int32_t FreeCount = 0;
};

TBlockPool Pools[2];  // order 12, order 14

TBlockPool* PoolOf(int32_t Order) {
  if (Order == ShapeSmallOrder) return &Pools[0];
  if (Order == ShapeBigOrder) return &Pools[1];
  return nullptr;
}

TShapeTableRec* NewBlock(int32_t Order) {
  const size_t bytes = BlockHeaderBytes + ((size_t{1} << Order) + 1) * sizeof(float);
  void* memory = ::operator new(bytes, std::align_val_t{BlockAlign});
  auto* rec = new (memory) TShapeTableRec;
  rec->Order = Order;
  rec->Samples = reinterpret_cast<float*>(static_cast<std::byte*>(memory) + BlockHeaderBytes);
  return rec;
}

void DeleteBlock(TShapeTableRec* Rec) {
  Rec->~TShapeTableRec();
  ::operator delete(static_cast<void*>(Rec), std::align_val_t{BlockAlign});
}

// Takes every free block out of Pool and frees it.
void EmptyPool(TBlockPool& Pool) {
  TShapeTableRec* list;
  {
    std::lock_guard guard(Pool.Lock);
    list = Pool.Free;
    Pool.Free = nullptr;
    Pool.FreeCount = 0;
  }
  while (list) {
    TShapeTableRec* next = list->Next;
    DeleteBlock(list);
    list = next;
  }
}

// ---------------------------------------------------------------------------
// Shape building

// The tension of the Skew control: 0 at 0, 10^9 at 128.
float SkewTensionOf(int32_t Skew) {
  const double s = 0.05 * (std::pow(21.0, Skew / 128.0) - 1.0);
  return static_cast<float>(std::pow(1000000001.0, s) - 1.0);
}

// The tension of the Tension control: 0 at 0, +-10^18 at +-128.
float AmplitudeTensionOf(int32_t Tension) {
  const double s = 0.05 * (std::pow(21.0, std::abs(Tension) / 128.0) - 1.0);
  const double t = std::pow(1.0e18 + 1.0, s) - 1.0;
  return static_cast<float>(Tension < 0 ? -t : t);
}

// A start phase brought into 0..Wrap in one step, landing where subtracting
// Wrap while above it would (0 < P <= Wrap); a phase in 0..Wrap stays. A
// huge phase would never wrap that way; one that is not finite starts at 0.
double StartPhase(double P, double Wrap) {
  if (!std::isfinite(P)) return 0.0;
  if (P >= 0.0 && P <= Wrap) return P;
  const double r = std::fmod(P, Wrap);
  return r <= 0.0 ? r + Wrap : r;
}

// Table += A x sin(2 pi ((Harmonic n / N) + Phase)) through the tone
// generator, which takes a positive amplitude and a phase in [0, 2 pi).
void AddPureTone(float* Table, float* Scratch, int32_t Harmonic, double A, double Phase) {
  // In half-cycles: the cosine a quarter cycle on is the sine, and a
  // negative amplitude is half a cycle on.
  double p = StartPhase(2.0 * Phase, 2.0) + 1.5;
  if (A < 0.0) p += 1.0;
  while (p >= 2.0) p -= 2.0;
  float phase = static_cast<float>(Pi * p);
  if (!(static_cast<double>(phase) < 2.0 * Pi)) phase = 0.0f;  // rounded up to a whole cycle
  const float freq = static_cast<float>(Harmonic) / static_cast<float>(N);
  ippsTone_Direct_32f(Scratch, N, static_cast<float>(std::fabs(A)), freq, &phase, ippAlgHintAccurate);
  ippsAdd_32f(Scratch, Table, Table, N);
}

struct TWaveSettings {
  TShapeMorph Morph;
  TTension SkewTension;
  bool Skewed = false;
  double SineGain = 0.0;  // 0: no sine shaper
};

// Table += A x the shaped wave of one harmonic, sample by sample. P is the
// start phase, Step the advance per sample in half-cycles; the wave runs
// over 0..Span and wraps at Wrap (silent between Span and Wrap).
void AddShapedWave(float* Table, const TWaveSettings& W, double A, double P, double Step,
                   double Wrap, double Span) {
  for (int32_t n = 0; n < N; ++n) {
    while (P > Wrap) P -= Wrap;
    double value = 0.0;
    if (P <= Span) {
      double q = P;
      if (W.Skewed) {
        const double t = ApplyTension(W.SkewTension, std::fabs(P - 1.0));
        q = P > 1.0 ? 1.0 + t : 1.0 - t;
      }
      value = ShapeWaveValue(W.Morph, q);
      if (W.SineGain > 0.0) value = std::sin(value * W.SineGain);
    }
    Table[n] += static_cast<float>(value * A);
    P += Step;
  }
}

// ---------------------------------------------------------------------------
// Pitch tables

TShapeTableRec* FindTable(TShapeTableRec* List, int32_t FirstFade, int32_t LastFade) {
  for (TShapeTableRec* rec = List; rec; rec = rec->Next)
    if (rec->FirstFade == FirstFade && rec->LastFade == LastFade) return rec;
  return nullptr;
}

// Rec's samples := the shape's spectrum with harmonics below K at full level,
// K..L fading to 0 at L, none above L (L <= h), weighted by the sigma factors
// of L with AttenuateRinging.
void BuildPitchTable(const TTavmirShape& Shape, int32_t K, int32_t L, TShapeTableRec& Rec,
                     TShapeTableWork& Work) {
  const int32_t size = int32_t{1} << Shape.FFT->Order();
  const int32_t h = size / 2;
  float* g = Work.Gains;
  const double fadeLength = static_cast<double>(L) - K + 1.0;
  for (int32_t k = 0; k <= h; ++k) {
    if (k < K)
      g[k] = 1.0f;
    else if (k <= L)
      g[k] = static_cast<float>(1.0 - (static_cast<double>(k) - K + 1.0) / fadeLength);
    else
      g[k] = 0.0f;
  }
  if (Shape.Options.AttenuateRinging && L > 0) {
    for (int32_t k = 1; k <= L; ++k) {
      const double x = Pi * k / L;
      g[k] *= static_cast<float>(std::sin(x) / x);
    }
  }

  const float* s = Shape.Spectrum.get();
  float* w = Work.Spectrum;
  w[0] = s[0] * g[0];
  w[size - 1] = s[size - 1] * g[h];
  ippsMul_32f32fc(g + 1, reinterpret_cast<const Ipp32fc*>(s + 1), reinterpret_cast<Ipp32fc*>(w + 1),
                  h - 1);
  if (Shape.FFT->Inverse(w, Rec.Samples) != ippStsNoErr) ippsZero_32f(Rec.Samples, size);
  FlushTinySingles(Rec.Samples, size);
  Rec.Samples[size] = Rec.Samples[0];
}

// The harmonic index of a band edge: the first harmonic above X; X beyond
// the integers (or not a number) gives the base table's edge.
int32_t FadeHarmonic(double X) {
  return X < 2147483646.0 ? Trunc(X) + 1 : ShapeBaseTableFade;
}

void SetShapeFFTOrdersLocked(int32_t BigOrder, int32_t SmallOrder) {
  auto sizeOf = [](int32_t Order) {
    return Order >= 0 && Order <= MaxFFTOrder ? int64_t{1} << Order : int64_t{-1};
  };
  if (sizeOf(BigOrder) == ShapeBigSize && sizeOf(SmallOrder) == ShapeSmallSize) return;
  ShapeFFTBig.reset();
  ShapeFFTSmall.reset();
  ShapeBigSize = 0;
  ShapeSmallSize = 0;
  auto big = std::make_unique<TFFT>();
  auto small = std::make_unique<TFFT>();
  // Without the library the objects stay away and no shape is built.
  if (!big->Init(BigOrder, 1, ippAlgHintAccurate, IPP_FFT_DIV_FWD_BY_N) ||
      !small->Init(SmallOrder, 1, ippAlgHintAccurate, IPP_FFT_DIV_FWD_BY_N))
    return;
  ShapeFFTBig = std::move(big);
  ShapeFFTSmall = std::move(small);
  ShapeBigSize = ShapeFFTBig->Size();
  ShapeSmallSize = ShapeFFTSmall->Size();
}

}  // namespace

// ---------------------------------------------------------------------------
// TTavmirShape

TTavmirShape::~TTavmirShape() { FreeTables(); }

void TTavmirShape::AddRef() { RefCount.fetch_add(1, std::memory_order_relaxed); }

bool TTavmirShape::Release() { return RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0; }

void TTavmirShape::FreeTables() {
  TShapeTableRec* list;
  {
    std::lock_guard guard(Lock);
    list = Tables;
    Tables = nullptr;
  }
  if (!list) return;
  ShowDebugMessage(BugMessage);
  while (list) {
    TShapeTableRec* next = list->Next;
    GiveShapeTableBlock(list);
    list = next;
  }
}

// ---------------------------------------------------------------------------
// The unit

void InitShapeModule() {
  std::lock_guard guard(ShapeListLock);
  if (!ShapeList) ShapeList = std::make_unique<TQuickList>(false);
  ++ShapeModuleUsers;
  SetShapeFFTOrdersLocked(ShapeBigOrder, ShapeSmallOrder);
}

void DoneShapeModule() {
  bool fault;
  std::unique_ptr<TQuickList> list;
  std::unique_ptr<TFFT> big, small;
  {
    std::lock_guard guard(ShapeListLock);
    --ShapeModuleUsers;
    if (ShapeModuleUsers > 0) return;
    fault = ShapeModuleUsers < 0 || (ShapeList && ShapeList->Count() > 0);
    list = std::move(ShapeList);
    big = std::move(ShapeFFTBig);
    small = std::move(ShapeFFTSmall);
    ShapeBigSize = 0;
    ShapeSmallSize = 0;
  }
  if (fault) ShowDebugMessage(BugMessage);
  for (TBlockPool& pool : Pools) EmptyPool(pool);
}

void SetShapeFFTOrders(int32_t BigOrder, int32_t SmallOrder) {
  std::lock_guard guard(ShapeListLock);
  assert(!ShapeList || ShapeList->Count() == 0);
  SetShapeFFTOrdersLocked(BigOrder, SmallOrder);
}

TTavmirShape* FindOrCreateShape(const TShapeDescription& Description, const TShapeOptions& Options) {
  {
    std::lock_guard guard(ShapeListLock);
    if (!ShapeList || !ShapeFFTBig || !ShapeFFTSmall) return nullptr;
    for (int32_t i = 0; i < ShapeList->Count(); ++i) {
      auto* shape = static_cast<TTavmirShape*>(ShapeList->Items(i));
      if (ShapeMatches(*shape, Description, Options)) {
        shape->AddRef();
        return shape;
      }
    }
  }
  // Built outside the lock: two threads asking for the same new shape at once
  // may both build and list it, and both shapes stay valid.
  auto shape = std::make_unique<TTavmirShape>();
  shape->AddRef();
  AssignShapeFromOperator(*shape, Description, Options);
  BuildShape(*shape);
  std::lock_guard guard(ShapeListLock);
  if (!ShapeList) return nullptr;  // the unit was closed meanwhile
  ShapeList->Add(shape.get());
  return shape.release();
}

bool ReleaseShape(TTavmirShape* Shape) {
  if (!Shape) return true;
  {
    std::lock_guard guard(ShapeListLock);
    if (!Shape->Release()) return false;
    if (ShapeList) ShapeList->Remove(Shape);
  }
  delete Shape;  // outside the lock: a debug message may wait for the user
  return true;
}

bool ShapeMatches(const TTavmirShape& Shape, const TShapeDescription& Description,
                  const TShapeOptions& Options) {
  return std::memcmp(&Shape.Description, &Description, sizeof(TShapeDescription)) == 0 &&
         std::memcmp(&Shape.Options, &Options, sizeof(TShapeOptions)) == 0;
}

void AssignShapeFromOperator(TTavmirShape& Shape, const TShapeDescription& Description,
                             const TShapeOptions& Options) {
  Shape.Description = Description;
  Shape.Options = Options;
  Shape.FFT = Options.HighQuality ? ShapeFFTBig.get() : ShapeFFTSmall.get();
}

// ---------------------------------------------------------------------------
// Building

TShapeMorph ShapeMorphOf(int32_t Shape) {
  TShapeMorph r;
  r.M = static_cast<float>(std::clamp<int32_t>(Shape, 0, 512)) * 0.0078125f;
  if (r.M > 1.0f) {
    if (r.M <= 2.0f) {
      r.A = 2.0f - r.M;
    } else {
      r.A = 0.0f;
      if (r.M <= 3.0f) {
        r.B = r.M - 2.0f;
      } else {
        r.B = 1.0f;
        r.C = r.M - 3.0f;
      }
    }
    r.M = 1.0f;
  }
  return r;
}

double ShapeWaveValue(const TShapeMorph& Morph, double Q) {
  const double m = Morph.M, a = Morph.A, b = Morph.B, c = Morph.C;
  // A pulse whose high part shrinks from half the cycle to an eighth.
  if (c > 0.0) return Q >= 1.0 - 0.75 * c ? -1.0 : 1.0;
  const double s = std::sin(Pi * Q);
  if (m <= 0.0) return s;
  double y = Q + a / 2.0;
  while (y > 2.0) y -= 2.0;
  // A triangle for A = 1, a falling saw for A = 0.
  double t = y < a ? 2.0 * y / a - 1.0 : 1.0 - (y - a) * 2.0 / (2.0 - a);
  if (b != 0.0) t = y < 1.0 ? (1.0 - b) * t + b : (1.0 - b) * t - b;  // towards a square
  return (1.0 - m) * s + m * t;
}

void BuildShape(TTavmirShape& Shape) {
  ResetX87();
  ApplyDefaultMXCSR();
  const TShapeDescription& d = Shape.Description;
  const TShapeOptions& o = Shape.Options;
  const int32_t skew = std::clamp<int32_t>(d.Skew, 0, 128);
  const int32_t sine = std::clamp<int32_t>(d.Sine, 0, 128);
  const int32_t tension = std::clamp<int32_t>(d.Tension, -128, 128);
  const int32_t preFilter = std::clamp<int32_t>(d.PreFilter, 0, 128);

  Shape.BaseTable.reset();
  Shape.BaseTable = std::make_unique_for_overwrite<float[]>(N + 1);
  float* table = Shape.BaseTable.get();
  ippsZero_32f(table, N);
  auto scratch = std::make_unique_for_overwrite<float[]>(N);

  TWaveSettings w;
  w.Morph = ShapeMorphOf(d.Shape);
  SetTension(w.SkewTension, SkewTensionOf(skew));
  w.Skewed = skew > 0;
  if (sine > 0) w.SineGain = Pi * sine * 0.01171875;
  const bool pure = std::clamp<int32_t>(d.Shape, 0, 512) == 0 && skew == 0 && sine == 0 &&
                    !o.Half && !o.HalfSilent;

  for (int32_t i = 0; i < ShapeHarmonicCount; ++i) {
    const double a = d.Magnitudes[i];
    // A magnitude that is not a number counts as an absent harmonic.
    if (a == 0.0 || !std::isfinite(a)) continue;
    const double phase = std::isfinite(d.Phases[i]) ? d.Phases[i] : 0.0;
    if (pure) {
      AddPureTone(table, scratch.get(), i + 1, a, phase);
      continue;
    }
    // Phases in half-cycles.
    double step = 2.0 * (i + 1) / N, wrap = 2.0, span = 2.0;
    if (o.Half) {
      step *= 0.5;
      wrap = 1.0;
      span = 1.0;
    }
    if (o.HalfSilent) {
      wrap *= 2.0;
      step *= 2.0;
    }
    AddShapedWave(table, w, a, StartPhase(2.0 * phase, wrap), step, wrap, span);
  }

  float peak = 0.0f;
  GetBlockPeakSSE(table, N, peak);
  if (peak > TinyThreshold) ippsMulC_32f_I(1.0f / peak, table, N);

  if (tension != 0) {
    TTension t;
    SetTension(t, AmplitudeTensionOf(tension));
    for (int32_t n = 0; n < N; ++n) {
      const float x = table[n];
      const float y = ApplyTension(t, std::fabs(x));
      table[n] = x < 0.0f ? -y : y;
    }
  }
  if (o.Abs) ippsAbs_32f_I(table, N);

  BandLimitShape(Shape, static_cast<float>(preFilter) * 0.0078125f);

  FlushTinySingles(table, N);
  table[N] = table[0];
}

float PreFilterHarmonics(float X) {
  return static_cast<float>(1.6384e-6 * (std::pow(10000000001.0, 0.35 * X + 0.65) - 1.0));
}

void BandLimitShape(TTavmirShape& Shape, float X) {
  assert(Shape.FFT && ShapeFFTBig && Shape.BaseTable);
  ResetX87();
  ApplyDefaultMXCSR();
  float* table = Shape.BaseTable.get();
  auto work = std::make_unique_for_overwrite<float[]>(N);
  ShapeFFTBig->Forward(table, work.get());

  // Harmonics from k0 up go; DC stays.
  const int32_t k0 = Round(PreFilterHarmonics(X));
  for (int32_t k = std::max(k0, 1); k <= N / 2; ++k) {
    work[2 * k - 1] = 0.0f;
    if (k < N / 2) work[2 * k] = 0.0f;
  }

  // Harmonics 0 .. 2^(P-1) of the packed layout are its first 2^P values.
  const int32_t size = int32_t{1} << Shape.FFT->Order();
  Shape.Spectrum = std::make_unique_for_overwrite<float[]>(size);
  std::memcpy(Shape.Spectrum.get(), work.get(), static_cast<size_t>(size) * sizeof(float));

  if (k0 <= N / 2) {
    if (Shape.Options.AttenuateRinging) {
      const int32_t m = k0 - 1;
      for (int32_t k = 1; k <= m; ++k) {
        const double x = Pi * k / m;
        const float sigma = static_cast<float>(std::sin(x) / x);
        work[2 * k - 1] *= sigma;
        work[2 * k] *= sigma;
      }
    }
    ShapeFFTBig->Inverse(work.get(), table);
  }
  ResetX87();
}

// ---------------------------------------------------------------------------
// Pitch tables

TShapeTableRec* GetShapeTable(TTavmirShape* Shape, int32_t FirstFade, int32_t LastFade,
                              int32_t& Size, float*& Table, TShapeTableWork& Work) {
  if (!Shape) {
    Size = 0;
    Table = nullptr;
    return nullptr;
  }
  const int32_t order = Shape->FFT->Order();
  const int32_t h = (int32_t{1} << order) / 2;
  if (FirstFade > h) {
    Table = Shape->BaseTable.get();
    Size = N;
    return nullptr;
  }
  const int32_t k = FirstFade;
  const int32_t l = std::min(LastFade, h);
  Size = int32_t{1} << order;
  {
    std::lock_guard guard(Shape->Lock);
    if (TShapeTableRec* rec = FindTable(Shape->Tables, k, l)) {
      rec->RefCount.fetch_add(1, std::memory_order_relaxed);
      Table = rec->Samples;
      return rec;
    }
  }

  // Built outside the lock; another thread may build the same band meanwhile.
  TShapeTableRec* block = TakeShapeTableBlock(order);
  block->RefCount.store(1, std::memory_order_relaxed);
  block->FirstFade = k;
  block->LastFade = l;
  block->Next = nullptr;
  BuildPitchTable(*Shape, k, l, *block, Work);

  TShapeTableRec* found;
  {
    std::lock_guard guard(Shape->Lock);
    found = FindTable(Shape->Tables, k, l);
    if (found) {
      found->RefCount.fetch_add(1, std::memory_order_relaxed);
    } else {
      block->Next = Shape->Tables;
      Shape->Tables = block;
    }
  }
  if (found) {
    GiveShapeTableBlock(block);
    Table = found->Samples;
    return found;
  }
  Table = block->Samples;
  return block;
}

bool ReleaseShapeTable(TTavmirShape* Shape, TShapeTableRec* Rec) {
  if (!Rec) return true;
  assert(Shape);
  {
    // The count falls under the lock, so no search can pick the record up
    // between its last release and its removal.
    std::lock_guard guard(Shape->Lock);
    if (Rec->RefCount.fetch_sub(1, std::memory_order_relaxed) - 1 > 0) return false;
    TShapeTableRec** link = &Shape->Tables;
    while (*link && *link != Rec) link = &(*link)->Next;
    if (*link) *link = Rec->Next;
  }
  GiveShapeTableBlock(Rec);
  return true;
}

void ShapeFadeLimits(double RenderRate, double Frequency, bool AttenuateRinging,
                     int32_t& FirstFade, int32_t& LastFade) {
  const double f = Frequency > 0.1 ? Frequency : 0.1;
  const double nyquist = RenderRate * 0.5;
  const double limit = std::min(AttenuateRinging ? 22050.0 : nyquist, nyquist);
  double first, last;
  if (limit >= 18000.0) {
    // Full level up to 18000 + D Hz, the fade ending at 18000 + 3D Hz.
    const double d = (limit - 18000.0) * 0.25;
    first = 18000.0 + d;
    last = 18000.0 + 3.0 * d;
  } else {
    // Below 36 kHz the fade band of 44.1 kHz scales with the rate, so that
    // it still ends below the Nyquist frequency.
    first = 19012.5 * RenderRate / 44100.0;
    last = 21037.5 * RenderRate / 44100.0;
  }
  FirstFade = FadeHarmonic(first / f);
  LastFade = FadeHarmonic(last / f);
}

// ---------------------------------------------------------------------------
// The pool

void AddShapeTableBlocks(int32_t Order, int32_t Count) {
  TBlockPool* pool = PoolOf(Order);
  if (!pool) return;
  for (int32_t i = 0; i < Count; ++i) GiveShapeTableBlock(NewBlock(Order));
}

int32_t RemoveShapeTableBlocks(int32_t Order, int32_t Count) {
  TBlockPool* pool = PoolOf(Order);
  if (!pool) return 0;
  TShapeTableRec* list = nullptr;
  int32_t taken = 0;
  {
    std::lock_guard guard(pool->Lock);
    while (taken < Count && pool->Free) {
      TShapeTableRec* rec = pool->Free;
      pool->Free = rec->Next;
      rec->Next = list;
      list = rec;
      ++taken;
    }
    pool->FreeCount -= taken;
  }
  while (list) {
    TShapeTableRec* next = list->Next;
    DeleteBlock(list);
    list = next;
  }
  return taken;
}

TShapeTableRec* TakeShapeTableBlock(int32_t Order) {
  TBlockPool* pool = PoolOf(Order);
  if (!pool) return nullptr;
  {
    std::lock_guard guard(pool->Lock);
    if (TShapeTableRec* rec = pool->Free) {
      pool->Free = rec->Next;
      --pool->FreeCount;
      rec->Next = nullptr;
      return rec;
    }
  }
  // A dry pool means its users added fewer blocks than they hold; the heap
  // keeps the table right at the cost of an allocation.
  return NewBlock(Order);
}

void GiveShapeTableBlock(TShapeTableRec* Rec) {
  if (!Rec) return;
  TBlockPool* pool = PoolOf(Rec->Order);
  assert(pool);
  Rec->RefCount.store(0, std::memory_order_relaxed);
  std::lock_guard guard(pool->Lock);
  Rec->Next = pool->Free;
  pool->Free = Rec;
  ++pool->FreeCount;
}

int32_t FreeShapeTableBlockCount(int32_t Order) {
  TBlockPool* pool = PoolOf(Order);
  if (!pool) return 0;
  std::lock_guard guard(pool->Lock);
  return pool->FreeCount;
}
