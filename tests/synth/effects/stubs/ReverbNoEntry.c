/* A Reverb.so that lacks the processing entry point: it offers only the other
   entry point of the original library, which the engine never calls. */
#include <stdint.h>

__attribute__((visibility("default"))) void Process_KX_32FM_32FS(const float* Src, float* Dst,
                                                                  int32_t Count, void* Self) {
  (void)Src;
  (void)Dst;
  (void)Count;
  (void)Self;
}
