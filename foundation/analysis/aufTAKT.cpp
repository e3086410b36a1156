#include "aufTAKT.h"

#include "ElastiqueLibrary.h"
#include "core/SysTools.h"

namespace {
TElastiqueBinding gBinding;
__attribute__((visibility("hidden"))) Auftakt_CreateInstance_t Auftakt_CreateInstance = nullptr;
}  // namespace

ElTempoEngine* CreateTempoEngine(int32_t Rate, int32_t Channels) {
  Auftakt_CreateInstance_t create;
  {
    std::lock_guard<std::mutex> lock(gBinding.Lock);
    const char* names[] = {EL_TEMPO_CREATOR};
    void* slots[1] = {};
    if (!gBinding.Library.Available()) {
      if (!LoadElastiqueBinding(gBinding, names, slots, 1)) return nullptr;
      Auftakt_CreateInstance = reinterpret_cast<Auftakt_CreateInstance_t>(slots[0]);
    }
    create = Auftakt_CreateInstance;
  }
  if (!create) return nullptr;
  ElTempoEngine* engine = create(Rate, Channels);
  ResetX87();
  return engine;
}
