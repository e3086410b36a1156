#pragma once
// The one bending function of the system and the LFO wave built on it.
//
// A tension T bends a 0..1 ramp into an exponential curve: convex for T < 0,
// concave for T > 0, the identity for T = 0. The curve always passes through
// (0, 0) and (1, 1).
//
// The LFO wave runs on an unsigned 32-bit phase (2^32 = one cycle): a fall
// from +1 to -1, a low hold at -1, a rise back to +1 and a high hold at +1,
// each segment bent by the same tension.
#include <cstdint>

struct TTension {
  float T = 0.0f;        // tension
  float InvAbsT = 0.0f;  // 1 / |T| (set only when T != 0)
  float LnAbsT1 = 0.0f;  // ln(|T| + 1) (set only when T != 0)
};

// R.T := T; for T != 0 also the two derived values. A zero T keeps the
// derived values of the previous tension.
void SetTension(TTension& R, float T);

// The bent value of X, computed in double: X for T = 0;
// ((|T| + 1)^X - 1) / |T| for T < 0; 1 - ((|T| + 1)^(1 - X) - 1) / |T| for T > 0.
float ApplyTension(const TTension& R, double X);

struct TLFOShape {
  float FallSlope = 0.0f;   // 2 / FallEnd
  float RiseSlope = 0.0f;   // 2 / (RiseEnd - RiseStart)
  TTension Tension;         // bend of the wave
  uint32_t RiseStart = 0;   // phase where the rise from -1 begins
  uint32_t FallEnd = 0;     // phase where the fall from +1 reaches -1
  uint32_t RiseEnd = 0;     // phase where the rise reaches +1; 0xFFFFFFFF = with the cycle
  uint8_t Bipolar = 0;      // 1: the tension bends the whole -1..1 swing; 0: each half from 0
};

// Skew in -0.5..0.5 moves the turning point (+0.5 a rising saw, -0.5 a falling
// one); Width in -1..1 ends the rise early and holds +1 (Width > 0) or ends
// the fall early and holds -1 (Width < 0). Width 0, Skew 0: a symmetric triangle.
void SetupLFOShape(TLFOShape& S, bool Bipolar, float Tension, float Skew, float Width);

// The wave's value in -1..1 at Phase.
float GetLFOShapeValue(const TLFOShape& S, uint32_t Phase);

// The phase in the middle of the rise: (RiseEnd - RiseStart) / 2 + RiseStart + 1,
// modulo 2^32.
uint32_t GetLFOShapeMid(const TLFOShape& S);
