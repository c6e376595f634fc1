#pragma once

// What the stream shims share: asking an object for one of its interfaces.

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace QV::shim {

// `object`'s interface `iid`, or an empty reference.
template <class T>
KWB::InterfaceRef<T> QueryFace(KWB::KWBUnknown* object, const com::GUID& iid) {
  void* face = nullptr;
  if (object == nullptr || object->QueryInterface(iid, &face) != 0 || face == nullptr) return {};
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(face));
}

// The properties' interface, or NullInterfaceException.
template <class T>
T& Required(const KWB::InterfaceRef<T>& face) {
  if (!face) throw KWB::NullInterfaceException();
  return *face;
}

}  // namespace QV::shim
