#include "ElastiqueAPI.h"

#include "ElastiqueLibrary.h"

namespace {
TElastiqueBinding gBinding;
__attribute__((visibility("hidden"))) ElPro_CreateInstance_t ElPro_CreateInstance = nullptr;
}  // namespace

ElStretchEngine* CreateStretchEngine(int32_t BlockSize, int32_t Channels, float Rate, int32_t Mode) {
  ElPro_CreateInstance_t create;
  {
    std::lock_guard<std::mutex> lock(gBinding.Lock);
    const char* names[] = {EL_STRETCH_CREATOR};
    void* slots[1] = {};
    if (!gBinding.Library.Available()) {
      if (!LoadElastiqueBinding(gBinding, names, slots, 1)) return nullptr;
      ElPro_CreateInstance = reinterpret_cast<ElPro_CreateInstance_t>(slots[0]);
    }
    create = ElPro_CreateInstance;
  }
  return create ? create(BlockSize, Channels, Rate, Mode) : nullptr;
}
