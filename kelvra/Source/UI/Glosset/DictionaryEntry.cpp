/*
 * Writes one key and value as a quoted text line. The quotes, equals sign and line end stay
 * little-endian; swapValue reverses the value's units, including its escape backslashes.
 */
#include "Source/UI/Glosset/DictionaryEntry.h"

namespace orbek_private {

namespace {
// Low byte first unless swap is set: u'A' gives 41 00, swapped 00 41.
void Unit(std::string& out, char16_t c, bool swap) {
  const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
  out += swap ? hi : lo;
  out += swap ? lo : hi;
}
}  // namespace

void DictionaryEntry::WriteText(std::string& out, bool raw, bool swapValue) const {
  Unit(out, u'"', false);
  if (raw) {
    out += Bytes();
  } else {
    ByteRunKey::WriteText(out, raw, swapValue);
  }
  Unit(out, u'=', false);
  for (char16_t c : value_->Text()) {
    if (c == u'\n' || c == u'\r' || c == u'"') {
      Unit(out, u'\\', swapValue);
      Unit(out, c == u'\n' ? u'n' : c == u'\r' ? u'r' : u'"', swapValue);
    } else {
      Unit(out, c, swapValue);
    }
  }
  Unit(out, u'"', false);
  Unit(out, u'\r', false);
  Unit(out, u'\n', false);
}

}  // namespace orbek_private
