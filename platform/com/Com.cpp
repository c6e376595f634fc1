/*
 * Provides the COM start-up, object creation and task memory calls within the process.
 */
#include "com/Com.h"

#include <cstdlib>

#include "com/Stream.h"

namespace com {

HRESULT OleInitialize(void*) { return S_OK; }
void OleUninitialize() {}
HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() {}

HRESULT CoCreateInstance(REFCLSID, IUnknown*, std::uint32_t, REFIID, void** object) {
  if (object) *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

// A zero-byte request still allocates one byte, so null means only failure.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* memory) { std::free(memory); }

}  // namespace com
