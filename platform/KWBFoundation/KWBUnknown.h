#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBExport.h"
#include "com/Guid.h"

namespace KWB {

// {4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}
inline constexpr com::GUID kIID_KWBUnknown{
    0x4F9CB3F7, 0xC5DF, 0x4F33, {0xB5, 0xA5, 0x78, 0x4C, 0xDF, 0x9C, 0x3F, 0xB9}};

// What QueryInterface answers for an interface the object does not have.
inline constexpr std::int32_t kResult_NoInterface = static_cast<std::int32_t>(0xA00A0001u);

// Base of the foundation library's counted interfaces: a reference count
// (AddRef and Release answer the new count; the last Release deletes the
// object) and interface lookup by 16-byte id.
class KWB_API KWBUnknown {
 public:
  virtual std::int32_t AddRef() = 0;
  virtual std::int32_t Release() = 0;
  virtual ~KWBUnknown() = default;
  // 0 and the object (with a reference added) in `*object`, or
  // kResult_NoInterface and null.
  virtual std::int32_t QueryInterface(const com::GUID& iid, void** object) = 0;
};

// The object's `iid` face as a counted reference: empty when `object` is null
// or has no such face.
template <class T>
InterfaceRef<T> QueryRef(KWBUnknown* object, const com::GUID& iid) {
  void* face = nullptr;
  if (object == nullptr || object->QueryInterface(iid, &face) != 0 || face == nullptr) return {};
  return InterfaceRef<T>::Adopt(static_cast<T*>(face));
}

}  // namespace KWB
