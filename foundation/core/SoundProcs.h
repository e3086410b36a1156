#pragma once
// The sample-block toolkit in one include: shared constants and the block
// kernels.
#include "SoundConstants.h"
#include "dsp/SoundKernels.h"
