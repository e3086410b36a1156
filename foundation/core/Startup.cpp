#include "Startup.h"

#include <mutex>

#include "AllTools.h"
#include "CpuFeatures.h"
#include "dsp/DSP_FiltersEx.h"
#include "dsp/DSP_Smoothing.h"
#include "LogConstants.h"
#include "dsp/SignalShaping.h"
#include "dsp/SoundKernels.h"
#include "sample/DSP_Resample.h"
#include "formats/AudioCodecs.h"
#include "formats/CompressedWAV.h"
#include "sample/WAV.h"
#include "sample/WAVClipboard.h"
#include "SysTools.h"

namespace {

void RunStartupSteps() {
  const TCpuFeatures& cpu = CpuFeatures();  // the processor record first
  InitSysTools(cpu);                        // floating-point state
  InitAllTools();                           // helper tables and constants
  // Number format: every number routine is locale-free, nothing to set.
  InitSmoothingKernels();                   // follower kernels
  InitWAVClipboard();                       // audio clipboard format
  InitCompressedWAV();                      // the last compressed format's default
  InitResampleKernels(cpu);                 // resampler position split
  InitWAVUnit();                            // sample views' allocation granularity
  InitAudioCodecs();                        // the codec layer behind the WAV reader
  InitFilterKernels(cpu);                   // biquad kernels
  InitSoundKernels(cpu);                    // block kernels
  InitSignalShaping();                      // wave-reader quality
  InitLogConstants();                       // logarithmic constants
}

}  // namespace

void StartFoundation() {
  static std::once_flag once;
  std::call_once(once, RunStartupSteps);
}
