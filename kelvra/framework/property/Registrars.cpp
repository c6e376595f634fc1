#include "framework/property/Registrars.h"

#include "framework/property/PropertyLock.h"
#include "framework/property/PropertySet.h"

namespace qd::property {

void RegisterFrameworkClasses() {
  // In this order; the XML reader and writer joins when it is built.
  RegisterQDPropertySetClass();
  RegisterQDPropertyLockClass();
}

}  // namespace qd::property
