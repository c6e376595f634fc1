#include "Hookwell/PluginSuites.h"

#include "Heapwell/Heapwell.h"
#include "Sprigwell/SprigwellSupport.h"

namespace QV {

namespace {

const CvBasicSuite* BasicSuite() { return SprigwellSupport::GetBasicSuite(); }

const CvMemoryFuncs kMemoryFuncs{nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, CvNewPtr};
const CvUtilityFuncs kUtilityFuncs{nullptr, nullptr, nullptr,    nullptr, nullptr,
                                   nullptr, nullptr, BasicSuite, nullptr};
const CvPluginSuites kSuites{nullptr, &kMemoryFuncs, nullptr, nullptr, &kUtilityFuncs, nullptr};

}  // namespace

const CvPluginSuites* GetPluginSuitePtr() { return &kSuites; }

}  // namespace QV
