/*
 * Keeps one list of name, version and function table for the callback suites and passes it to the
 * suite registry. Register and Unregister walk the same list, so an entry added there is both
 * registered and taken back. Registration is all or nothing: a failure undoes the entries before
 * it and returns the registry's result.
 */
#include "HostCallbackSuites.h"

#include <array>

#include "Sprigwell/SprigwellSupport.h"

namespace QV::HostCallbackSuites {
namespace {

struct Entry {
  const char* name;
  std::int32_t version;
  const void* table;
};

// The order of registration; versions 2 and 3 of the cache share a table.
const std::array<Entry, 8>& Entries() {
  static const std::array<Entry, 8> entries{{
      {kCvCPixCacheSuite, 1, &kCPixCache1},
      {kCvCPixCacheSuite, 2, &kCPixCache2},
      {kCvCPixCacheSuite, 3, &kCPixCache2},
      {kCvDeferredProcessingSuite, kCvDeferredProcessingSuiteVersion, &kDeferredProcessing},
      {kCvFileRegistrationSuite, kCvFileRegistrationSuiteVersion, &kFileRegistration},
      {kCvImporterFileManagerSuite, kCvImporterFileManagerSuiteVersion, &kImporterFileManager},
      {kCvFileSuite, 1, &kFile1},
      {kCvFileSuite, 2, &kFile2},
  }};
  return entries;
}

}  // namespace

std::int32_t Register() {
  const auto& entries = Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::int32_t result =
        SprigwellSupport::RegisterSuite(entries[i].name, entries[i].version, entries[i].table);
    if (result != 0) {
      // If entry 2 fails, the test sees 2 and the body runs with 1, then 0, so the failed entry
      // itself is not unregistered.
      while (i-- > 0)
        SprigwellSupport::UnregisterSuite(entries[i].name, entries[i].version, entries[i].table);
      return result;
    }
  }
  return 0;
}

void Unregister() {
  for (const Entry& entry : Entries())
    SprigwellSupport::UnregisterSuite(entry.name, entry.version, entry.table);
}

}  // namespace QV::HostCallbackSuites
