#pragma once
// The shape cache: every operator plays a single-cycle wave built from up to
// 256 harmonics and a few shaping controls. A description and its options
// become one shared TTavmirShape, found in a process-wide list and kept alive
// by a reference count: a 16384-sample base table and the packed spectrum it
// came from. Pitch tables, copies of the shape without the harmonics a note
// would alias, are built from that spectrum on demand and shared per harmonic
// band with counts of their own.
//
// Threads. Shapes are found, built and released on the GUI thread under
// ShapeListLock. Pitch tables are asked for and released on the audio
// threads of every instance (and on the GUI thread when voices are
// refreshed): a shape's table list is searched and changed under its short
// spin lock, never held across a build. The blocks of pitch tables come from
// a process-wide pool that instances fill in advance, so a build on the audio
// thread allocates nothing; a build is one gain pass and one inverse FFT on a
// shared FFT object whose transforms may run on several threads at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <emmintrin.h>

#include "dsp/DSP_FFT.h"
#include "core/QuickLists.h"

inline constexpr int32_t ShapeHarmonicCount = 256;

// An operator's wave shape, 2068 bytes, kept raw in the operator record and
// so in the state stream. The integers are taken as value / 128 and limited
// to their ranges where they are used, never in the record.
struct TShapeDescription {
  float Magnitudes[ShapeHarmonicCount];  // harmonic i + 1; 0 = absent
  float Phases[ShapeHarmonicCount];      // start phase of harmonic i + 1 in cycles
  int32_t Shape;      // 0..512: 0 sine, 128 triangle, 256 saw, 384 square, 512 narrowest pulse
  int32_t Tension;    // -128..128: amplitude curve, 0 linear
  int32_t Skew;       // 0..128: phase warp
  int32_t Sine;       // 0..128: sine shaper
  int32_t PreFilter;  // 0..128: harmonic cut-off of the base table, 128 keeps everything
};
static_assert(sizeof(TShapeDescription) == 2068);

// The five option bytes of a shape (each 0 or non-zero).
struct TShapeOptions {
  uint8_t Half;              // each harmonic plays the first half of its cycle, repeated
  uint8_t HalfSilent;        // each harmonic plays its cycle in half its period, then silence
  uint8_t Abs;               // the finished base table is rectified
  uint8_t AttenuateRinging;  // Lanczos sigma factors at every band limit
  uint8_t HighQuality;       // pitch tables of 16384 samples instead of 4096
};
static_assert(sizeof(TShapeOptions) == 5);

// FirstFade and LastFade that always give the base table.
inline constexpr int32_t ShapeBaseTableFade = 2147483647;
inline constexpr int32_t ShapeBigOrder = 14;    // base table, and pitch tables in high quality
inline constexpr int32_t ShapeSmallOrder = 12;  // pitch tables otherwise
inline constexpr int32_t ShapeTableSize = int32_t{1} << ShapeBigOrder;  // 16384

// A lock for a few instructions' worth of list work that the audio thread
// may take: it spins with the pause hint and never sleeps.
class TShapeSpinLock {
 public:
  void lock() {
    while (Flag.test_and_set(std::memory_order_acquire))
      while (Flag.test(std::memory_order_relaxed)) _mm_pause();
  }
  void unlock() { Flag.clear(std::memory_order_release); }

 private:
  std::atomic_flag Flag;
};

// One pitch table in one heap block: the header, then Size + 1 Singles
// (Size = 2^Order), the last equal to the first. A block is in a shape's
// table list or in the pool, linked through Next either way.
struct TShapeTableRec {
  std::atomic<int32_t> RefCount{0};
  int32_t FirstFade = 0;
  int32_t LastFade = 0;
  int32_t Order = 0;
  TShapeTableRec* Next = nullptr;
  float* Samples = nullptr;
};

// The work memory of one caller's pitch-table builds (an engine instance
// owns one, on the heap: about 96 KiB): the weighted spectrum and the gain
// of each harmonic.
struct TShapeTableWork {
  alignas(64) float Spectrum[ShapeTableSize];
  alignas(64) float Gains[ShapeTableSize / 2 + 1];
};

class TTavmirShape {
 public:
  TTavmirShape() = default;
  // FreeTables, then the tables and the spectrum go.
  ~TTavmirShape();
  TTavmirShape(const TTavmirShape&) = delete;
  TTavmirShape& operator=(const TTavmirShape&) = delete;

  void AddRef();
  // True when the count is 0 or below after the decrement.
  bool Release();
  // Gives every pitch table back to the pool; a shape that still has some is
  // a fault of its users and says so in a debug message.
  void FreeTables();

  // Operator slots, over all instances, that hold this shape.
  std::atomic<int32_t> RefCount{0};
  TShapeSpinLock Lock;  // guards Tables
  TShapeDescription Description{};
  TShapeOptions Options{};
  TShapeTableRec* Tables = nullptr;  // the pitch tables, unordered
  // The packed spectrum (entry 0 DC, 2k-1 and 2k the real and imaginary part
  // of harmonic k, entry 2^P - 1 the real part of harmonic 2^(P-1)) of the
  // pre-filtered base table, divided by 16384; 2^P values, P = FFT's order.
  std::unique_ptr<float[]> Spectrum;
  TFFT* FFT = nullptr;  // ShapeFFTBig in high quality, else ShapeFFTSmall; not owned
  // One cycle of 16384 samples and a guard sample equal to the first.
  std::unique_ptr<float[]> BaseTable;
};

// The unit's globals. ShapeListLock guards ShapeList, the FFT objects and the
// user count.
extern std::mutex ShapeListLock;
extern std::unique_ptr<TQuickList> ShapeList;  // every listed TTavmirShape
// Single precision, forward transform divided by N, inverse not divided,
// accurate; they keep no work memory of their own.
extern std::unique_ptr<TFFT> ShapeFFTBig;
extern std::unique_ptr<TFFT> ShapeFFTSmall;
extern int32_t ShapeBigSize;    // 16384 while the FFT objects stand, else 0
extern int32_t ShapeSmallSize;  // 4096 while the FFT objects stand, else 0
extern int32_t ShapeModuleUsers;

// Every engine instance opens the unit once and closes it once. The first
// opening makes the list; every opening makes the FFT objects when they do
// not stand yet (they need the signal-processing library).
void InitShapeModule();
// The last closing frees the list, the FFT objects and the pool's free
// blocks. Shapes still listed, or a count below 0, are a fault reported in a
// debug message; listed shapes are not freed.
void DoneShapeModule();
// Recreates both FFT objects unless they stand with these orders already;
// only while no shape is listed (InitShapeModule calls it).
void SetShapeFFTOrders(int32_t BigOrder, int32_t SmallOrder);

// The listed shape that matches, with one more reference, or a newly built
// and listed one with count 1; the caller owns one reference. Nil without
// the FFT objects (no signal-processing library).
TTavmirShape* FindOrCreateShape(const TShapeDescription& Description, const TShapeOptions& Options);
// Drops one reference; at 0 the shape leaves the list and is destroyed. Nil
// gives True; otherwise answers whether it was freed.
bool ReleaseShape(TTavmirShape* Shape);
// The 2068 description bytes and the five option bytes are equal.
bool ShapeMatches(const TTavmirShape& Shape, const TShapeDescription& Description,
                  const TShapeOptions& Options);
// Copies description and options and chooses the FFT by HighQuality.
void AssignShapeFromOperator(TTavmirShape& Shape, const TShapeDescription& Description,
                             const TShapeOptions& Options);

// Builds BaseTable and Spectrum from the description (GUI thread).
void BuildShape(TTavmirShape& Shape);

// The morph of the Shape control: M the share of the shaped wave against the
// sine, A the rise of the triangle (1) down to the saw (0), B the pull
// towards a square, C the narrowing of the pulse.
struct TShapeMorph {
  float M = 0.0f, A = 1.0f, B = 0.0f, C = 0.0f;
};
TShapeMorph ShapeMorphOf(int32_t Shape);  // Shape limited to 0..512
// The wave at Q half-cycles (0..2 is one cycle).
double ShapeWaveValue(const TShapeMorph& Morph, double Q);

// The harmonic count at which the pre-filter X (0..1) cuts: 5 at 0, 16384 at 1.
float PreFilterHarmonics(float X);
// Removes harmonics from PreFilterHarmonics(X) up from BaseTable (sigma
// weighted below them with AttenuateRinging) and stores the spectrum.
void BandLimitShape(TTavmirShape& Shape, float X);

// The pitch table for harmonics below FirstFade at full level, fading out
// linearly to 0 at LastFade. FirstFade above 2^P / 2 hands out the base table
// (Size 16384) and answers nil: nothing to release. Otherwise Size = 2^P and
// the answer is the record, shared by every caller of the same band, to be
// given back with ReleaseShapeTable. A new band is built in Work. A nil
// Shape answers nil with Size 0 and Table nil.
TShapeTableRec* GetShapeTable(TTavmirShape* Shape, int32_t FirstFade, int32_t LastFade,
                              int32_t& Size, float*& Table, TShapeTableWork& Work);
// Drops one reference of Rec; at 0 it leaves the shape's list and its block
// goes back to the pool. Nil gives True; otherwise answers whether it went.
bool ReleaseShapeTable(TTavmirShape* Shape, TShapeTableRec* Rec);

// The band a pitch table keeps for a note of Frequency Hz rendered at
// RenderRate Hz (Frequency 0.1 or less counts as 0.1): full level up to the
// FirstFade-th harmonic's frequency, then a fade that ends below
// RenderRate / 2, so no partial of the table reaches the Nyquist frequency.
void ShapeFadeLimits(double RenderRate, double Frequency, bool AttenuateRinging,
                     int32_t& FirstFade, int32_t& LastFade);

// The pool of table blocks for Order 12 (4097 Singles) and 14 (16385).
// Instances add blocks on the GUI thread, one per operator slot they may
// fill, and remove as many when they no longer need them; other orders are
// ignored.
void AddShapeTableBlocks(int32_t Order, int32_t Count);
// Frees up to Count free blocks; answers how many went.
int32_t RemoveShapeTableBlocks(int32_t Order, int32_t Count);
// A free block of Order (RefCount 0, fields undefined), from the pool when it
// has one, else a new heap block. Nil for another order.
TShapeTableRec* TakeShapeTableBlock(int32_t Order);
// Puts a block back into the pool.
void GiveShapeTableBlock(TShapeTableRec* Rec);
int32_t FreeShapeTableBlockCount(int32_t Order);
