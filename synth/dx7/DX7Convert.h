#pragma once
// The values a DX7 voice turns into when it becomes a synthesizer preset:
// the feedback operator of each algorithm, frequency words, matrix amounts,
// level envelopes and keyboard level scaling. Plain functions of one voice
// or operator record; TTestPlug::ConvertDX7Preset writes them into a state.
//
// Synth operator k (0..5) takes DX7 operator k + 1. Table lookups count an
// index outside 0..99 as its nearest end.
#include <array>
#include <cstdint>

#include "DX7_SYSEX.h"
#include "engine/TestPlug.h"

// The synth operator (0..5) that feeds back onto itself in algorithm Alg
// (0..31; others count as their nearest end). In algorithms 4 and 6 the
// feedback runs through a loop from that operator into another one.
int32_t DX7FeedbackOperator(int32_t Alg);

// The fixed-frequency base (hundredths of a hertz) of a coarse value; only
// its two low bits count.
int32_t DX7FixedBase(int32_t Coarse);
// The fixed-frequency factor of a fine value (0..99).
double DX7FineFactor(int32_t Fine);

// A DX7 envelope segment moves at a speed set by its rate alone, linearly
// in DX7 levels (decibels): the seconds from level From to level To (0..99)
// at Rate (0..99).
double DX7SegmentSeconds(int32_t From, int32_t To, int32_t Rate);
// The tension that makes a curve segment falling over Span DX7 levels
// exponential in amplitude, that is straight in decibels. At most 1.
float DX7FallTension(double Span);

// Gains of a DX7 output level V (0..99; feedback depths reach 105) for a
// carrier and a modulator.
double CarrierLevel(int32_t V);
double ModLevel(int32_t V);
// The matrix amounts (0..256 on the matrix's level curve) of an output
// level: into the output column, and into another operator.
int32_t OutAmount(int32_t V);
int32_t ModAmount(int32_t V);
// The level of an envelope point of DX7 level V, for a carrier (an operator
// connected to the output) or a modulator.
double EnvLevel(int32_t V, bool Carrier);

// Writes Amount, clamped to 0..256, into a cell of matrix page Page that is
// not zero; a zero cell is no connection and stays. Answers whether it wrote.
bool SetCell(int32_t (&Page)[MatrixSize][MatrixSize], int32_t Row, int32_t Column, int32_t Amount);

// The operator's frequency words: the frequency factor (10000 for a ratio of
// 1.00) and the fixed frequency in hundredths of a hertz (0 in ratio mode),
// both with the detune applied.
struct TDX7Frequency {
  int32_t Factor = 0;
  int32_t Fixed = 0;
};
TDX7Frequency DX7Frequency(const TDX7Operator& Op);

// The operator's level envelope as five points: point 0 at L4, points 1..4
// at L1..L4. Seconds[j - 1] is the duration of the segment that ends at
// point j; the release (segment 4) stands for the widest span the release
// can start from, from a level the envelope holds while the key is down,
// and is held to 0.01..4 s. Falling segments are straight in decibels.
struct TDX7Envelope {
  std::array<float, 5> Levels{};
  std::array<double, 4> Seconds{};
  std::array<float, 4> Tensions{};
};
TDX7Envelope DX7Envelope(const TDX7Operator& Op, bool Carrier);
inline constexpr double DX7MinRelease = 0.01;
inline constexpr double DX7MaxRelease = 4.0;

// The output-level steps a keyboard scaling curve (0..3) of Depth (0..99)
// moves an operator by, Keys keys away from the break point: lowering for
// curves 0 and 1, raising for 2 and 3 (the result is positive either way).
double DX7ScalingSteps(int32_t Curve, int32_t Depth, double Keys);

// Keyboard level scaling as a three-point keyboard map: point 0 at the
// lowest key (0), point 1 at the break point (BreakTime, 0..1 of the map,
// key 120 at 1) at level 1, and point 2 at the highest key. The end levels
// are the amplitude factors of the DX7's scaling there; a raising side
// stays at 1, since the map cannot lift an operator above its level. The
// tensions make each side pass the DX7 curve halfway between its points.
struct TDX7KeyScaling {
  double BreakTime = 0.0;
  std::array<float, 3> Levels{};
  float Tension1 = 0.0f;  // of the segment from point 0 to point 1
  float Tension2 = 0.0f;  // of the segment from point 1 to point 2
};
TDX7KeyScaling DX7KeyScaling(const TDX7Operator& Op);

// The master level that gives Carriers (0..6) carriers together a level of
// one; 0 without a carrier.
int32_t DX7MasterLevel(int32_t Carriers);

// The algorithm (0..31) a voice uses.
int32_t DX7Algorithm(const TDX7Voice& Voice);
