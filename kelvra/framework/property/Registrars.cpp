#include "framework/property/Registrars.h"

#include "framework/property/PropertyLock.h"
#include "framework/property/PropertySet.h"
#include "framework/property/PropertySetCast.h"

namespace qd::property {

void RegisterFrameworkClasses() {
  // In this order; the XML reader and writer joins when it is built.
  RegisterQDPropertySetClass();
  RegisterQDPropertySetCastClass();
  RegisterQDPropertyLockClass();
}

}  // namespace qd::property
