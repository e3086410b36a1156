#include "Startup.h"

#include <mutex>

#include "AllTools.h"
#include "CpuFeatures.h"
#include "DSP_Smoothing.h"
#include "SysTools.h"

namespace {

void RunStartupSteps() {
  const TCpuFeatures& cpu = CpuFeatures();  // 1. the processor record
  InitSysTools(cpu);                        // 2. floating-point state
  InitAllTools();                           // 3. helper tables and constants
  // 4. Number format: every number routine is locale-free, nothing to set.
  InitSmoothingKernels();                   // 5. follower kernels
}

}  // namespace

void StartFoundation() {
  static std::once_flag once;
  std::call_once(once, RunStartupSteps);
}
