#include "yulcore/XmlEscape.h"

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
  for (Char c : text) {
    switch (c) {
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
        if (rules.quote) {
          Append(out, "&quot;");
          continue;
        }
        break;
      default:
        break;
    }
    const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
    if (unit < 0x20 && rules.references.find(static_cast<char>(unit)) != std::string_view::npos) {
      static const char kDigits[] = "0123456789ABCDEF";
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
      continue;
    }
    out.push_back(c);
  }
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, const EscapeRules& rules) {
  AppendEscapedText(out, text, rules);
}

void AppendEscaped(std::u16string& out, std::u16string_view text, const EscapeRules& rules) {
  AppendEscapedText(out, text, rules);
}

}  // namespace yulcore::xml
