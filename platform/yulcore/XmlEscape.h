#pragma once

#include <string>
#include <string_view>

namespace yulcore::xml {

// What goes out escaped beside "<", ">" and "&", which always do. Writers
// differ here because the files they write are read by other programs, whose
// bytes must stay as they are.
struct EscapeRules {
  // '"' as "&quot;" (needed in an attribute value, optional in text).
  bool quote = true;
  // The control characters written as character references, so a reader's
  // line-end and white-space rules cannot change them.
  std::string_view references = "\r";
  // "&#xD;" rather than "&#13;".
  bool hex = false;
};

// Appends `text` to XML being written, escaped as `rules` say. With the
// default rules ('"' and carriage returns escaped) it reads back unchanged as
// text or as an attribute value.
void AppendEscaped(std::string& out, std::string_view text, const EscapeRules& rules = {});
void AppendEscaped(std::u16string& out, std::u16string_view text, const EscapeRules& rules = {});

}  // namespace yulcore::xml
