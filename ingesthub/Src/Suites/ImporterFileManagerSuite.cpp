// "Importer File Manager Suite" v2: how many files a plug-in holds open for
// a file of a clip, and word that a media file changed on disk.
#include <string>

#include "HostCallbackSuites.h"
#include "KWBMessaging/AsyncCall.h"
#include "Stackroot/Backend.h"
#include "SuiteCall.h"

namespace QV {
namespace {

using namespace suites;

std::int32_t SetStreamFileCount(std::int32_t instanceID, std::int32_t fileIndex, std::int32_t count) {
  if (instanceID == 0) return kBadArgument;
  return Guarded(kException, [&] {
    ImporterHold holder;
    Importer* importer = FindImporter(instanceID, holder);
    if (importer == nullptr) return kBadArgument;
    return importer->SetStreamFileCount(fileIndex, count) < 0 ? kFailed : kNoError;
  });
}

std::int32_t FileChanged(const char16_t* path) {
  if (path == nullptr) return kBadArgument;
  return Guarded(kException, [&] {
    // The plug-in's text is gone once it returns: the main thread gets a copy.
    KWB::AsyncCallFromMainThread([changed = std::u16string(path)] {
      auto backend = JQ::GetBackend();
      if (!backend) return;
      auto service = backend->GetFileService();
      bool handled = false;
      if (service) service->FileChanged(changed, &handled);
    });
    return kNoError;
  });
}

}  // namespace

const CvImporterFileManagerSuite HostCallbackSuites::kImporterFileManager{SetStreamFileCount, FileChanged};

}  // namespace QV
