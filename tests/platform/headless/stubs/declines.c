/* A backend module built for another interface version: it declines. */
#include <stddef.h>
#include <stdint.h>
void* TavmirCreateGuiBackend(uint32_t interfaceVersion) {
  (void)interfaceVersion;
  return NULL;
}
