#include "SuiteCall.h"

#include "Hookwell/CallbackInstanceID.h"

namespace QV::suites {

KWB::InterfaceRef<KWB::KWBUnknown> FindObject(std::int32_t instanceID) {
  if (instanceID == 0) return {};
  return GetRefFromCallbackInstanceID(instanceID);
}

Importer* FindImporter(std::int32_t instanceID, KWB::InterfaceRef<KWB::KWBUnknown>& holder) {
  holder = FindObject(instanceID);
  if (!holder) return nullptr;
  // The answer is the importer base itself, counted through the object's
  // own reference count: `holder` keeps it alive, so the query's reference
  // goes back at once.
  void* face = nullptr;
  if (holder->QueryInterface(kImporterImplementationID, &face) == 0 && face != nullptr) {
    holder->Release();
    return static_cast<Importer*>(face);
  }
  return nullptr;
}

}  // namespace QV::suites
