#include "SuiteCall.h"

#include "Hookwell/CallbackInstanceID.h"

namespace QV::suites {

KWB::InterfaceRef<KWB::KWBUnknown> FindObject(std::int32_t instanceID) {
  if (instanceID == 0) return {};
  return GetRefFromCallbackInstanceID(instanceID);
}

Importer* FindImporter(std::int32_t instanceID, KWB::InterfaceRef<KWB::KWBUnknown>& holder) {
  holder = {};
  // The id may name a stand-in that asks the importer while it lives: the
  // object's own face is what keeps it alive during the call.
  KWB::InterfaceRef<KWB::KWBUnknown> named = FindObject(instanceID);
  void* face = nullptr;
  if (!named || named->QueryInterface(KWB::kIID_KWBUnknown, &face) != 0 || face == nullptr) return nullptr;
  holder = KWB::InterfaceRef<KWB::KWBUnknown>::Adopt(static_cast<KWB::KWBUnknown*>(face));
  // The answer is the importer base itself, counted through the object's
  // own reference count: `holder` keeps it alive, so the query's reference
  // goes back at once.
  face = nullptr;
  if (holder->QueryInterface(kImporterImplementationID, &face) == 0 && face != nullptr) {
    holder->Release();
    return static_cast<Importer*>(face);
  }
  return nullptr;
}

}  // namespace QV::suites
