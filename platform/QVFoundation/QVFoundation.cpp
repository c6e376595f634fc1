/*
 * Forwards document-id queries to a function pointer registered at run time. The pointer is
 * atomic, so registering and asking may happen on different threads without a lock.
 */
#include "QVFoundation/QVFoundation.h"

#include <atomic>

namespace QV {

namespace {

std::atomic<QVFoundation::GetDocumentIDAndContentStateFromPathFunction> documentIDLookup{nullptr};

constexpr std::int32_t kResultNoLookup = static_cast<std::int32_t>(0xA00F0001u);

}  // namespace

void QVFoundation::RegisterGetDocumentIDAndContentStateFromPathFunction(
    GetDocumentIDAndContentStateFromPathFunction function) {
  documentIDLookup.store(function);
}

std::int32_t QVFoundation::GetDocumentIDAndContentStateFromPath(const std::u16string& path, bool allowWrite,
                                                                yulcore::utility::Guid& documentID,
                                                                yulcore::utility::Guid& contentStateID) {
  // Read once into a local: if the lookup is removed between the null test and the call, the call
  // still goes to the function that was tested.
  const GetDocumentIDAndContentStateFromPathFunction lookup = documentIDLookup.load();
  if (lookup == nullptr) {
    documentID = {};
    contentStateID = {};
    return kResultNoLookup;
  }
  return lookup(path, allowWrite, documentID, contentStateID);
}

}  // namespace QV
