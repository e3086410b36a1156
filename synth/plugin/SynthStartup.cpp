#include "SynthStartup.h"

#include <mutex>

#include "CpuFeatures.h"
#include "effects/DSP_Delay.h"
#include "effects/DSP_Flanger.h"
#include "effects/DSP_Oversample.h"
#include "GenericTransport.h"
#include "voice/OpOscillator.h"
#include "QM_PlugBridge.h"
#include "core/Startup.h"

void StartLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    StartFoundation();        // floating-point state, helper tables, kernels
    StartGenericTransport();  // the two registered window messages
    StartPlugBridge();        // library folder, helper, plugin list
    InitOversampleKernels(CpuFeatures());  // decimator kernel
    InitFlangerKernels(CpuFeatures());     // chorus tap kernel
    InitDelayKernels(CpuFeatures());       // echo line frames
    InitOscillatorKernels(CpuFeatures());  // oscillator phase-step kernel
  });
}
