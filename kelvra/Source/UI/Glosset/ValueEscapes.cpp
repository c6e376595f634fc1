/*
 * Turns the escapes of a dictionary text into characters in two passes over the whole text. The
 * first replaces caret and backslash pairs, the second replaces "#{...}" references in what the
 * first one produced. The order shows in mixed input: "#^{amp}" is no reference, because "^{" has
 * already become U+2018. Neither pass scans its own output again, and whatever matches nothing is
 * copied as written.
 */
#include "Source/UI/Glosset/ValueEscapes.h"

#include <cstdint>
#include <optional>

namespace orbek_private {

namespace {

std::optional<char16_t> CaretEscape(char16_t c) {
  switch (c) {
    case u'Q':
      return u'"';
    case u'[':
      return u'\u201C';
    case u']':
      return u'\u201D';
    case u'{':
      return u'\u2018';
    case u'}':
      return u'\u2019';
    case u'C':
      return u'\u00A9';
    case u'R':
      return u'\u00AE';
    case u'T':
      return u'\u2122';
    case u'D':
      return u'\u00B0';
    case u'B':
      return u'\u2022';
    case u'#':
      return u'\u2318';
    case u'!':
      return u'\u00AC';
    case u'I':
      return u'\u2206';
    case u'S':
      return u'\u2211';
    case u'n':
      return u'\n';
    case u'r':
      return u'\r';
    case u'^':
      return u'^';
    default:
      return std::nullopt;
  }
}

std::optional<char16_t> BackslashEscape(char16_t c) {
  switch (c) {
    case u'"':
      return u'"';
    case u'n':
      return u'\n';
    case u'r':
      return u'\r';
    case u't':
      return u'\t';
    case u'b':
      return u'\b';
    case u'\\':
      return u'\\';
    default:
      return std::nullopt;
  }
}

// Names of U+00A0 to U+00FF in order.
constexpr const char* kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusm",  "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

struct NamedUnit {
  const char* name;
  char16_t unit;
};
constexpr NamedUnit kOtherNames[] = {
    {"tab", 9},         {"cr", 13},         {"lf", 10},         {"quot", 0x22},     {"amp", 0x26},
    {"lt", 0x3C},       {"gt", 0x3E},       {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},
    {"scaron", 0x161},  {"Yuml", 0x178},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"ensp", 0x2002},
    {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},
    {"rlm", 0x200F},    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},
    {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020},
    {"Dagger", 0x2021}, {"permil", 0x2030}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC}};

// Compares whole names and respects case, which the tables need: "dagger" and "Dagger" are
// different characters. The final size check keeps "tab" from matching "table".
bool NameIs(std::u16string_view text, const char* name) {
  std::size_t i = 0;
  for (; name[i] != '\0'; ++i)
    if (i >= text.size() || text[i] != static_cast<char16_t>(name[i])) return false;
  return i == text.size();
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The text of a reference between the braces; false when nothing matches.
bool Reference(std::u16string_view name, std::u16string& out) {
  // Handled apart from the tables because it yields two units, while a table entry yields one.
  if (NameIs(name, "endl")) {
    out += u"\r\n";
    return true;
  }
  for (int i = 0; i < 96; ++i)
    if (NameIs(name, kLatin1Names[i])) {
      // The index is the offset from U+00A0: "copy" stands at 9 and gives 0xA9.
      out += static_cast<char16_t>(0xA0 + i);
      return true;
    }
  for (const NamedUnit& n : kOtherNames)
    if (NameIs(name, n.name)) {
      out += n.unit;
      return true;
    }
  // Hex forms come after the names, so "uml" is found as a name before its "u" could be taken for
  // a prefix. The prefix "U" needs its plus sign, "u" takes none.
  if (name.size() >= 2 && name[0] == u'U' && name[1] == u'+') {
    name.remove_prefix(2);
  } else if (!name.empty() && name[0] == u'u') {
    name.remove_prefix(1);
  }
  // Four digits at most keep the value within one UTF-16 unit, so the cast below loses nothing;
  // "12345" is refused, and so is a bare "U+". A character above U+FFFF takes two references, one
  // for each surrogate.
  if (name.empty() || name.size() > 4) return false;
  std::uint32_t value = 0;
  for (char16_t c : name) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  out += static_cast<char16_t>(value);
  return true;
}

}  // namespace

std::u16string DecodeValueEscapes(std::u16string_view text) {
  std::u16string pass;
  pass.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A caret or backslash at the very end has no partner and is copied as it is.
    if ((c == u'^' || c == u'\\') && i + 1 < text.size()) {
      const auto decoded = c == u'^' ? CaretEscape(text[i + 1]) : BackslashEscape(text[i + 1]);
      if (decoded) {
        pass += *decoded;
        // Skips the second character of the pair, so "^^n" gives "^n" and not a caret followed by
        // a line feed.
        ++i;
        continue;
      }
    }
    pass += c;
  }
  std::u16string out;
  out.reserve(pass.size());
  for (std::size_t i = 0; i < pass.size(); ++i) {
    if (pass[i] == u'#' && i + 1 < pass.size() && pass[i + 1] == u'{') {
      // Without a closing brace, or with an unknown name, only the "#" is copied and the scan goes
      // on behind it. Reference adds nothing to out when it fails, so no partial text is left.
      const std::size_t close = pass.find(u'}', i + 2);
      if (close != std::u16string::npos &&
          Reference(std::u16string_view(pass).substr(i + 2, close - i - 2), out)) {
        i = close;
        continue;
      }
    }
    out += pass[i];
  }
  return out;
}

}  // namespace orbek_private
