#pragma once
// One-pole smoothing: the per-step factor that leaves 1 % after a given number
// of steps, value smoothers of four kinds and an attack/release envelope
// follower with block kernels for mono and stereo data. Times are in steps
// (samples, or calls for the value smoothers).
#include <cstdint>

// ln(0.01).
inline constexpr double LnOnePercent = -4.605170185988091;

// The factor that leaves 1 % of a step after Time steps: exp(ln(0.01) / Time).
double SmoothCoef(double Time);

// ---------------------------------------------------------------------------
// Value smoothers

struct TSmoother {
  double C0 = 0.0, C1 = 0.0, C2 = 0.0;  // decay factors (kinds 0, 2 and 3 use C0 only)
  double W0 = 0.0, W1 = 0.0, W2 = 0.0;  // mix weights of kind 1
  // -1 pass-through, 0 one-pole, 1 mix of three decays, 2 three-stage
  // cascade, 3 two-stage cascade; other values pass through.
  int32_t Kind = -1;
};

struct TSmootherState {
  double S0 = 0.0, S1 = 0.0, S2 = 0.0;  // stage values, relative to Cur
  double Cur = 0.0;                     // the reference value
};

// Prepares S for a settling time of Time steps; Time <= 0 makes a
// pass-through. P is the spread of the three decays of kind 1 and must lie
// strictly between 0 and 1; kind 1 with any other P becomes kind 0.
void SetupSmoother(TSmoother& S, int32_t Kind, double Time, double P);

// Starts the output at Value with empty stages.
void ResetSmoother(TSmootherState& St, double Value);

// One step toward Input; answers the new output.
double SmoothValue(const TSmoother& S, TSmootherState& St, double Input);

// ---------------------------------------------------------------------------
// Attack/release follower

struct TAttackRelease {
  double AttackCoef = 0.0;   // factor while the input is at or above the state
  double ReleaseCoef = 0.0;  // factor while the input is below the state
  double StateL = 0.0;       // state (mono, or left)
  double StateR = 0.0;       // state (right)
  int32_t EqualCoefs = 0;    // 1 when both factors are equal: no comparison needed
};

// Factors for Attack and Release steps (at least 1; 0 or less jumps at once).
// The states are left as they are.
void SetAttackRelease(TAttackRelease& AR, double Attack, double Release);

// One step of the follower on StateL; answers the new state.
double FollowAttackRelease(TAttackRelease& AR, double Input);

// Block followers: each sample is replaced by the follower's value, left (or
// mono) through StateL, right through StateR. After the block a state of
// magnitude TinyThreshold or less becomes 0, so silence ends in exact zeros.
using TFollowBlockMonoProc = void (*)(TAttackRelease& AR, float* Data, int32_t Count);
using TFollowBlockStereoProc = void (*)(TAttackRelease& AR, float* Data, int32_t Frames);
using TFollowBlockStereoDoubleProc = void (*)(TAttackRelease& AR, double* Data, int32_t Frames);

extern TFollowBlockMonoProc FollowBlockMono;                  // Count Singles
extern TFollowBlockStereoProc FollowBlockStereo;              // Frames interleaved L/R Singles
extern TFollowBlockStereoDoubleProc FollowBlockStereoDouble;  // Frames interleaved L/R Doubles

// Fills the three block followers (there is one form of each). Called by the
// start-up routine, never from a static constructor; until then they are nil.
void InitSmoothingKernels();
