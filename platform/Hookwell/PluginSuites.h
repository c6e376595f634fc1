#pragma once

#include "ImporterSDK.h"

namespace QV {

// The process-wide suite table handed to classic plug-ins in their
// standard-parameter record: the memory functions (the ninth allocates a
// plug-in memory block), the utility functions (the eighth gives the suite
// registry's basic suite), no timeline table yet.
const CvPluginSuites* GetPluginSuitePtr();

}  // namespace QV
