#pragma once

#include <cstdint>

#include "com/Unknown.h"

// The in-process class registry: framework classes are created by class id
// and interface id from factories registered at start-up. The registry keeps
// the pointers it is given, so class id and factory must live for the whole
// process. It is filled during start-up on the main thread.

// Registers `factory` for `classId`: S_OK, or E_FAIL when all 64 entries are
// in use (nothing is stored then). A later registration of a class id
// overrides an earlier one.
com::HRESULT QDRegisterClassFactory(const com::CLSID* classId, com::IClassFactory* factory);

// Creates an object of class `classId` as interface `iid`. The out pointer is
// null on failure; an unregistered class id gets the platform's answer
// (REGDB_E_CLASSNOTREG here).
com::HRESULT QDCoCreateInstanceEx(const com::CLSID& classId, com::IUnknown* outer, const com::IID& iid,
                                  void** object);
com::HRESULT QDCoCreateInstance(const com::CLSID& classId, const com::IID& iid, void** object);

bool QDIsEqualGuid(const com::GUID& a, const com::GUID& b);

// Entries in use (diagnostics and tests).
std::uint32_t QDClassFactoryCount();
