#pragma once

// What every callback suite function does with the instance id a plug-in
// passes: find the host object, ask it for the one interface it needs, and
// never let an exception reach the plug-in.

#include <cstdint>

#include "Importer/Importer.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace QV::suites {

inline constexpr std::int32_t kNoError = 0;
inline constexpr std::int32_t kFailed = static_cast<std::int32_t>(0x80000000u);
inline constexpr std::int32_t kBadArgument = static_cast<std::int32_t>(0x80000001u);
inline constexpr std::int32_t kBufferTooSmall = static_cast<std::int32_t>(0x80040000u);
inline constexpr std::int32_t kUnknownClass = static_cast<std::int32_t>(0x80040001u);
inline constexpr std::int32_t kException = -1;

// The host object the id names; empty for an id that names nothing.
KWB::InterfaceRef<KWB::KWBUnknown> FindObject(std::int32_t instanceID);

// The interface `iid` of the object the id names; empty when the id names
// nothing or the object lacks it.
template <class T>
KWB::InterfaceRef<T> FindInterface(std::int32_t instanceID, const com::GUID& iid) {
  KWB::InterfaceRef<KWB::KWBUnknown> object = FindObject(instanceID);
  void* face = nullptr;
  if (!object || object->QueryInterface(iid, &face) != 0 || face == nullptr) return {};
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(face));
}

// The importer behind an id, with the reference that keeps it alive in
// `holder`; null when the id names no importer.
Importer* FindImporter(std::int32_t instanceID, KWB::InterfaceRef<KWB::KWBUnknown>& holder);

// Runs `call`, answering `onException` for anything it throws.
template <class Call>
std::int32_t Guarded(std::int32_t onException, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return onException;
  }
}

}  // namespace QV::suites
