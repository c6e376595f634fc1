#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "ImporterHostSuites.h"
#include "IngesthubExport.h"

namespace QV {

// The callback suites the import library offers importer plug-ins through
// the suite registry: registered at the library's start in this order
// (CPix Cache 1, 2, 3; Deferred Processing; File Registration; Importer File
// Manager; File Suite 1, 2) and taken back at its stop. The suites keep no
// state of their own beyond the raw-page cache; the objects they reach do
// their own locking, so plug-ins may call from any thread.
namespace HostCallbackSuites {

// 0 when every suite was registered; else the registry's result (what was
// registered before the failure is taken back).
std::int32_t Register();
void Unregister();

extern const CvDeferredProcessingSuite kDeferredProcessing;
extern const CvFileRegistrationSuite kFileRegistration;
extern const CvFileSuite1 kFile1;
extern const CvFileSuite2 kFile2;
extern const CvImporterFileManagerSuite kImporterFileManager;
extern const CvCPixCacheSuite1 kCPixCache1;
extern const CvCPixCacheSuite2 kCPixCache2;

}  // namespace HostCallbackSuites

// Where the File Suite takes its texts: the open-dialog filter text and the
// extensions (without dot) of an importable file type (1 still images,
// 2 audio, 3 movies, 5 all supported media). The import library's
// importable-file-type utilities install theirs; until then both are empty.
struct ImportableFileTextSource {
  std::function<std::u16string(std::int32_t importableType)> filter;
  std::function<std::set<std::u16string>(std::int32_t importableType)> extensions;
};
// Empty functions put back the empty texts.
INGESTHUB_API void SetImportableFileTextSource(ImportableFileTextSource source);

}  // namespace QV
