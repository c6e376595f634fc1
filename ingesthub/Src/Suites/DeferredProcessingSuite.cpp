// "Corvane Deferred Processing Suite" v1: a plug-in asks for lengthy work on
// a file, and says while its media is still being prepared.
#include "HostCallbackSuites.h"
#include "Importer/IDeferredProcessing.h"
#include "SuiteCall.h"

namespace QV {
namespace {

using namespace suites;

std::int32_t QueueDeferredProcessing(std::int32_t instanceID, std::int32_t fileIndex, std::int32_t unused) {
  if (instanceID == 0) return kBadArgument;
  return Guarded(kException, [&] {
    // An object that does no deferred work is no fault of the plug-in's.
    auto processing = FindInterface<IDeferredProcessing>(instanceID, kIID_IDeferredProcessing);
    if (processing) processing->RequestDeferredProcessing(fileIndex, unused);
    return kNoError;
  });
}

std::int32_t SetPending(std::int32_t instanceID, std::int32_t pending) {
  if (instanceID == 0) return kBadArgument;
  return Guarded(kException, [&] {
    ImporterHold holder;
    if (Importer* importer = FindImporter(instanceID, holder)) importer->SetIsPending(pending != 0);
    return kNoError;
  });
}

}  // namespace

const CvDeferredProcessingSuite HostCallbackSuites::kDeferredProcessing{QueueDeferredProcessing, SetPending};

}  // namespace QV
