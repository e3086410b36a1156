#pragma once
// The binding of Elastique.so's tempo engine: the creator, and one call per
// operation of the engine's table.
#include <cstdint>

#include "ElastiqueABI.h"

// A new tempo engine, or nil when the library or its creator is missing or
// the engine refuses the values. The floating-point state is reset after.
ElTempoEngine* CreateTempoEngine(int32_t Rate, int32_t Channels);

inline void ReleaseTempoEngine(ElTempoEngine* E) { E->Ops->Release(E); }
inline int32_t TempoFeed(ElTempoEngine* E, const float* const* Buffers, int32_t Frames) {
  return E->Ops->Feed(E, Buffers, Frames);
}
inline int32_t TempoFinish(ElTempoEngine* E) { return E->Ops->Finish(E, 0); }
inline bool TempoEstimateReady(ElTempoEngine* E) { return E->Ops->EstimateReady(E) != 0; }
inline double TempoEstimate(ElTempoEngine* E) { return E->Ops->Estimate(E); }
inline int32_t TempoOnsets(ElTempoEngine* E, const ElOnset*& List, int32_t& Count) {
  int32_t a = 0, b = 0, c = 0;
  return E->Ops->Onsets(E, &List, &Count, &a, &b, &c);
}
inline int32_t TempoBuildGrid(ElTempoEngine* E, float LowestTempo) {
  return E->Ops->BuildGrid(E, LowestTempo, 0, 0, 0);
}
inline int32_t TempoBeatCount(ElTempoEngine* E) { return E->Ops->BeatCount(E); }
inline int32_t TempoDownbeatIndex(ElTempoEngine* E, int32_t BeatsPerBar) {
  return E->Ops->DownbeatIndex(E, BeatsPerBar);
}
inline int32_t TempoBeat(ElTempoEngine* E, ElBeat& Record, int32_t Index) {
  return E->Ops->Beat(E, &Record, Index);
}
