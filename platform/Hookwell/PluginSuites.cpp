#include "Hookwell/PluginSuites.h"

#include "Heapwell/Heapwell.h"
#include "Sprigwell/SprigwellSupport.h"

namespace QV {

namespace {

const CvBasicSuite* BasicSuite() { return SprigwellSupport::GetBasicSuite(); }

const CvMemoryFuncs kMemoryFuncs{nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, CvNewPtr};
// The file-filter entry is filled by the import library at its start.
CvUtilityFuncs gUtilityFuncs{nullptr, nullptr, nullptr,    nullptr, nullptr,
                             nullptr, nullptr, BasicSuite, nullptr};
// Filled by the render library at its start.
CvTimelineFuncs gTimelineFuncs{};
const CvPluginSuites kSuites{nullptr, &kMemoryFuncs, nullptr, nullptr, &gUtilityFuncs, &gTimelineFuncs};

}  // namespace

const CvPluginSuites* GetPluginSuitePtr() { return &kSuites; }

CvTimelineFuncs* GetTimelineFuncs() { return &gTimelineFuncs; }

CvUtilityFuncs* GetUtilityFuncs() { return &gUtilityFuncs; }

}  // namespace QV
