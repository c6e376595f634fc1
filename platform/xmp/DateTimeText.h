#pragma once
// ISO 8601 text for XMP_DateTime, comparison and the current time.

#include <string>

#include "xmp/XMP_Const.h"

namespace xmp {

class DateTimeText {
 public:
  // "YYYY", "YYYY-MM", "YYYY-MM-DD", then "Thh:mm:ss[.fraction]" and "Z" or "+hh:mm".
  static std::string Format(const XMP_DateTime& dt);
  // Reads that form (also a time without a date, "Thh:mm..."). Throws XMP_Error
  // BadValue on anything else or on out-of-range fields.
  static XMP_DateTime Parse(const std::string& text);
  // -1, 0 or 1. When both have a time zone they are compared as UTC instants;
  // otherwise field by field.
  static int Compare(const XMP_DateTime& left, const XMP_DateTime& right);
  static void ToUTC(XMP_DateTime* dt);
  // Local time with its time zone.
  static XMP_DateTime Now();
};

}  // namespace xmp
