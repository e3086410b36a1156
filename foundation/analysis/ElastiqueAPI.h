#pragma once
// The binding of Elastique.so's stretch engine: the creator, and one call per
// operation of the engine's table.
#include <cstdint>

#include "ElastiqueABI.h"

// A new stretch engine, or nil when the library or its creator is missing or
// the engine refuses the values.
ElStretchEngine* CreateStretchEngine(int32_t BlockSize, int32_t Channels, float Rate, int32_t Mode);

inline void ReleaseStretchEngine(ElStretchEngine* E) { E->Ops->Release(E); }
inline int32_t StretchProcess(ElStretchEngine* E, float* const* Buffers, int32_t Frames) {
  return E->Ops->Process(E, Buffers, Frames);
}
inline int32_t StretchInputWanted(ElStretchEngine* E) { return E->Ops->InputWanted(E); }
inline int32_t StretchSetFactors(ElStretchEngine* E, float Stretch, float* Pitch) {
  return E->Ops->SetFactors(E, Stretch, Pitch);
}
inline int32_t StretchReset(ElStretchEngine* E) { return E->Ops->Reset(E); }
inline int32_t StretchDrain(ElStretchEngine* E, float* const* Buffers) { return E->Ops->Drain(E, Buffers); }
inline int32_t StretchSetEnvelopeFactor(ElStretchEngine* E, float Factor) {
  return E->Ops->SetEnvelopeFactor(E, Factor);
}
inline int32_t StretchSetEnvelopeOrder(ElStretchEngine* E, int32_t Order) {
  return E->Ops->SetEnvelopeOrder(E, Order);
}
