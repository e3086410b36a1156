#include "ElastiqueSoloist.h"

#include "ElastiqueLibrary.h"

namespace {
TElastiqueBinding gBinding;
__attribute__((visibility("hidden"))) SolPitchAn_CreateInstance_t SolPitchAn_CreateInstance = nullptr;
__attribute__((visibility("hidden"))) SolPitchAn_CreatePitchMarks_t SolPitchAn_CreatePitchMarks = nullptr;

// Both creators under the lock; false without them.
bool Creators(SolPitchAn_CreateInstance_t& instance, SolPitchAn_CreatePitchMarks_t& marks) {
  std::lock_guard<std::mutex> lock(gBinding.Lock);
  if (!gBinding.Library.Available()) {
    const char* names[] = {EL_PITCH_CREATOR, EL_PITCH_MARKS_CREATOR};
    void* slots[2] = {};
    if (!LoadElastiqueBinding(gBinding, names, slots, 2)) return false;
    SolPitchAn_CreateInstance = reinterpret_cast<SolPitchAn_CreateInstance_t>(slots[0]);
    SolPitchAn_CreatePitchMarks = reinterpret_cast<SolPitchAn_CreatePitchMarks_t>(slots[1]);
  }
  instance = SolPitchAn_CreateInstance;
  marks = SolPitchAn_CreatePitchMarks;
  return instance && marks;
}
}  // namespace

bool LoadSoloistLibrary() {
  SolPitchAn_CreateInstance_t instance;
  SolPitchAn_CreatePitchMarks_t marks;
  return Creators(instance, marks);
}

ElPitchMarks* CreatePitchMarks() {
  SolPitchAn_CreateInstance_t instance;
  SolPitchAn_CreatePitchMarks_t marks;
  return Creators(instance, marks) ? marks() : nullptr;
}

ElPitchAnalyser* CreatePitchAnalyser(ElPitchMarks* PitchMarks, int32_t Channels, float Rate) {
  SolPitchAn_CreateInstance_t instance;
  SolPitchAn_CreatePitchMarks_t marks;
  return Creators(instance, marks) ? instance(PitchMarks, Rate, Channels) : nullptr;
}
