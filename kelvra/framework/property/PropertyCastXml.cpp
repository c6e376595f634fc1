// The typed access facade's XML load and save.
#include "framework/property/PropertySetCast.h"

namespace qd::property {

std::int32_t PropertySetCast::Load(IXML* input) {
  xml_.SetSet(set_);
  return xml_.Load(input);
}

std::int32_t PropertySetCast::Save(IXML* output, const char16_t* name) {
  xml_.SetSet(set_);
  return xml_.Save(output, name);
}

std::int32_t PropertySetCast::WriteDocType(IXML* output) {
  xml_.SetSet(set_);
  return xml_.WriteDocType(output);
}

}  // namespace qd::property
