#include "com/Com.h"

namespace com {

HRESULT OleInitialize(void*) { return S_OK; }
void OleUninitialize() {}
HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() {}

HRESULT CoCreateInstance(REFCLSID, IUnknown*, std::uint32_t, REFIID, void** object) {
  if (object) *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

}  // namespace com
