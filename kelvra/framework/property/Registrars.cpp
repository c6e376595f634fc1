#include "framework/property/Registrars.h"

namespace qd::property {

void RegisterFrameworkClasses() {
  // No framework class is built yet; their registrars join here in order:
  // RegisterQDPropertySetClass, RegisterQDPropertySetCastClass,
  // RegisterQDPropertyLockClass, RegisterQDXMLClass.
}

}  // namespace qd::property
