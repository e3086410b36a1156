#pragma once
// The logarithmic constants that pitch and level conversions everywhere use,
// and the two conversions built on them. InitLogConstants fills the table; the
// start-up routine calls it once (never a static constructor), tests call it
// directly. Until then every constant reads 0.

extern double LnTwo;          // ln 2
extern double InvLnTwo;       // 1 / ln 2
extern double HalfLnTwo;      // ln 2 / 2
extern double LnSemitone;     // ln 2 / 12: exp(n * LnSemitone) is the ratio of n semitones
extern double LnCent;         // ln 2 / 1200
extern double InvLnSemitone;  // 12 / ln 2
extern float LnEleven;        // ln 11
extern float InvLnEleven;     // 1 / ln 11
extern float LnThree;         // ln 3
extern float DBToNeper;       // ln 10 / 20: exp(dB * DBToNeper) is the gain of a level in dB

// Computes the table above. Calling it again recomputes the same values.
void InitLogConstants();

// The frequency of a note, one unit per semitone: note 57 is 440 Hz.
double NoteToFreq(double Note);

// Logarithm to base 2.
double Log2(double X);
