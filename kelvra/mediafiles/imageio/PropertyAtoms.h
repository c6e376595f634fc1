#pragma once

#include <cstdint>

#include "framework/property/IPropertySet.h"

namespace qd::imageio {

// The property names the codecs read and write, interned once per process.
struct PropertyAtoms {
  property::QDAtom format;       // "FORMAT" (the same atom as "format")
  property::QDAtom quality;      // "QUALITY"
  property::QDAtom interlace;    // "INTERLACE"
  property::QDAtom description;  // "DESCRIPTION"
  property::QDAtom text[10];     // the PNG text fields, blanks as '_'

  static const PropertyAtoms& Get();
};

// Reads a 4-byte pixel-format code from entry 0 of "FORMAT"; false when the
// set is null or has no such value.
bool ReadFormatProperty(property::IPropertySet* properties, std::uint32_t* code);

}  // namespace qd::imageio
