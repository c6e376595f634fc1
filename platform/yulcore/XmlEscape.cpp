/*
 * Escapes text for XML in one pass, with one template behind both the 8-bit and the UTF-16
 * overload. Stretches that need nothing are copied whole, and an entity or character reference
 * takes the place of each character between them.
 */
#include "yulcore/XmlEscape.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace yulcore::xml {

namespace {

template <typename String>
void Append(String& out, const char* ascii) {
  for (; *ascii != 0; ++ascii) out.push_back(static_cast<typename String::value_type>(*ascii));
}

template <typename Char>
void AppendEscapedText(std::basic_string<Char>& out, std::basic_string_view<Char> text,
                       const EscapeRules& rules) {
  // Every character that can need escaping lies below 64: the markup
  // characters and the control characters, which one mask picks out. Runs of
  // characters that need nothing are copied whole.
  constexpr std::uint64_t kMaybe = 0xFFFFFFFFu | (std::uint64_t{1} << '<') | (std::uint64_t{1} << '>') |
                                   (std::uint64_t{1} << '&') | (std::uint64_t{1} << '"');
  // Start of the stretch not yet copied; everything before it is already in the output.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Made unsigned so that a UTF-8 byte of 0x80 or more counts as 64 or above, and not as a
    // negative shift.
    const auto unit = static_cast<std::make_unsigned_t<Char>>(text[i]);
    if (unit >= 64 || ((kMaybe >> unit) & 1) == 0) continue;
    if (unit == '"' && !rules.quote) continue;
    // A control character the rules do not list stays in the stretch and goes out as it is.
    if (unit < 0x20 && rules.references.find(static_cast<char>(unit)) == std::string_view::npos) continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (unit) {
      case '<':
        Append(out, "&lt;");
        continue;
      case '>':
        Append(out, "&gt;");
        continue;
      case '&':
        Append(out, "&amp;");
        continue;
      case '"':
        Append(out, "&quot;");
        continue;
      default:
        break;
    }
    // A control character written as a character reference.
    static const char kDigits[] = "0123456789ABCDEF";
    // Only units below 0x20 get here, so two digits are enough: 31 gives "&#31;" or "&#x1F;", at
    // most six characters and the closing zero.
    char reference[8] = {'&', '#'};
    int n = 2;
    if (rules.hex) {
      reference[n++] = 'x';
      if (unit >= 16) reference[n++] = kDigits[unit / 16];
      reference[n++] = kDigits[unit % 16];
    } else {
      if (unit >= 10) reference[n++] = kDigits[unit / 10];
      reference[n++] = kDigits[unit % 10];
    }
    reference[n++] = ';';
    reference[n] = 0;
    Append(out, reference);
  }
  // The rest after the last escape, or the whole text when nothing was escaped.
  out.append(text.data() + plain, text.size() - plain);
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, const EscapeRules& rules) {
  AppendEscapedText(out, text, rules);
}

void AppendEscaped(std::u16string& out, std::u16string_view text, const EscapeRules& rules) {
  AppendEscapedText(out, text, rules);
}

}  // namespace yulcore::xml
