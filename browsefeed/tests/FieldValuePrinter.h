/*
 * Gives GoogleTest readable text for a FieldValue in failure messages. GoogleTest finds PrintTo by
 * argument-dependent lookup, so it must stay in the value's own namespace.
 */
#pragma once

#include <ostream>

#include "browsefeed/FieldValue.h"
#include "yulcore/Utf16.h"

namespace QBF {

// Readable field values in test failures.
inline void PrintTo(const FieldValue& value, std::ostream* out) {
  // Prints <empty>, while an empty text prints as "", so the two stay distinguishable.
  if (value.IsEmpty()) {
    *out << "<empty>";
  } else if (const std::string* text = value.Text()) {
    *out << '"' << *text << '"';
  } else if (const std::u16string* wide = value.WideText()) {
    *out << "u\"" << yulcore::ToUTF8(*wide) << '"';
  } else if (const ByteSize* size = value.Size()) {
    *out << size->Count() << " bytes";
  } else if (const FieldValue::List* items = value.Items()) {
    *out << '[';
    // List items may be of any kind, lists included, hence the recursion.
    for (const FieldValue& item : *items) {
      PrintTo(item, out);
      *out << ' ';
    }
    *out << ']';
  }
}

}  // namespace QBF
