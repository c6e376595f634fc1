/*
 * Routes the host's numbered calls to the virtual methods of one importer object, whose base
 * versions only answer 1. The entry checks the selector range first, then finds the object, then
 * dispatches. Selector 4 destroys the object, so no later call may use it.
 */
#include "ImporterFrame/AsyncImporter.h"

#include <cstring>

namespace Importer {

AsyncImporter::~AsyncImporter() = default;

std::int32_t AsyncImporter::RequestFrame(void*) { return 1; }
std::int32_t AsyncImporter::CancelFrame(void*) { return 1; }
std::int32_t AsyncImporter::Flush() { return 1; }
std::int32_t AsyncImporter::GetFrame(void*) { return 1; }

namespace {

AsyncImporter* ImporterOf(std::int32_t selector, void* asyncImporter, void* record) {
  if (asyncImporter != nullptr) return static_cast<AsyncImporter*>(asyncImporter);
  if (record == nullptr) return nullptr;
  if (selector == 2 || selector == 4) return static_cast<AsyncImporter*>(record);
  void* first = nullptr;
  // Copies the pointer's bytes out, so the record needs no particular type or alignment.
  std::memcpy(&first, record, sizeof first);
  return static_cast<AsyncImporter*>(first);
}

}  // namespace

std::int32_t AsyncImporterEntry(std::int32_t selector, void* asyncImporter, void* record) {
  if (selector < 0 || selector > 4) return 0;
  AsyncImporter* importer = ImporterOf(selector, asyncImporter, record);
  if (importer == nullptr) return 0;
  auto* bytes = static_cast<unsigned char*>(record);
  switch (selector) {
    case 0:
      // The record may be null when the importer came as its own argument; adding 8 to it would
      // make a bogus non-null pointer.
      return importer->RequestFrame(bytes != nullptr ? bytes + 8 : nullptr);
    case 1:
      return importer->CancelFrame(bytes != nullptr ? bytes + 8 : nullptr);
    case 2:
      return importer->Flush();
    case 3:
      return importer->GetFrame(record);
    default:
      delete importer;
      return 0;
  }
}

}  // namespace Importer
