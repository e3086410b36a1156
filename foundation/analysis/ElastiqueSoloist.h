#pragma once
// The binding of Elastique.so's pitch analyser: both creators, and one call
// per operation of the two tables.
#include <cstdint>

#include "ElastiqueABI.h"

// Loads the library and binds both creators when not done yet; False when
// the library or either creator is missing (the library is then freed).
bool LoadSoloistLibrary();

// A new pitch-marks object; nil without the library.
ElPitchMarks* CreatePitchMarks();
// A new analyser for PitchMarks; nil without the library or when refused.
ElPitchAnalyser* CreatePitchAnalyser(ElPitchMarks* PitchMarks, int32_t Channels, float Rate);

inline void ReleasePitchMarks(ElPitchMarks* M) { M->Ops->Release(M); }
inline int32_t PitchMarksSetBufferSize(ElPitchMarks* M, int32_t Size) { return M->Ops->SetBufferSize(M, Size); }
inline void ReleasePitchAnalyser(ElPitchAnalyser* A) { A->Ops->Release(A); }
inline int32_t PitchFeed(ElPitchAnalyser* A, const float* const* Buffers, int32_t Frames) {
  return A->Ops->Feed(A, Buffers, Frames);
}
inline int32_t PitchAnalyse(ElPitchAnalyser* A) { return A->Ops->Analyse(A); }
inline int32_t PitchSegments(ElPitchAnalyser* A, const ElSegment*& List) { return A->Ops->Segments(A, &List); }
inline float PitchReference(ElPitchAnalyser* A) { return A->Ops->ReferencePitch(A); }
