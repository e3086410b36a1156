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

// The envelope tables: LT, the amplitude of a DX7 level, and RT and FT, the
// seconds of a full rise and a full fall at a rate.
float DX7LevelTable(int32_t Level);
float DX7RiseTime(int32_t Rate);
float DX7FallTime(int32_t Rate);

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
// point j, with the release (segment 4) held to 0.01..4 s.
struct TDX7Envelope {
  std::array<float, 5> Levels{};
  std::array<double, 4> Seconds{};
  std::array<float, 4> Tensions{};
};
TDX7Envelope DX7Envelope(const TDX7Operator& Op, bool Carrier);
inline constexpr double DX7MinRelease = 0.01;
inline constexpr double DX7MaxRelease = 4.0;

// Keyboard level scaling as a three-point keyboard map: point 0 at the
// lowest key, point 1 at the break point (BreakTime, 0..1 of the map) at
// level 1 before the levels are lowered to keep the map at or below 1, and
// point 2 at the highest key. Levels lie in 0..1.
struct TDX7KeyScaling {
  double BreakTime = 0.0;
  std::array<float, 3> Levels{};
  float Tension1 = 0.0f;  // of the segment from point 0 to point 1
  float Tension2 = 0.0f;  // of the segment from point 1 to point 2
};
TDX7KeyScaling DX7KeyScaling(const TDX7Operator& Op, bool Carrier);

// The master level that gives Carriers (0..6) carriers together a level of
// one; 0 without a carrier.
int32_t DX7MasterLevel(int32_t Carriers);

// The algorithm (0..31) a voice uses.
int32_t DX7Algorithm(const TDX7Voice& Voice);
