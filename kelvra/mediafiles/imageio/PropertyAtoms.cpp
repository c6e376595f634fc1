/*
 * Looks up the property atoms on first use and fetches the pixel-format property through them.
 */
#include "mediafiles/imageio/PropertyAtoms.h"

namespace qd::imageio {

const PropertyAtoms& PropertyAtoms::Get() {
  // The static local runs the lambda on the first call only, and C++ makes other threads arriving
  // meanwhile wait for it.
  static const PropertyAtoms atoms = [] {
    PropertyAtoms a{};
    a.format = QDGetAtom("FORMAT", true);
    a.quality = QDGetAtom("QUALITY", true);
    a.interlace = QDGetAtom("INTERLACE", true);
    a.description = QDGetAtom("DESCRIPTION", true);
    static const char* const kText[10] = {"Author",      "Comment",    "Copyright", "Creation_Time",
                                          "Description", "Disclaimer", "Software",  "Source",
                                          "Title",       "Warning"};
    for (int i = 0; i < 10; ++i) a.text[i] = QDGetAtom(kText[i], true);
    return a;
  }();
  return atoms;
}

// `code` is written only on success, so a value the caller put there survives a false return.
bool ReadFormatProperty(property::IPropertySet* properties, std::uint32_t* code) {
  if (properties == nullptr) return false;
  property::QDAtom type = 0;
  std::uint32_t value = 0;
  std::int32_t size = 4;
  if (properties->GetProp(&type, 0, PropertyAtoms::Get().format, &value, &size) != 0 || size != 4)
    return false;
  *code = value;
  return true;
}

}  // namespace qd::imageio
