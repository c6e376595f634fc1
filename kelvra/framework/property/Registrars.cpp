#include "framework/property/Registrars.h"

#include "framework/property/PropertyLock.h"
#include "framework/property/PropertySet.h"
#include "framework/property/XML.h"

namespace qd::property {

void RegisterFrameworkClasses() {
  // In this order; the typed access facade joins when it is built.
  RegisterQDPropertySetClass();
  RegisterQDPropertyLockClass();
  RegisterQDXMLClass();
}

}  // namespace qd::property
