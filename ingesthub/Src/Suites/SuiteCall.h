#pragma once

// What every callback suite function does with the instance id a plug-in
// passes: find the host object, ask it for the one interface it needs, and
// never let an exception reach the plug-in.

#include <cstdint>

#include "Importer/Importer.h"
#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBFoundation/WeakReference.h"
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

// The reference a suite call keeps on the importer it serves, for the
// length of the call. The call runs on a plug-in's thread, which must never
// let the importer go for good: its end quiets the file, which waits for the
// plug-in's reads, this thread's own among them. When the host let the
// importer go during the call, the call's reference is handed to the host's
// releasing thread instead.
class INGESTHUB_API ImporterHold {
 public:
  ImporterHold() = default;
  ImporterHold(const ImporterHold&) = delete;
  ImporterHold& operator=(const ImporterHold&) = delete;
  ~ImporterHold() { LetGo(); }
  // Counts the call from here on, before any reference is taken: the last
  // stop waits for a call from the moment it may hold an importer.
  void Begin();
  // Keeps `object` (adopted) until LetGo or the hold ends; begins the call
  // unless it has begun.
  void Keep(KWB::InterfaceRef<KWB::KWBUnknown> object);
  void LetGo();
  KWB::KWBUnknown* Get() const { return object_.Get(); }

 private:
  KWB::InterfaceRef<KWB::KWBUnknown> object_;
  KWB::WeakReference weak_;
  bool counted_ = false;
};

// The importer behind an id, with the reference that keeps it alive in
// `holder`; null when the id names no importer.
INGESTHUB_API Importer* FindImporter(std::int32_t instanceID, ImporterHold& holder);

// Waits until every importer a suite call held when the host let it go has
// ended on the releasing thread, and ends that thread; the library's last
// stop calls it before its plug-ins go. Suite calls still in flight are
// waited for too: each may hand one more importer over.
INGESTHUB_API void WaitForImporterReleases();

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
