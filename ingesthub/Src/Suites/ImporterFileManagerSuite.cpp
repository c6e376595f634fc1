// "Importer File Manager Suite" v2: how many files a plug-in holds open for
// a file of a clip, and word that a media file changed on disk.
#include <string>

#include "HostCallbackSuites.h"
#include "Importer/PooledInstanceLink.h"
#include "KWBMessaging/AsyncCall.h"
#include "Stackroot/Backend.h"
#include "SuiteCall.h"

namespace QV {
namespace {

using namespace suites;

// The importer's file-count hand-over: -1 for a file index outside the
// clip's files, else the result of the file's importer instance.
std::int32_t SetImporterStreamFileCount(Importer& importer, std::int32_t fileIndex, std::int32_t count) {
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= importer.GetInstanceCount()) return -1;
  auto link = importer.GetInstance(fileIndex);
  auto* pooled = dynamic_cast<PooledInstanceLink*>(link.Get());
  if (pooled == nullptr || !pooled->Instance()) return -1;
  return pooled->Instance()->SetFileCount(count);
}

std::int32_t SetStreamFileCount(std::int32_t instanceID, std::int32_t fileIndex, std::int32_t count) {
  if (instanceID == 0) return kBadArgument;
  return Guarded(kException, [&] {
    KWB::InterfaceRef<KWB::KWBUnknown> holder;
    Importer* importer = FindImporter(instanceID, holder);
    if (importer == nullptr) return kBadArgument;
    return SetImporterStreamFileCount(*importer, fileIndex, count) < 0 ? kFailed : kNoError;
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
