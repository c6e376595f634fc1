#pragma once

#include "Hookwell/TimelineFuncs.h"
#include "ImporterSDK.h"

namespace QV {

// The process-wide suite table handed to classic plug-ins in their
// standard-parameter record: the memory functions (the ninth allocates a
// plug-in memory block), the utility functions (the eighth gives the suite
// registry's basic suite) and the timeline table.
const CvPluginSuites* GetPluginSuitePtr();
// The timeline table the record's sixth entry points to, for the library
// that fills it.
CvTimelineFuncs* GetTimelineFuncs();
// The utility table the record's fifth entry points to, for the library
// that fills its file-filter entry.
CvUtilityFuncs* GetUtilityFuncs();

}  // namespace QV
