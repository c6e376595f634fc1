#pragma once

#include <cstdint>

#include "com/Unknown.h"

namespace com {

inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 1;

// There is no system-wide object runtime here: apartments need no set-up, so
// these only keep the calls where the program makes them.
HRESULT OleInitialize(void* reserved);
void OleUninitialize();
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Creation of classes that no in-process factory knows. No out-of-process or
// registered servers exist, so this always fails with REGDB_E_CLASSNOTREG and
// a null object.
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, std::uint32_t context, REFIID iid, void** object);

}  // namespace com
