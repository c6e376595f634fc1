/*
 * Creates objects through the framework's class factory, limiting which requests pass and which
 * failure codes come back.
 */
#include "mediafiles/imageio/ImageIOClassFactory.h"

namespace qd::imageio {

com::HRESULT ImageIOClassFactory::CreateInstance(com::IUnknown* outer, const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return com::CLASS_E_NOAGGREGATION;
  if (iid == com::IID_IClassFactory) return com::E_NOINTERFACE;
  const com::HRESULT hr = ClassFactory::CreateInstance(nullptr, iid, object);
  // Only the out-of-memory code is replaced; others pass unchanged.
  return hr == com::E_OUTOFMEMORY ? com::E_FAIL : hr;
}

}  // namespace qd::imageio
