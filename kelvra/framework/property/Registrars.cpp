/*
 * Runs the class registrars of the property framework one after the other, the property set first
 * and the XML class last.
 */
#include "framework/property/Registrars.h"

#include "framework/property/PropertyLock.h"
#include "framework/property/PropertySet.h"
#include "framework/property/PropertySetCast.h"
#include "framework/property/XML.h"

namespace qd::property {

void RegisterFrameworkClasses() {
  // In this order.
  RegisterQDPropertySetClass();
  RegisterQDPropertySetCastClass();
  RegisterQDPropertyLockClass();
  RegisterQDXMLClass();
}

}  // namespace qd::property
