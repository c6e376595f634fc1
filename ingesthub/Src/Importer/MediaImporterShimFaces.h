#pragma once

// What the stream shims share: asking an object for one of its interfaces.

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace QV::shim {

// The properties' interface, or NullInterfaceException.
template <class T>
T& Required(const KWB::InterfaceRef<T>& face) {
  if (!face) throw KWB::NullInterfaceException();
  return *face;
}

}  // namespace QV::shim
