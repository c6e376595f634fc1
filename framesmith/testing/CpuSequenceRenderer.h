/* What tests may ask the processor's renderer module besides its entry
   point. */
#pragma once

#include <stdint.h>

/* "CpuSequenceRendererFramesTaken": how many frames the module has taken to
   render since it was loaded. */
typedef int32_t (*CpuSequenceRendererFramesTakenFunc)(void);
